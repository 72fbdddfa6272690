// "Samsung PocketMory Filesystem": seven areas set by the job, repeated in one, two or four
// banks. Each socket gets its own block map: the TOC block moves up to the first good block
// of its area, area 3 is packed in good pairs, bad blocks of areas 4 and 7 take blocks of
// the bank's reserve (area 6) in the order the bank's VFL context lists them, and area 5
// holds the VFL context page. The context page and the marker page carry the target's
// 7-byte spare code.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "ecc/PocketMoryEcc.h"
#include "os/ose.h"

namespace {

const char* const kFile = "BBMgr_SAM_PocketMory";

constexpr int kAreas = 7;
constexpr int kMaxBanks = 4;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The VFL context record: 2012 bytes, every field low byte first.
constexpr uint32_t kCxtBytes = 2012;
constexpr uint32_t kCxtCount = 144;
constexpr uint32_t kCxtPlaneCount = 150;
constexpr uint32_t kCxtEntries = 152;
constexpr uint32_t kCxtEntryCount = 800;
constexpr uint32_t kCxtBitmap = 1752;
constexpr uint32_t kCxtBitmapBytes = 256;
constexpr uint32_t kCxtStatus = 2008;
constexpr uint32_t kCxtStatusBytes = 4;

constexpr unsigned long kMarkerPage = 126;

void Put16(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t Get16(const unsigned char* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }

}  // namespace

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    explicit BBMgr_SAMSUNG_Pocketmory(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_dwStart{},
          m_dwEnd{},
          m_dwLength{},
          m_dwOption{},
          m_end{},
          m_dwPad{},
          m_dwTotBankNum(1),
          m_planes(1),
          m_bank_blocks(0),
          m_dwBankStart{},
          m_dwBankFirstBlock{},
          m_map_p{},
          m_page_p{},
          m_vfl_cxt_p{},
          m_listed{},
          m_ff_page_p(nullptr) {
        dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
    }

    ~BBMgr_SAMSUNG_Pocketmory() override {
        dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            if (m_map_p[d] != nullptr) m_api_p->MemFree(m_map_p[d]);
            if (m_vfl_cxt_p[d] != nullptr) m_api_p->MemFree(m_vfl_cxt_p[d]);
            delete[] m_page_p[d];
            m_map_p[d] = nullptr;
            m_vfl_cxt_p[d] = m_page_p[d] = nullptr;
        }
        delete[] m_ff_page_p;
        m_ff_page_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(p); }

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        for (int d = 0; d < kDuts; ++d)
            phys[d] = m_map_p[d] != nullptr && logical < m_dev_blocks ? m_map_p[d][logical] : kNone;
    }
    unsigned long NumBlocksProgGet() override { return m_img_blocks; }
    unsigned long NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

    void MakeVFLCxtLs();
    bool MapBlocks();
    void MakeSpareData(unsigned char* page, unsigned char* spare, int kind);
    bool CheckInitialBad(uint32_t block, int socket) const {
        for (uint32_t j = 0; j < m_usBadBlkFound[socket]; ++j)
            if (m_bad_list_p[socket][j].block == block) return false;
        return true;
    }

private:
    unsigned char* Cxt(int d, uint32_t bank) { return m_vfl_cxt_p[d] + bank * kCxtBytes; }
    // Posts the socket's line and reports it; false when the host asks to stop.
    bool FailSocket(int d, const char* line) {
        m_api_p->Post2EvtLog(line);
        return m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
    // Bad blocks of the socket among physical blocks lo..hi.
    uint64_t ListedIn(int d, uint64_t lo, uint64_t hi) const {
        uint64_t n = 0;
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block >= lo && m_bad_list_p[d][j].block <= hi) ++n;
        return n;
    }
    void Flag(uint64_t block, int on) {
        if (block < m_dev_blocks) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(block), on);
    }
    void SetMap(int d, uint64_t logical, uint64_t physical) {
        if (logical < m_dev_blocks) m_map_p[d][logical] = physical < m_dev_blocks ? static_cast<uint32_t>(physical) : kNone;
    }

    uint32_t m_dwStart[kAreas];
    uint32_t m_dwEnd[kAreas];
    uint32_t m_dwLength[kAreas];
    uint32_t m_dwOption[kAreas];
    // The Ends as the layout uses them: 0xFFFFFFFF stands for the bank's last block.
    uint32_t m_end[kAreas];
    uint32_t m_dwPad[kAreas];
    uint32_t m_dwTotBankNum;
    uint32_t m_planes;
    uint32_t m_bank_blocks;  // physical blocks of one bank
    uint32_t m_dwBankStart[kMaxBanks];
    uint32_t m_dwBankFirstBlock[kMaxBanks];
    uint32_t* m_map_p[kDuts];
    unsigned char* m_page_p[kDuts];
    unsigned char* m_vfl_cxt_p[kDuts];  // kMaxBanks records, whatever the bank count of the job
    uint32_t m_listed[kDuts][kMaxBanks];  // entries of each record's bad-block list
    unsigned char* m_ff_page_p;
};

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    static const char* const kWhat[4] = {"Start", "End", "Length", "Option"};
    uint32_t* const into[4] = {m_dwStart, m_dwEnd, m_dwLength, m_dwOption};
    char label[40];
    for (int n = 0; n < kAreas; ++n)
        for (int w = 0; w < 4; ++w) {
            std::snprintf(label, sizeof label, "PocketMory %d %s", n + 1, kWhat[w]);
            unsigned long v = 0;
            SFValueGetPrivate(label, &v, static_cast<unsigned short>(__LINE__), kFile);
            into[w][n] = static_cast<uint32_t>(v);
            if (w == 1 && into[w][n] > m_dev_blocks && into[w][n] != kNone)
                Fail(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        }
    // Past the device there is no map to read a translation from.
    if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, kFile, "Image blks exceed device blks");
    // The context record goes into one page's main area.
    if (m_main_bytes < kCxtBytes) Fail(553, __LINE__, kFile, "Page too small for the VFL context.");

    const uint32_t opt = m_dwOption[0];
    m_dwTotBankNum = ((opt & 0x0F000000u) != 0 ? 2u : 1u) * ((opt & 0xF0000000u) != 0 ? 2u : 1u);
    m_planes = (opt & 0x000F0000u) != 0 ? 2u : 1u;
    m_bank_blocks = m_dev_blocks / m_dwTotBankNum;
    // An End of 0xFFFFFFFF means "to the end": the bank's last block. Taken as it stands it
    // would make every bank start at block 0 and the pad after area 7 run over 2^32 blocks.
    for (int n = 0; n < kAreas; ++n) m_end[n] = m_dwEnd[n] == kNone ? m_bank_blocks - 1 : m_dwEnd[n];
    for (uint32_t j = 0; j < kMaxBanks; ++j) {
        m_dwBankStart[j] = j < m_dwTotBankNum ? j * (m_end[6] + 1) : 0;
        m_dwBankFirstBlock[j] = j < m_dwTotBankNum ? j * m_bank_blocks : 0;
    }
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));

    m_dwPad[0] = m_dwStart[0];
    // Pad i lies between area i and area i + 1 (areas counted from 1, arrays from 0).
    for (int i = 1; i < 6; ++i) m_dwPad[i] = m_dwStart[i] - (m_dwStart[i - 1] + m_dwLength[i - 1]);
    m_dwPad[6] = m_end[6] - (m_dwStart[6] + m_dwLength[6]) + 1;
    for (int i = 6; i >= 0; --i) {
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            const uint64_t bank = m_dwBankStart[j];
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(j), static_cast<int>(bank), i,
                      static_cast<int>(m_dwPad[i]));
            // The pad's blocks, computed without wrapping: a pad that comes out negative (areas
            // that overlap) frees nothing, and nothing past the device is flagged.
            uint64_t lo, hi;
            if (i == 6) {
                lo = bank + m_dwStart[6] + m_dwLength[6];
                hi = bank + m_end[6] + 1;
            } else {
                hi = bank + m_dwStart[i];
                lo = i == 0 ? bank : bank + m_dwStart[i - 1] + m_dwLength[i - 1];
            }
            if (hi > m_dev_blocks) hi = m_dev_blocks;
            for (uint64_t b = lo; b < hi; ++b) Flag(b, 0);
            Flag(bank + m_dwStart[4], 1);
        }
        Flag(0, 1);
    }
    m_api_p->BlockFlagsCommit();

    for (int d = 0; d < kDuts; ++d) {
        if (m_map_p[d] == nullptr) {
            m_map_p[d] = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4));
            if (m_map_p[d] == nullptr) Fail(553, __LINE__, kFile, "Allocation of block map failed.");
            std::memset(m_map_p[d], 0xFF, m_dev_blocks * 4);
        }
        if (m_page_p[d] == nullptr) {
            m_page_p[d] = new (std::nothrow) unsigned char[m_page_bytes];
            if (m_page_p[d] == nullptr) Fail(553, __LINE__, kFile, "Allocation of page buffer failed.");
        }
        std::memset(m_page_p[d], 0xFF, m_page_bytes);
        if (m_vfl_cxt_p[d] == nullptr) {
            m_vfl_cxt_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(kMaxBanks * kCxtBytes));
            if (m_vfl_cxt_p[d] == nullptr) Fail(553, __LINE__, kFile, "Allocation of VFL context failed.");
            std::memset(m_vfl_cxt_p[d], 0xFF, kMaxBanks * kCxtBytes);
        }
    }
    if (m_ff_page_p == nullptr) {
        m_ff_page_p = new (std::nothrow) unsigned char[m_page_bytes];
        if (m_ff_page_p == nullptr) Fail(553, __LINE__, kFile, "Allocation of page buffer failed.");
        std::memset(m_ff_page_p, 0xFF, m_page_bytes);
    }
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char line[80];
    for (int d = 0; d < kDuts; ++d)
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            if (CheckInitialBad(m_dwBankFirstBlock[j], d)) continue;
            std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n",
                          static_cast<int>(m_dwBankFirstBlock[j]),
                          static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
            if (!FailSocket(d, line)) stop = true;
        }
    if (stop) return true;
    return MapBlocks();
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    const uint32_t* S = m_dwStart;
    for (int d = 0; d < kDuts; ++d)
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            unsigned char* r = Cxt(d, j);
            const uint64_t first = m_dwBankFirstBlock[j];
            auto bad = [&](uint64_t b) { return first + b < m_dev_blocks && !CheckInitialBad(static_cast<uint32_t>(first + b), d); };
            Put32(r, j);
            for (uint32_t i = 0; i < 10; ++i) Put16(r + 4 + 2 * i, S[6] / m_planes + i);
            std::memset(r + 24, 0xFF, 110);
            Put16(r + 134, 0);
            Put32(r + 136, 0xFFFFFFFFu);
            Put32(r + 140, 3);
            std::memset(r + kCxtCount, 0, 8);
            std::memset(r + kCxtEntries, 0, 2 * kCxtEntryCount);
            std::memset(r + kCxtBitmap, 0xFF, kCxtBitmapBytes);
            // A status byte that area 5 does not reach keeps the erased value, never that of an
            // earlier device.
            std::memset(r + kCxtStatus, 0xFF, kCxtStatusBytes);
            uint32_t count = 0;
            // The reserve's own blocks, from entry 0 (the list below overwrites the front).
            for (uint64_t b = S[5]; b < S[6] && b < m_dev_blocks; ++b) {
                const bool isBad = bad(b);
                if (isBad) ++count;
                if (b - S[5] < kCxtEntryCount) Put16(r + kCxtEntries + 2 * (b - S[5]), isBad ? 0xFFFF : 0);
            }
            uint32_t k = 0;
            m_listed[d][j] = 0;
            auto list = [&](uint64_t from, uint64_t to) {
                for (uint64_t b = from; b < to && b < m_dev_blocks; ++b) {
                    if (!bad(b)) continue;
                    ++count;
                    if (k < kCxtEntryCount) Put16(r + kCxtEntries + 2 * k, static_cast<uint32_t>(b));
                    ++k;
                    if (k <= kCxtEntryCount) m_listed[d][j] = k;
                    if ((b >> 6) < kCxtBitmapBytes)
                        r[kCxtBitmap + (b >> 6)] &= static_cast<unsigned char>(~(1u << (7 - ((b >> 3) & 7))));
                }
            };
            list(S[3], S[4]);
            for (uint64_t b = S[4]; b < S[5] && b < m_dev_blocks; b += m_planes) {
                const bool isBad = bad(b);
                if (isBad) ++count;
                if ((b - S[4]) / 2 < kCxtStatusBytes) r[kCxtStatus + (b - S[4]) / 2] = isBad ? 1 : 0;
            }
            list(S[6], m_dev_blocks);
            Put16(r + kCxtCount, count);
            Put16(r + kCxtPlaneCount, m_planes == 1 ? count : (count + 1) / 2);
        }
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    const uint32_t* S = m_dwStart;
    const uint32_t* L = m_dwLength;
    const uint32_t* E = m_end;
    bool stop = false;
    char line[80];
    for (int d = 0; d < kDuts; ++d) {
        uint32_t* map = m_map_p[d];
        std::memset(map, 0xFF, m_dev_blocks * 4);
        auto bad = [&](uint64_t p) { return p < m_dev_blocks && !CheckInitialBad(static_cast<uint32_t>(p), d); };
        // 1. Identity per bank.
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j)
            for (uint64_t k = 0; k < m_bank_blocks; ++k) SetMap(d, m_dwBankStart[j] + k, m_dwBankFirstBlock[j] + k);
        // 2. The counts.
        bool reserveShort = false, reservePosted = false;
        if (static_cast<int64_t>(ListedIn(d, S[1], E[1])) > static_cast<int64_t>(E[1]) - S[1] - L[1] + 1) {
            std::snprintf(line, sizeof line, "Not enough blocks in TOC on DUT%d \n", d + 1);
            if (!FailSocket(d, line)) stop = true;
        }
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            const uint64_t f = m_dwBankFirstBlock[j];
            const uint64_t n = ListedIn(d, f + S[3], f + E[3]) + ListedIn(d, f + S[6], f + E[6]);
            if (static_cast<int64_t>(n) > static_cast<int64_t>(E[5]) - S[5]) {
                std::snprintf(line, sizeof line, "Not enough blocks in VFS reserved area on DUT%d \n", d + 1);
                if (!FailSocket(d, line)) stop = true;
                reservePosted = true;
            }
        }
        // 3. The TOC block: the first good block of the bank's area 2.
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            const uint64_t f = m_dwBankFirstBlock[j];
            for (uint64_t b = S[1]; b <= E[1] && b < m_bank_blocks; ++b)
                if (!bad(f + b)) {
                    SetMap(d, m_dwBankStart[j] + S[1], f + b);
                    break;
                }
        }
        // 4. Area 3 in good pairs, in physical numbers, within the area.
        uint64_t l = S[2];
        for (uint64_t b = S[2]; b <= static_cast<uint64_t>(S[2]) + L[2] && b + 1 <= E[2] && b + 1 < m_dev_blocks; b += 2)
            if (!bad(b) && !bad(b + 1)) {
                SetMap(d, l, b);
                SetMap(d, l + 1, b + 1);
                l += 2;
            }
        // 5. Areas 4 and 7: a bad block takes reserve block Start6 + k, k its place in the
        // bank's list. The pairs stop at the area's end: the block after an area's last pair
        // belongs to the next area, whose bad blocks the list does not hold. The list holds block numbers inside the bank, so the lookup compares
        // those (the target's lookup modulo half the plane span agrees with them wherever it
        // can tell blocks apart).
        for (int a : {3, 6}) {
            for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
                const unsigned char* r = Cxt(d, j);
                const uint64_t f = m_dwBankFirstBlock[j];
                const uint32_t listed = m_listed[d][j];
                for (uint64_t b = S[a]; b <= static_cast<uint64_t>(S[a]) + L[a] && b < m_bank_blocks; b += 2)
                    for (uint64_t q = b; q <= b + 1 && q <= E[a] && q < m_bank_blocks; ++q) {
                        uint64_t p = f + q;
                        if (bad(p)) {
                            uint64_t rep = kNone;
                            for (uint32_t k = 0; k < listed; ++k)
                                if (Get16(r + kCxtEntries + 2 * k) == q) {
                                    rep = static_cast<uint64_t>(S[5]) + k;
                                    break;
                                }
                            // The replacement must be a good block of the reserve.
                            if (rep == kNone || rep > E[5] || rep >= m_bank_blocks || bad(f + rep))
                                reserveShort = true;
                            else
                                p = f + rep;
                        }
                        SetMap(d, m_dwBankStart[j] + q, p);
                    }
            }
        }
        if (reserveShort && !reservePosted) {
            std::snprintf(line, sizeof line, "Not enough blocks in VFS reserved area on DUT%d \n", d + 1);
            if (!FailSocket(d, line)) stop = true;
        }
        // 6. Area 5: the bank's context block is the first one whose status is good.
        bool noContext = false;
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            unsigned char* r = Cxt(d, j);
            uint32_t A = kCxtStatusBytes;
            for (uint32_t a = 0; a < kCxtStatusBytes && A == kCxtStatusBytes; ++a)
                if (r[kCxtStatus + a] == 0) A = a;
            const uint64_t at = static_cast<uint64_t>(S[4]) + (A < kCxtStatusBytes ? A : 0);
            if (A < kCxtStatusBytes) {
                Put32(r + 140, (A + 3) & 3);
                SetMap(d, m_dwBankStart[j] + S[4], m_dwBankFirstBlock[j] + at);
            }
            if (A == kCxtStatusBytes || bad(m_dwBankFirstBlock[j] + at)) noContext = true;
        }
        if (noContext) {
            std::snprintf(line, sizeof line, "No good VFL context block on DUT%d \n", d + 1);
            if (!FailSocket(d, line)) stop = true;
        }
        // A block that a rule leaves on a bad block is placed nowhere: the engine leaves it
        // out rather than write over the bad block.
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (map[b] != kNone && bad(map[b])) map[b] = kNone;
    }
    return stop;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(unsigned char* page, unsigned char* spare, int kind) {
    if (m_spare_bytes < 4) return;
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[2] = 0xFF;
    spare[3] = 0xFF;
    uint32_t sectors, first, own;
    if (m_main_bytes == 2048 && m_spare_bytes >= 64) {
        sectors = 4, first = 16, own = 48;
    } else if (m_main_bytes == 4096 && m_spare_bytes >= 104) {
        sectors = 8, first = 24, own = 88;
        std::memset(spare + 16, 0xFF, 8);
    } else {
        return;
    }
    std::memset(spare + 4, 0xFF, 12);
    spare[8] = kind == 0 ? 0xFF : 0x00;
    for (uint32_t s = 0; s < sectors; ++s) {
        enc_reg(512, page + 512 * s, spare + first + 8 * s);
        spare[first + 8 * s + 7] = 0x00;
    }
    unsigned char block[512];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare + 4, own - 4);
    enc_reg(512, block, spare + own);
    spare[own + 7] = 0x00;
    std::memcpy(spare + own + 8, spare + own, 8);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                            unsigned char** data, ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
        const bool marker = block == m_dwBankStart[j] && page == kMarkerPage;
        const bool context = block == static_cast<uint64_t>(m_dwBankStart[j]) + m_dwStart[4] && page == 0;
        if (!marker && !context) continue;
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            unsigned char* buf = m_page_p[d];
            const unsigned char* r = Cxt(d, j);
            std::memset(buf, 0xFF, m_page_bytes);
            if (marker) {
                std::memcpy(buf, r + kCxtStatus, kCxtStatusBytes);
            } else {
                std::memset(buf, 0x00, m_main_bytes);
                std::memcpy(buf, r, kCxtBytes);
            }
            MakeSpareData(buf, buf + m_main_bytes, marker ? 0 : 1);
            data[d] = buf;
        }
    }
    if (mode == DATA_MODE_COMMON && data[0] != nullptr && std::memcmp(data[0], m_ff_page_p, m_page_bytes) == 0)
        for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
}

BB_SCHEME_FILE("BBMgr_SAM_PocketMory", "Samsung PocketMory Filesystem", 111, BBMgr_SAMSUNG_Pocketmory::Construct);
