// The bad-block scheme interface. The engine drives every scheme through the virtual
// operations of this class only, in the order of their declaration here (the slot order is
// the interface: schemes built elsewhere rely on it). The class also holds the device
// geometry, the per-DUT bad-block lists the power-up scan fills, the scheme registry and
// the services schemes share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/ImagePageInfo.h"
#include "frame/ProgAPI.h"

// How the engine detects factory bad blocks at power-up; the scheme chooses.
enum BBMARK_STYLE_E {
    BBMARK_DEFAULT = 0,    // the engine's own mark test
    BBMARK_PAGECHECK = 1,  // the scheme supplies compare data per page and judges the result
    BBMARK_TABLE = 2,      // the scheme names pages to read and analyses their contents
};

// Codes of a special bad-block-mark list: one code per bus word from the mark position.
enum BBMARK_TEST_E : uint16_t {
    BBMARK_TEST_SKIP = 0,       // the word is read and skipped
    BBMARK_TEST_WORD_GOOD = 1,  // word == 0xFFFF means good
    BBMARK_TEST_WORD_BAD = 2,   // word != 0xFFFF means bad
    BBMARK_TEST_HIGH_GOOD = 3,  // high byte == 0xFF means good
    BBMARK_TEST_HIGH_BAD = 4,   // high byte != 0xFF means bad
    BBMARK_TEST_LOW_GOOD = 5,   // low byte == 0xFF means good
    BBMARK_TEST_LOW_BAD = 6,    // low byte != 0xFF means bad
    BBMARK_TEST_END = 15,
};
// One entry of such a list; a list is an array of them ended by BBMARK_TEST_END.
using SPECIAL_BBMARK = uint16_t;

class BadBlockMgr {
public:
    // The construction record. Field 6 is a 32-bit word on the target; here it holds the
    // pointer at full width, in its place, so the record is 13 words with one of them wide.
    struct BB_SCHEME_PARAMS {
        uint32_t dev_blocks;      // 0: blocks of the whole device
        uint32_t img_blocks;      // 1: blocks available to the image
        uint32_t pages_per_blk;   // 2
        uint32_t blk_bad_max;     // 3: bad blocks allowed per device
        uint32_t main_words;      // 4: main-area words per page
        uint32_t spare_words;     // 5: spare-area words per page
        FlashProgAPI* api_p;      // 6: the host interface, borrowed
        uint32_t data_width;      // 7: bus width in bits (a byte in a word of its own)
        uint32_t die_avail_start; // 8 to 12: the user-data limits (0 in this module)
        uint32_t die_data_start;  // 9
        uint32_t die_avail_end;   // 10
        uint32_t die_data_end;    // 11
        uint32_t dev_data_max;    // 12
    };

    // Whether the page data PageDataGet hands out serves all sockets or one each.
    enum DATA_MODE_E {
        DATA_MODE_COMMON = 0,      // data[0] for every socket; null: nothing programmed
        DATA_MODE_PER_SOCKET = 1,  // data[d] for DUT d; null: that socket skips the page
    };

    // One entry of a DUT's bad-block list; the second word is where remapping schemes keep
    // the replacement block.
    struct BadBlkTable {
        uint32_t block;
        uint32_t second;
    };

    enum BB_SUPPORT_QUERY_E {
        BB_QUERY_NAME = 0,       // const char*
        BB_QUERY_ID = 1,         // unsigned long, carried in the pointer's bits
        BB_QUERY_FILENAME = 2,   // const char*
        BB_QUERY_CONSTRUCT = 3,  // BB_CONSTRUCT_FN
    };
    using BB_CONSTRUCT_FN = BadBlockMgr* (*)(BB_SCHEME_PARAMS*);
    using BB_QUERY_FN = bool (*)(BB_SUPPORT_QUERY_E, void**);

    enum ALIGNED_BUF_E { ALIGNED_BUF = 1 };

    static constexpr int kMaxSchemes = 256;
    static constexpr int kDuts = 4;

    BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_data_max, uint32_t bb_mark_offset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- the 42 slots, in order
    virtual void Initialize();                                                         // 1
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys) = 0;    // 2
    virtual unsigned long NumBlocksProgGet() = 0;                                      // 3
    virtual unsigned long NumBlocksReadGet() = 0;                                      // 4
    virtual unsigned long NumWordsProgPerPageGet(unsigned long block, unsigned long page);  // 5
    virtual unsigned long NumWordsReadPerPageGet(unsigned long block, unsigned long page);  // 6
    virtual void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                             ImagePageInfo& image);                                    // 7
    virtual void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                                 ImagePageInfo& image);                                // 8
    virtual int ReportBadBlock(unsigned short socket_mask, unsigned long block);       // 9
    virtual int ReportBackBadBlock(unsigned char*) { return 0; }                       // 10
    virtual void NewDevicesNotify();                                                   // 11
    virtual bool BadBlocksReadNotify();                                                // 12
    virtual void NewImageDataNotify() {}                                               // 13
    virtual unsigned long GetBadBlockMarkOffset() { return m_bb_mark_offset; }         // 14
    virtual void PostBadBlockInfo();                                                   // 15
    virtual int GetBlocksToMarkBad(int*, unsigned long**, unsigned char*, int*) { return 2; }  // 16
    virtual void CleanUpGetBlocksToMarkBad(int*, unsigned long**) {}                   // 17
    virtual bool FillBadBlocksWithZeros() { return false; }                            // 18
    virtual bool EraseBadBlockBeforeFillWithZeros() { return false; }                  // 19
    virtual bool HasSpecialBBmark() { return false; }                                  // 20
    virtual unsigned short* GetSpecialBBmark() { return nullptr; }                     // 21
    virtual unsigned long GetNumBlocksPreProg() { return 0; }                          // 22
    virtual int GetPreProgBlock(unsigned long, unsigned long*) { return -1; }          // 23
    virtual void BlockNumTranslate_Skip(unsigned long logical, unsigned long* phys, unsigned long start);  // 24
    virtual void BBMgr_SwapEndian(unsigned char* src, unsigned long bytes, unsigned char* dst,
                                  unsigned char width);                                // 25
    virtual bool BBMDisturbBlankCheck() { return false; }                              // 26
    virtual void BBTable_Flexmemcpy(unsigned char* dst, unsigned char* src, unsigned long words,
                                    unsigned char width);                              // 27
    virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }                             // 28
    virtual bool BB_InitialHandleBBMark() { return true; }                             // 29
    virtual int BB_MarkQueryPage(int, int, int&, unsigned short*, unsigned short*) { return 0; }  // 30
    virtual unsigned long BB_MarkAnalyzePageResult(int, int, unsigned short*) { return 0xFF00; }  // 31
    virtual int BB_MarkGetNumPages(int) { return 0; }                                  // 32
    virtual int BB_TableQueryPage(int, int&, int&) { return 0; }                       // 33
    virtual int BB_TableAnalyzeResult(int, unsigned short**) { return 0; }             // 34
    virtual int BB_TableGetNumPages() { return 0; }                                    // 35
    virtual bool BB_GetBadBlockInfo(unsigned char*) { return false; }                  // 36
    virtual int GetPIValue(unsigned long*, unsigned long) { return 0; }                // 37
    virtual int QueryExpOnChipECCState(int) { return 0; }                              // 38
    virtual bool NeedBBMStyleErase() { return false; }                                 // 39
    virtual int ErrorBitsAllowedPerSector(int) { return -1; }                          // 40
    virtual int TotallyErrorBitsAllowedInBlock(int) { return -1; }                     // 41
    virtual ~BadBlockMgr();                                                            // 42

    // ---- the registry
    static int AddBBScheme(BB_QUERY_FN query);
    static int GetAllBBSchemes();
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, char* label);
    static bool GetBBSchemeCallBack(int id, BB_QUERY_FN* out);
    static bool BBSchemeGetName(BB_QUERY_FN query, const char** out);
    static bool BBSchemeContruct(BB_QUERY_FN query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
    static int NumBBSchemes() { return iNumBBQEntries; }
    static void ResetBBSchemes();  // empty, as a load finds the registry

    // ---- storage: every scheme object lives in the platform's last-in-first-out buffer
    static void* operator new(std::size_t size, ALIGNED_BUF_E);
    static void operator delete(void* p, ALIGNED_BUF_E);  // a constructor that raised
    static void DeleteObj(BadBlockMgr* obj);
    // The allocation itself: null when the buffer gives nothing and no host raised an error.
    static void* AllocObj(std::size_t size);

    // ---- services
    static unsigned long SocketNumChange(unsigned long n) { return 5 - n; }
    void UserDataSizeCheck(unsigned long max_bytes);
    void MgrLogMsg(const char* text, int max_len);
    void SFValueGetPrivate(const char* label, unsigned long* value, unsigned short line, const char* file);
    unsigned long GetBadBlockTable(unsigned long dut, unsigned long** out);

    // Read access for tests and for code that is not a scheme.
    uint32_t BadListed(int d) const { return m_bad_listed[d]; }
    uint32_t BadFound(int d) const { return m_bad_found[d]; }
    const BadBlkTable* BadList(int d) const { return m_bad_list_p[d]; }
    bool Inited() const { return m_inited; }

    // A scheme built inside a composite serves part of the device in block numbers of its
    // own: the composite applies the device's block-0 rule and required-good area itself,
    // in device numbers, so the inner scheme leaves out its copies of them, which would
    // judge the wrong blocks. Called before the inner scheme's Initialize.
    void DeviceRulesOff() { m_device_rules = false; }

    // Default label of the selection setting, and the labels the base reads.
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;

protected:
    // Only DeleteObj ends a scheme's life; a plain delete would hand buffer memory to the heap.
    static void operator delete(void* p);

    // Raises an error through the scheme's host (the platform's when it has none); does not
    // return when a host is registered.
    void Fail(uint32_t code, int line, const char* file, const char* text) const;

    // The skip loop: `logical` moved up past DUT d's listed bad blocks from `start` on.
    unsigned long SkipLoop(int d, unsigned long logical, unsigned long start) const;
    // The skip loop on every DUT; a result at or past the device end raises error 40 (no
    // text) at the caller's file and line, whatever the socket's state. Every skip-style
    // scheme translates through this one loop.
    void SkipTranslate(unsigned long logical, unsigned long* phys, unsigned long start, const char* file, int line);

    uint32_t m_dev_blocks;
    uint32_t m_img_blocks;
    uint32_t m_die_avail_start;
    uint32_t m_die_data_start;
    uint32_t m_dev_data_max;
    uint32_t m_die_avail_end;
    uint32_t m_die_data_end;
    uint32_t m_pages_per_blk;
    uint32_t m_main_words;
    uint32_t m_main_words_2;
    uint32_t m_spare_words;
    uint32_t m_page_words;
    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_page_bytes_2;
    uint32_t m_dev_word_size;
    uint32_t m_data_width;
    uint32_t m_spare_mode;
    uint32_t m_blk_bad_max;
    uint32_t m_req_good_start;
    uint32_t m_req_good_num;
    bool m_inited;
    FlashProgAPI* m_api_p;
    BadBlkTable* m_bad_list_p[kDuts];
    unsigned long* m_bad_table_p;
    uint32_t m_bad_listed[kDuts];
    uint32_t m_bad_found[kDuts];
    uint32_t m_bb_mark_offset;
    uint32_t m_post_count;
    bool m_device_rules = true;  // the block-0 rule and the required-good area apply
    // The name the schemes of the reserved-area families use for the listed counts.
    uint32_t (&m_usBadBlkFound)[kDuts] = m_bad_listed;

private:
    static BB_QUERY_FN BBQ_Ptrs[kMaxSchemes];
    static int iNumBBQEntries;
};

// The 14 constructor arguments every scheme class takes and hands to its base unchanged.
#define BBMGR_CTOR_PARAMS                                                                              \
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,            \
        uint32_t main_words, uint32_t spare_words, FlashProgAPI *api, uint8_t data_width,               \
        uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, \
        uint32_t dev_data_max, uint32_t bb_mark_offset
#define BBMGR_CTOR_ARGS                                                                              \
    dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, data_width,    \
        die_avail_start, die_data_start, die_avail_end, die_data_end, dev_data_max, bb_mark_offset
