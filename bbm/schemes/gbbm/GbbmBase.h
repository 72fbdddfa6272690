// What the GBBM and XSR reserved-area schemes share: the reserved area (RBA) at the device
// end with control blocks taken from both of its ends, the replacement of bad blocks from
// it (the locked area's downward from the top, the unlocked area's upward from the
// bottom), the translation of user blocks, the control pages of each socket and the rules
// for their spare areas. Each scheme file holds what its layout adds: which control blocks,
// which pages, and where each page goes.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/gbbm/PcbPage.h"

class BBMgr_GbbmBase : public BadBlockMgr {
public:
    // The two operations every scheme of the family appends, in this order; true = stop.
    virtual bool PCBBufferGenerate() = 0;
    virtual bool CalculateReplacementBlks();

    bool BadBlocksReadNotify() override;
    // User blocks below U, then the control blocks (bottoms first, then tops) on every socket.
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    void NewImageDataNotify() override {}
    unsigned long NumWordsProgPerPageGet(unsigned long block, unsigned long page) override;
    unsigned long NumWordsReadPerPageGet(unsigned long block, unsigned long page) override;
    ~BBMgr_GbbmBase() override;

protected:
    static constexpr int kMaxKinds = 7;
    // The page kinds every layout numbers alike (the spare rules take the number); kind 1
    // is the empty page of "Samsung GBBM2" and the partition page of the others, kinds 5
    // and 6 are the layouts' own.
    enum Kind { kUnlockedHeader = 0, kPartition = 1, kLockedHeader = 2, kUnlockedMap = 3, kLockedMap = 4 };

    // What differs in the reserved area between the layouts.
    struct Shape {
        uint32_t bottoms;     // control blocks taken upward from the RBA start (2 or 4)
        uint32_t tops;        // control blocks taken downward from the device end (1 or 2)
        uint32_t lockedFloor; // listed bad blocks below it get no replacement and no map entry
        bool traceControls;   // the debug line of the first UPCB and LPCB per socket
    };

    BBMgr_GbbmBase(BBMGR_CTOR_PARAMS, const Shape& shape);

    // A required setting (error 553 "Missing parameter: %s" when absent).
    uint32_t Required(const char* label, int line, const char* file);
    // m_blk_bad_max from the RBA size: what is left after the control blocks. An RBA that
    // cannot hold them is refused, rather than a limit wrapped to four thousand million.
    void SetBadMaxFromRba(uint32_t rbaBlocks);
    // `kinds` page buffers per socket, one assembly page per socket and the common blank page,
    // all 0xFF, from the runtime heap.
    void AllocPages(int kinds);
    // Error 553 with the text when `bad`.
    void Refuse(bool bad, const char* text, int line) const;
    // The checks and the user block count shared by the schemes that keep a UBA.
    void CheckUbaLayout(int line);
    // "RBA area: Start block", "RBA area: Number of blocks" and "UBA area: Start block" with
    // their event-log lines, the OS settings when asked, then the unlocked start's line.
    void ReadAreas(bool readOs);
    // Logical blocks from..to-1 into the host's program and erase lists.
    void FlagBlocks(unsigned long from, unsigned long to);
    // A user block below U: B + log or its replacement.
    virtual void TranslateUserBlock(unsigned long log, unsigned long* phys) { TranslateUser(log, phys, m_usUBAStartNo); }

    uint32_t ControlBlocks() const { return m_shape.bottoms + m_shape.tops; }
    bool IsBad(int d, uint32_t block) const;
    // User block `log` (below U) of every socket: B + log, or its replacement.
    void TranslateUser(unsigned long log, unsigned long* phys, uint32_t base);
    // Control block k (bottoms first, then tops) of every socket.
    void TranslateControl(uint32_t k, unsigned long* phys) const;

    // The spare rule of one control page, then the byte-pair exchange of 16-bit devices.
    enum class Small16 { Blank, SpareValues, Pattern };
    void FinishPage(unsigned char* page, unsigned char kind, Small16 small16, gbbm::LargeEcc large, int maxKind);
    // The errors of the page sizes no layout serves: 552 "Under development." for 256 main
    // words (and for `alsoUnderDevelopment`), 552 "Not defined spare area." for the rest.
    void UnservedPageSize(uint32_t alsoUnderDevelopment, int line);
    // The map of socket d into page buffer `buf`: bad blocks lo <= b < hi in `sectors` sectors.
    // Returns the entries that had no room.
    uint32_t BuildMap(int d, unsigned char* buf, uint32_t lo, uint32_t hi, uint32_t sectors, unsigned char third);
    // The per-socket map limit check: event-log line and failure report when the socket has
    // more bad blocks than `limit`; true when it is over (and *stop when the host refused).
    bool MapTooSmall(int d, uint32_t limit, bool* stop);
    // Fills `dst` (a 2048-byte page) from four (sector, spare quarter) sources.
    void Pack(unsigned char* dst, const unsigned char* const (&sectors)[4], const unsigned char* const (&quarters)[4]);
    // A blank sector whose first 4 bytes are those of `map` (an empty map sector).
    const unsigned char* EmptySector(int d, const unsigned char* map);

    unsigned char* Spare(unsigned char* page) const { return page + m_main_bytes; }
    const unsigned char* Spare(const unsigned char* page) const { return page + m_main_bytes; }
    static void AllSockets(unsigned char** data, unsigned char* p) {
        for (int d = 0; d < kDuts; ++d) data[d] = p;
    }

    Shape m_shape;
    uint32_t m_usRBAStartNo = 0;          // R
    uint32_t m_usRBABlkAmount = 0;        // N
    uint32_t m_usUBAStartNo = 0;          // B
    uint32_t m_UserBlkAmount = 0;         // U
    uint32_t m_UnlockedAreaStartBlk = 0;  // L
    uint32_t m_bottom[kDuts][4] = {};     // control blocks from the RBA start up
    uint32_t m_top[kDuts][2] = {};        // control blocks from the device end down
    unsigned char* m_page_p[kDuts][kMaxKinds] = {};
    unsigned char* m_asm_p[kDuts] = {};
    unsigned char* m_empty_p[kDuts] = {};  // the empty map sector of the page being packed
    unsigned char* m_blank_p = nullptr;
    int m_kinds = 0;
    const char* m_dtor_text = nullptr;  // the class's debug line at its end
};
