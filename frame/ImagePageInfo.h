// The host's description of the stretch of image data one paged operation works on. The
// fields keep the host's order and meaning; the two buffer pointers are held at full
// width, so the record is larger than the target's 48 bytes.
#pragma once

#include <cstdint>

class FlashProgAPI;

constexpr uint32_t IMAGE_KIND_PSEUDO = 1;
constexpr uint32_t IMAGE_KIND_MASS_STORAGE = 4;  // streamed to the FPGA (Turbo-Lane path)

struct ImagePageInfo {
    unsigned char* beg_data_p;   // first byte of the buffer holding the image data
    unsigned char* end_data_p;   // last valid byte of that buffer (inclusive)
    uint32_t offset_lo;          // image byte offset of the buffer's first byte
    uint32_t first_block;
    uint32_t num_blocks;
    uint8_t f20;
    uint8_t f21;
    uint16_t f22;
    uint16_t f24;
    uint8_t f26;
    uint32_t offset_hi;
    uint32_t kind;
    uint32_t reserved36;
    uint64_t ms_position;        // mass-storage position of the buffer's first byte (kind 4)

    uint64_t Offset() const { return (static_cast<uint64_t>(offset_hi) << 32) | offset_lo; }
    // Start of the bytes at image offset `x`, or null when they are not all in the buffer.
    unsigned char* DataAt(uint64_t x, uint64_t bytes) const;
};

// One page of working data the engine builds for itself, filled with 0xDE so that its
// destruction can tell whether the scheme supplied the page.
class PseudoImagePage {
public:
    PseudoImagePage(FlashProgAPI* api, uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t block, uint32_t page);
    // Checks the guards (error 552 when the scheme did not supply the page) and gives the
    // buffer back. The destructor only gives it back, for a page left by an error.
    void Release();
    ~PseudoImagePage();
    PseudoImagePage(const PseudoImagePage&) = delete;
    PseudoImagePage& operator=(const PseudoImagePage&) = delete;

    ImagePageInfo& Info() { return m_info; }

private:
    FlashProgAPI* m_api_p;
    uint32_t m_pageBytes;
    ImagePageInfo m_info;
};
