#include "bbm/schemes/mtk/BBMgr_MTK.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/MtkEcc.h"
#include "os/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_MTK";

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

BBMgr_MTK::BBMgr_MTK(BBMGR_CTOR_PARAMS) : BBMgr_MTK("BBMgr_MTK", kFile, false, BBMGR_CTOR_ARGS) {}

BBMgr_MTK::BBMgr_MTK(const char* name, const char* file, bool quiet, BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS), m_name(name), m_file(file), m_quiet(quiet) {
    if (!m_quiet) dbgprintf("%s: ctor\n", m_name);
}

BBMgr_MTK::~BBMgr_MTK() {
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_map[d]);
        m_api_p->MemFree(m_page[d]);
        m_api_p->MemFree(m_BadBlksInRegion[d]);
    }
    if (!m_quiet) dbgprintf("%s: dtor\n", m_name);
}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_MTK>(params); }

namespace {
void PrintLine(const char* fmt, va_list ap) {
    char line[160];
    std::vsnprintf(line, sizeof line, fmt, ap);
    dbgprintf("%s", line);
}
}  // namespace

void BBMgr_MTK::Debug(const char* fmt, ...) const {
    if (m_quiet) return;
    va_list ap;
    va_start(ap, fmt);
    PrintLine(fmt, ap);
    va_end(ap);
}

void BBMgr_MTK::SetupDebug(const char* fmt, ...) const {
    if (!m_setup_debug || m_quiet) return;
    va_list ap;
    va_start(ap, fmt);
    PrintLine(fmt, ap);
    va_end(ap);
}

bool BBMgr_MTK::FailDut(int d, const char* line) {
    m_dut_failed[d] = true;
    m_api_p->Post2EvtLog(line);
    return m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1);
}

// ---- settings

void BBMgr_MTK::ReadSettings() {
    char label[64];
    for (int n = 1; n <= kParts; ++n) {
        unsigned long v[4] = {};
        const char* const names[4] = {"Start", "Size", "CodeFlag", "MFlag"};
        for (int f = 0; f < 4; ++f) {
            std::snprintf(label, sizeof label, "MTK Partition %d %s", n, names[f]);
            SFValueGetPrivate(label, &v[f], __LINE__, m_file);
            v[f] = std::min(v[f], 0xFFFFFFFFul);  // the target's settings are 32-bit: -1 is 0xFFFFFFFF
        }
        m_part_start[n - 1] = static_cast<uint32_t>(v[0]);
        m_part_size[n - 1] = static_cast<uint32_t>(v[1]);
        m_part_code[n - 1] = static_cast<uint32_t>(v[2]);
        m_part_mflag[n - 1] = static_cast<uint32_t>(v[3]);
        if (v[0] > m_dev_blocks && v[0] != kUnused) {
            Fail553(__LINE__, "Partition Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_MTK::Initialize() {
    BadBlockMgr::Initialize();
    // The spare layouts put codes up to spare byte 63 of a large page and 15 of a small one,
    // over main sectors of 512 bytes.
    if (LargePage() ? m_spare_bytes < 64 : (m_main_bytes < 512 || m_spare_bytes < 16)) {
        Fail553(__LINE__, "Page size is not supported by this scheme.");
        return;
    }
    ReadSettings();

    int fs = -1;
    for (int p = 0; p < kParts && fs < 0; ++p)
        if (m_part_code[p] == 0) fs = p;
    // Without a file-system partition nothing would be mapped and every block would go to
    // the last device block.
    if (fs < 0) {
        Fail553(__LINE__, "No partition with CodeFlag 0 (file system).");
        return;
    }
    m_fs_flag = 0;
    if (m_part_start[fs] == kUnused) {
        m_FS_Start = m_dev_blocks;
    } else {
        m_FS_Start = m_part_start[fs];
        m_fs_flag = 1;
        m_region_num = m_part_size[fs] / kRegionBlocks;
        m_Codepart_num = static_cast<uint32_t>(fs);
        m_logical_blk_num = FsBlocks(fs);
        // The regions, and the file-system blocks, pattern images and position table of the
        // image, must lie on the device.
        const uint64_t area = uint64_t(m_FS_Start) + uint64_t(kRegionBlocks) * m_region_num;
        const uint64_t logical = uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num;
        if (area > m_dev_blocks || logical >= m_dev_blocks) {
            Fail553(__LINE__, "File system area exceeds device size.");
            return;
        }
    }
    SetupDebug("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", static_cast<int>(m_region_num),
          static_cast<int>(m_logical_blk_num), static_cast<int>(m_Codepart_num));

    AllocBuffers();

    for (uint32_t p = 0; p < m_Codepart_num; ++p)
        if (m_part_start[p] != kUnused) m_api_p->BlockFlagSet(1, m_part_start[p], 1);
    if (m_fs_flag == 0) return;
    for (uint32_t r = 0; r < m_region_num; ++r) m_api_p->BlockFlagSet(1, m_FS_Start + m_logical_blk_num + r, 1);
    // With the file-system partition first there is no code partition whose end starts the
    // gap; nothing is switched off then.
    if (m_Codepart_num > 0 && m_part_start[m_Codepart_num - 1] != kUnused) {
        const uint64_t from = uint64_t(m_part_start[m_Codepart_num - 1]) + m_part_size[m_Codepart_num - 1];
        SetupDebug("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(from), static_cast<int>(m_FS_Start));
        for (uint64_t b = from; b < m_FS_Start; ++b) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
    }
    const uint32_t tail = m_FS_Start + m_logical_blk_num + m_region_num;
    SetupDebug("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(tail), static_cast<int>(m_dev_blocks));
    for (uint32_t b = tail; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagsCommit();
}

void BBMgr_MTK::AllocBuffers() {
    auto alloc = [&](std::size_t bytes, int fill) {
        void* p = m_api_p->MemAlloc(static_cast<uint32_t>(bytes));
        if (p == nullptr) {
            Fail553(__LINE__, "Unable to allocate memory.");
            return static_cast<void*>(nullptr);
        }
        std::memset(p, fill, bytes);
        return p;
    };
    for (int d = 0; d < kDuts; ++d) {
        if (m_map[d] == nullptr) m_map[d] = static_cast<uint32_t*>(alloc(sizeof(uint32_t) * m_dev_blocks, 0xFF));
        if (m_page[d] == nullptr) m_page[d] = static_cast<unsigned char*>(alloc(m_page_bytes, 0xFF));
        if (m_fs_flag != 0 && m_BadBlksInRegion[d] == nullptr)
            m_BadBlksInRegion[d] = static_cast<uint32_t*>(alloc(sizeof(uint32_t) * std::max<uint32_t>(m_region_num, 1), 0));
    }
}

// ---- mapping

bool BBMgr_MTK::IsBad(int d, uint32_t block) const { return block < m_isbad[d].size() && m_isbad[d][block] != 0; }

uint32_t BBMgr_MTK::GoodFrom(int d, uint32_t from, uint32_t n, uint32_t limit) const {
    for (uint32_t b = from; b < limit; ++b) {
        if (IsBad(d, b)) continue;
        if (n-- == 0) return b;
    }
    return limit;
}

uint32_t BBMgr_MTK::MapAt(int d, uint64_t logical) const {
    return logical < m_dev_blocks && m_map[d] != nullptr ? m_map[d][logical] : kUnused;
}

void BBMgr_MTK::MapCode(int d) {
    uint32_t phys = 0;
    for (uint32_t i = 0; i < m_FS_Start; ++i, ++phys) {
        while (phys < m_dev_blocks && IsBad(d, phys)) ++phys;
        m_map[d][i] = phys;  // past the device end: a value in no die
    }
}

void BBMgr_MTK::MapReserved(int d, uint32_t P, uint32_t E) {
    for (uint32_t i = P; i < E; ++i) {
        if (m_part_start[i] == kUnused) continue;
        const uint32_t q = i - 1;
        const uint64_t base = m_part_max[q] != 0 ? uint64_t(MapAt(d, m_part_start[q])) + m_part_max[q]
                                                 : uint64_t(MapAt(d, uint64_t(m_part_start[q]) + m_part_size[q] - 1)) + 1;
        uint64_t b = base;
        for (uint32_t k = 0; k < m_part_size[i]; ++k, ++b) {
            while (b < m_dev_blocks && IsBad(d, static_cast<uint32_t>(b))) ++b;
            const uint64_t l = uint64_t(m_part_start[i]) + k;
            if (l < m_dev_blocks) m_map[d][l] = b < m_dev_blocks ? static_cast<uint32_t>(b) : m_dev_blocks;
        }
    }
}

bool BBMgr_MTK::CheckLimits(bool fs, uint32_t fsPhysical) {
    bool stop = false;
    char line[128];
    const int64_t fsLimit = int64_t(kRegionData) * m_region_num - int64_t(m_logical_blk_num);
    for (int d = 0; d < kDuts; ++d) {
        m_dut_failed[d] = false;
        m_isbad[d].assign(m_dev_blocks, 0);
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list_p[d][i].block < m_dev_blocks) m_isbad[d][m_bad_list_p[d][i].block] = 1;
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        if (m_bad_listed[d] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_bad_listed[d]), skt, static_cast<int>(m_blk_bad_max));
            if (!FailDut(d, line)) stop = true;
            continue;
        }
        if (!fs) continue;
        int64_t count = 0;
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
            const uint32_t b = m_bad_list_p[d][i].block;
            if (b >= fsPhysical && b < uint64_t(fsPhysical) + uint64_t(kRegionBlocks) * m_region_num) ++count;
        }
        // Signed: a file system larger than its regions hold fails every DUT.
        if (count > fsLimit) {
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(count), skt, static_cast<int>(fsLimit));
            if (!FailDut(d, line)) stop = true;
        }
    }
    return stop;
}

bool BBMgr_MTK::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = CheckLimits(m_fs_flag != 0, m_FS_Start);
    if (stop) return true;

    std::vector<uint32_t> table(m_fs_flag != 0 ? m_logical_blk_num : 0);
    if (!table.empty()) {
        std::vector<unsigned char> raw(table.size() * 4);
        const uint64_t at = uint64_t(m_page_bytes) * m_pages_per_blk * (m_FS_Start + m_logical_blk_num + m_region_num);
        unsigned char* dst = raw.data();
        if (at + raw.size() > 0xFFFFFFFFull ||
            m_api_p->ImageBufGet(static_cast<uint32_t>(at), &dst, static_cast<uint32_t>(raw.size())) != raw.size()) {
            Fail553(__LINE__, "FS position table lies beyond the image.");
            return true;
        }
        for (std::size_t j = 0; j < table.size(); ++j)
            table[j] = uint32_t(raw[4 * j]) | uint32_t(raw[4 * j + 1]) << 8 | uint32_t(raw[4 * j + 2]) << 16 |
                       uint32_t(raw[4 * j + 3]) << 24;
    }
    for (int d = 0; d < kDuts; ++d) std::fill(m_map[d], m_map[d] + m_dev_blocks, kUnused);
    for (int d = 0; d < kDuts && !stop; ++d)
        if (!m_dut_failed[d] && !MapBlocks(d, table)) stop = true;
    return stop;
}

bool BBMgr_MTK::MapBlocks(int d, const std::vector<uint32_t>& table) {
    MapCode(d);  // the bad-block flags come from CheckLimits
    char line[128];
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    if (m_fs_flag == 0) return true;

    // The highest code block that is programmed must stay below the file-system area, whose
    // first region starts at the same block number on the device.
    uint32_t top = m_FS_Start;
    if (m_Codepart_num > 0 && m_part_start[m_Codepart_num - 1] != kUnused)
        top = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t(m_part_start[m_Codepart_num - 1]) + m_part_size[m_Codepart_num - 1], m_FS_Start));
    if (top > 0 && m_map[d][top - 1] >= m_FS_Start) {
        std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                      static_cast<int>(m_FS_Start), skt, static_cast<int>(m_map[d][top - 1]));
        return FailDut(d, line);
    }

    return PlaceRegions(d, m_FS_Start, m_FS_Start, table);
}

bool BBMgr_MTK::PlaceRegions(int d, uint32_t logical, uint32_t physical, const std::vector<uint32_t>& table) {
    char line[128];
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    std::vector<int64_t> cap(m_region_num);
    int64_t sum = 0;
    for (uint32_t r = 0; r < m_region_num; ++r) {
        const uint32_t R = physical + kRegionBlocks * r;
        uint32_t bad = 0;
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list_p[d][i].block >= R && m_bad_list_p[d][i].block < R + kRegionBlocks) ++bad;
        m_BadBlksInRegion[d][r] = bad;
        sum += int64_t(kRegionData) - bad;
        cap[r] = sum;
        RegionDebug(d, r, bad, sum, R);
    }
    uint32_t patterned = 0;  // regions below this one have their pattern block
    auto makePattern = [&](uint32_t q, int kind) {
        const uint32_t R = physical + kRegionBlocks * q;
        const uint32_t pb = GoodFrom(d, R, 0, R + kRegionBlocks);
        if (pb == R + kRegionBlocks) return false;
        m_map[d][logical + m_logical_blk_num + q] = pb;
        PatternDebug(kind, q, logical + m_logical_blk_num + q, pb);
        return true;
    };
    // A value past the regions, a region before the previous one, or more values than a
    // region holds would put two blocks on one physical block or data past the region.
    uint32_t prev = 0, k = 0;
    for (uint32_t j = 0; j < table.size(); ++j) {
        uint32_t r = 0;
        while (r < m_region_num && cap[r] <= int64_t(table[j])) ++r;
        bool fits = r < m_region_num && (j == 0 || r >= prev);
        if (fits && (j == 0 || r > prev)) {
            k = 0;
            while (fits && patterned <= r) {
                fits = makePattern(patterned, patterned < r ? kPatternSkipped : kPatternOfEntry);
                ++patterned;
            }
        }
        ++k;
        if (fits) fits = int64_t(k) <= int64_t(kRegionData) - m_BadBlksInRegion[d][r];
        if (!fits) {
            std::snprintf(line, sizeof line, "FS position table entry %d does not fit in the FS area, on DUT%d \n",
                          static_cast<int>(j), skt);
            return FailDut(d, line);
        }
        const uint32_t R = physical + kRegionBlocks * r;
        m_map[d][logical + j] = GoodFrom(d, R, k, R + kRegionBlocks);
        prev = r;
    }
    while (patterned < m_region_num) {
        if (!makePattern(patterned++, kPatternAfterLast)) {
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_BadBlksInRegion[d][patterned - 1]), skt, static_cast<int>(kRegionData));
            return FailDut(d, line);
        }
    }
    return true;
}

void BBMgr_MTK::RegionDebug(int d, uint32_t r, uint32_t bad, int64_t, uint32_t) const {
    SetupDebug("m_BadBlksInRegion[%d][%d] = %d\n", d, static_cast<int>(r), static_cast<int>(bad));
}

void BBMgr_MTK::PatternDebug(int, uint32_t, uint32_t logical, uint32_t phys) const {
    SetupDebug("Make Pattern blk %d ==> %d\n", static_cast<int>(logical), static_cast<int>(phys));
}

void BBMgr_MTK::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) {
        uint32_t v = MapAt(d, logical);
        if (v == kUnused) {
            Debug("unused %d blk in %d has called\n", static_cast<int>(logical), d);
            v = m_dev_blocks - 1;
        }
        phys[d] = v;
    }
}

unsigned long BBMgr_MTK::NumBlocksProgGet() { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
unsigned long BBMgr_MTK::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---- pages

BBMgr_MTK::PageJob BBMgr_MTK::BlockListJob(int part, unsigned long page) const {
    PageJob job;
    const uint64_t n = m_main_words / 4;
    const uint64_t lo = page * n;
    const uint64_t S = m_part_size[part];
    // A page whose range ends exactly at the partition's size is a full page: the loader
    // needs those entries as much as any others.
    if (lo + n <= S)
        job.count = static_cast<uint32_t>(n);
    else if (lo <= S)
        job.count = static_cast<uint32_t>(S - lo);
    else
        return job;
    job.kind = kBlockListPage;
    job.part = part;
    job.lo = static_cast<uint32_t>(lo);
    return job;
}

BBMgr_MTK::PageJob BBMgr_MTK::ClassifyCode(unsigned long block, unsigned long page) const {
    if (m_part_start[1] != kUnused && block == m_part_start[1] && page == m_pages_per_blk - 1) {
        PageJob job;
        job.kind = kPartitionPage;
        return job;
    }
    for (uint32_t p = 0; p < m_Codepart_num && p < kParts; ++p)
        if (m_part_start[p] == block && HasBlockList(static_cast<int>(p))) return BlockListJob(static_cast<int>(p), page);
    return PageJob();
}

void BBMgr_MTK::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                            ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const unsigned char* img = data[0];
    PageJob job;
    if (block == 0 && page == 0) {
        job.kind = kBootPage;
    } else if (block < m_FS_Start) {
        job = ClassifyCode(block, page);
    } else if (m_fs_flag != 0 && page == 0 && block >= uint64_t(m_FS_Start) + m_logical_blk_num &&
               block < uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num) {
        job.kind = kPatternPage;
        job.region = static_cast<uint32_t>(block - m_FS_Start - m_logical_blk_num);
    }
    if (job.kind == kImagePage) return;

    for (int d = 0; d < kDuts; ++d) {
        unsigned char* buf = m_page[d];
        std::memcpy(buf, img, m_page_bytes);
        switch (job.kind) {
            case kBootPage:
                PatchBoot(d, buf);
                WriteSpare(buf, false, 0);
                break;
            case kBlockListPage:
                PatchBlockList(d, job, buf);
                WriteSpare(buf, false, 0);
                break;
            case kPatternPage: {
                const uint32_t v = m_BadBlksInRegion[d][job.region] + 12;
                PutLe32(buf + 0x40, v);
                PutLe32(buf + 0x140, v);
                Debug("m_BadBlksInRegion[%d][%d] = %d (%d)\n", d, static_cast<int>(job.region),
                      static_cast<int>(m_BadBlksInRegion[d][job.region]), static_cast<int>(v));
                WriteSpare(buf, true, v);
                break;
            }
            default:
                if (PatchOwn(d, job, buf)) WriteSpare(buf, false, 0);
                break;
        }
        data[d] = buf;
    }
    mode = DATA_MODE_PER_SOCKET;
}

void BBMgr_MTK::PatchBoot(int d, unsigned char* buf) const {
    for (int c = 0; c < 8; ++c)
        for (uint32_t k = 1; k <= 6; ++k)
            PutLe16(buf + 64 * c + 50 + 2 * (k - 1), k < m_part_size[0] ? MapAt(d, k) & 0xFFFFu : 0);
}

void BBMgr_MTK::PatchBlockList(int d, const PageJob& job, unsigned char* buf) const {
    const uint64_t first = uint64_t(m_part_start[job.part]) + 1 + job.lo;
    for (uint32_t i = 0; i < job.count; ++i) PutLe32(buf + 4 * i, MapAt(d, first + i));
}

bool BBMgr_MTK::PatchOwn(int d, const PageJob& job, unsigned char* buf) {
    if (job.kind != kPartitionPage) return false;
    for (uint32_t k = 1; k <= 10; ++k) {
        unsigned char* e = buf + 16 * (k - 1);
        PutLe32(e + 8, k < m_Codepart_num ? MapAt(d, m_part_start[k]) : 0);
        if (m_part_mflag[k] == 1) std::memcpy(e + 12, "ENFB", 4);
    }
    PutLe16(buf + 160, m_Codepart_num - 1);
    return true;
}

void BBMgr_MTK::WriteSpare(unsigned char* buf, bool pattern, uint32_t value) { SetSpareAreaValues(buf, pattern, value); }

void BBMgr_MTK::SecondSpare(unsigned char* buf, int sectors, bool spareCodes) {
    unsigned char* spare = buf + m_main_bytes;
    for (int s = 0; s < sectors; ++s) {
        unsigned char* slice = spare + 16 * s;
        unsigned char ecc[3];
        make_ecc_256_ECC2(buf + 512 * s, ecc);
        std::memcpy(slice + 8, ecc, 3);
        make_ecc_256_ECC2(buf + 512 * s + 256, ecc);
        std::memcpy(slice + 11, ecc, 3);
        if (spareCodes) make_ecc_8_ECC2(slice, slice + 14);
    }
}

void BBMgr_MTK::SetSpareAreaValues(unsigned char* buf, bool pattern, uint32_t value) {
    unsigned char* spare = buf + m_main_bytes;
    const bool large = LargePage();
    const int sectors = large ? (pattern ? 2 : 4) : 1;
    for (int s = 0; s < sectors; ++s) {
        unsigned char ecc[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        GetECCVal(buf + 512 * s, ecc);
        const uint32_t at = large ? (pattern ? 8 + 16 * s : 44 + 4 * s) : (pattern ? 0 : 8);
        std::memcpy(spare + at, ecc, 4);
    }
    if (pattern)
        PutLe32(spare + (large ? 4 : 12), value);
    else
        PutLe16(spare + m_spare_bytes - 2, MtkSpareChecksum(spare, m_spare_bytes));
}

BB_SCHEME_FILE("BBMgr_MTK", "MTK File Trans format", 99, BBMgr_MTK::Construct);
