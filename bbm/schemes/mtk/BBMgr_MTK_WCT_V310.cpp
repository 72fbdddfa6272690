#include "bbm/schemes/mtk/BBMgr_MTK_WCT_V310.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/MtkBch.h"
#include "os/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_MTK_WCT_V310";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSector = 528;

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// A control-page value as the target reads a little-endian 32-bit word.
void PutValue(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

const unsigned short BBMgr_MTK_WCT_V310::BI_OFFSET[2] = {0x200, 0x200};
unsigned short BBMgr_MTK_WCT_V310::GOOD_BI[2] = {0xFFFF, 0x1234};
const char BBMgr_MTK_WCT_V310::REMARK_PATTERN[15] = "REMARKED BLOCK";

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(BBMGR_CTOR_PARAMS) : BBMgr_Qualcomm(BBMGR_CTOR_ARGS) {}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    if (m_remark_from_host)
        m_api_p->MemFree(m_remark);
    else
        delete[] m_remark;
}

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_MTK_WCT_V310>(params);
}

void BBMgr_MTK_WCT_V310::Fail553(int line, const char* text) const { Fail(553, line, kFile, text); }

unsigned long BBMgr_MTK_WCT_V310::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

// ---- the image

bool BBMgr_MTK_WCT_V310::GetImageData(uint64_t offset, unsigned char* buffer, uint32_t size, bool mainOnly) {
    const uint64_t R = m_page_bytes, M = m_main_bytes, S = m_spare_bytes;
    if (offset >= uint64_t(m_dev_blocks) * m_pages_per_blk * R || buffer == nullptr || size == 0) {
        Fail553(__LINE__, "Invalid parameter for GetImageData.\n");
        return false;
    }
    auto get = [&](uint64_t at, unsigned char* dst, uint32_t n) {
        unsigned char* p = dst;
        if (at + n > 0xFFFFFFFFull || m_api_p->ImageBufGet(static_cast<uint32_t>(at), &p, n) != n) {
            Fail553(__LINE__, "Size unmatch.\n");
            return false;
        }
        return true;
    };
    if (!mainOnly) return get(offset, buffer, size);
    uint32_t done = 0;
    while (done < size) {
        const int64_t e = int64_t(M) - int64_t(offset % R);
        if (e > 0) {
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(e, size - done));
            if (!get(offset, buffer + done, n)) return false;
            done += n;
        }
        offset = uint64_t(int64_t(offset) + e + int64_t(S));
    }
    // The fields are little-endian in the file: they are decoded so, whatever the host.
    if (m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < size; i += 2) std::swap(buffer[i], buffer[i + 1]);
    return true;
}

uint32_t BBMgr_MTK_WCT_V310::K(const FsRegion& r) const {
    const uint64_t block = uint64_t(m_pages_per_blk) * m_main_bytes;
    return static_cast<uint32_t>((r.T() + block - 1) / block);
}

void BBMgr_MTK_WCT_V310::EnableBlocks(uint32_t first, uint32_t end, int on) {
    for (uint32_t b = first; b < end && b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, on);
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    for (auto& t : m_result) t.assign(m_dev_blocks, 0);
    if (m_page_bytes % kSector != 0 || m_main_bytes < 512) {
        Fail553(__LINE__, "Page size is not supported by this scheme.");
        return;
    }
    EnableBlocks(0, static_cast<uint32_t>(NumBlocksProgGet()), 0);

    GetImageData(0, m_header, 48, true);
    const uint32_t pageSize = Le16(m_header), blockKb = Le16(m_header + 2), io = m_header[8];
    const uint32_t feature = m_header[9] | m_header[10] << 8 | m_header[11] << 16;
    const uint32_t fdm = Le16(m_header + 0x0c), ecc = Le16(m_header + 0x0e), imex = Le32(m_header + 0x10);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(pageSize), static_cast<int>(fdm));
    if (feature != 0 || fdm != 0x500 || ecc != 3 || imex != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", feature, fdm, ecc, imex);
        Fail553(__LINE__, "IM File is not supported");
        return;
    }
    if (blockKb != m_pages_per_blk * m_main_bytes / 1024 || pageSize != m_main_bytes || io != m_data_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockKb, pageSize, io);
        Fail553(__LINE__, "IM File is unmatch with device");
        return;
    }
    auto readTable = [&](uint32_t offset, uint32_t n, std::vector<tImage>& out) {
        out.assign(n, tImage{0, 0, 0, 0});
        if (n == 0) return;
        std::vector<unsigned char> raw(16ull * n);
        GetImageData(offset, raw.data(), static_cast<uint32_t>(raw.size()), true);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = tImage{Le32(&raw[16 * i]), Le32(&raw[16 * i + 4]), Le32(&raw[16 * i + 8]), Le32(&raw[16 * i + 12])};
    };
    readTable(Le32(m_header + 0x20), Le16(m_header + 0x2c), m_boot);
    readTable(Le32(m_header + 0x24), Le16(m_header + 0x2e), m_images);
    // The tables name logical blocks: each must lie on the device.
    for (const auto* t : {&m_boot, &m_images})
        for (const tImage& e : *t)
            if (uint64_t(e.first) + e.count > m_dev_blocks || e.reserved > m_dev_blocks) {
                Fail553(__LINE__, "IM File Error.\n");
                return;
            }
    m_codeImageCnt = static_cast<uint32_t>(m_images.size());
    for (uint32_t i = 0; i < m_images.size(); ++i)
        if ((m_images[i].attr & 0x04u) != 0) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImageCnt = static_cast<uint32_t>(m_images.size()) - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n", static_cast<int>(m_codeImageCnt),
              static_cast<int>(m_fsImageCnt));
    unsigned char word[4];
    const uint32_t ctrlAt = Le32(m_header + 0x28);
    GetImageData(ctrlAt, word, 4, true);
    const uint32_t n = Le32(word);
    if (n > m_dev_blocks) {
        Fail553(__LINE__, "IM File Error.\n");
        return;
    }
    m_ctrl.assign(n, 0);
    if (n > 0) {
        std::vector<unsigned char> raw(4ull * n);
        GetImageData(uint64_t(ctrlAt) + 4, raw.data(), static_cast<uint32_t>(raw.size()), true);
        for (uint32_t i = 0; i < n; ++i) m_ctrl[i] = Le32(&raw[4 * i]);
    }
    dbgprintf("m_ctrlInfo.size %d\n", static_cast<int>(n));
    if (m_codeImageCnt > 0) InitCodeData();
    if (m_fsImageCnt > 0) InitFSData();
    for (Dut& u : m_dut) {
        u.map.assign(m_dev_blocks, kNone);
        u.pos.assign(m_dev_blocks, kNone);
        u.tableBytes.assign(m_dev_blocks, 0);
        u.used.assign(m_dev_blocks, 0);
        u.page.assign(m_page_bytes, 0xFF);
        u.boot.assign(std::max<std::size_t>(m_boot.size(), 1), Record{0, 0, 0});
        u.code.assign(std::max<std::size_t>(m_codeImageCnt, 1), Record{0, 0, 0});
        u.copies.resize(m_fs.size());
        for (std::size_t i = 0; i < m_fs.size(); ++i) {
            u.copies[i].resize(m_fs[i].regions.size());
            for (std::size_t q = 0; q < m_fs[i].regions.size(); ++q)
                u.copies[i][q].assign(((m_fs[i].regions[q].T() + m_main_bytes - 1) / m_main_bytes) * m_page_bytes, 0xFF);
        }
    }
    for (const tImage& e : m_boot) EnableBlocks(e.first, e.first + e.count, 1);
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) EnableBlocks(m_images[i].first, m_images[i].first + m_images[i].count, 1);
    if (m_api_p->BlockSelectedGet(1, 0)) {
        Fail553(__LINE__, "DummyBlk shouldn't be programmed!");
        return;
    }
    EnableBlocks(0, 1, 1);
    m_api_p->BlockFlagsCommit();

    m_common.assign(m_page_bytes, 0xFF);
    if (m_remark == nullptr) {
        char* text = nullptr;
        if (m_api_p->SFStringGet("MTK: Rmark pattern", &text) && text != nullptr) {
            m_remark = text;
            m_remark_from_host = true;
            dbgprintf("MTK: Rmark pattern: %s\n", m_remark);
        } else {
            m_remark = new char[sizeof REMARK_PATTERN];
            std::memcpy(m_remark, REMARK_PATTERN, sizeof REMARK_PATTERN);
        }
    }
    unsigned long bi = 0;
    if (m_api_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(bi));
        GOOD_BI[1] = static_cast<unsigned short>(bi & 0xFFFFu);
    }
}

void BBMgr_MTK_WCT_V310::InitCodeData() {
    m_uimage = -1;
    const uint32_t last = m_codeImageCnt - 1;
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) {
        if ((m_images[i].attr & 0x80u) != 0 && i != last) {
            Fail553(__LINE__, "B-Image is not the last code image");
            return;
        }
        if ((m_images[i].attr & 0x10u) != 0) {
            if ((m_images[last].attr & 0x80u) == 0) {
                Fail553(__LINE__, "U-Image is not the last code image");
                return;
            }
            m_uimage = static_cast<int32_t>(i);
        }
    }
}

void BBMgr_MTK_WCT_V310::InitFSData() {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_bytes;
    m_fs.assign(m_fsImageCnt, FsImage{});
    for (uint32_t i = 0; i < m_fsImageCnt; ++i) {
        const tImage& e = m_images[m_codeImageCnt + i];
        uint64_t c = e.first;
        while (c < uint64_t(e.first) + e.count) {
            FsRegion r{};
            unsigned char hdr[48];
            GetImageData(c * blockBytes, hdr, 48, false);
            for (int w = 0; w < 12; ++w) r.word[w] = Le32(hdr + 4 * w);
            r.start = static_cast<uint32_t>(c);
            // A region needs a lead block for its header, groups, and a block table that fits
            // its first block.
            if (r.L() == 0 || r.G() == 0 || r.N() > (blockBytes - 48) / 4) {
                Fail553(__LINE__, "IM File Error.\n");
                return;
            }
            c += uint64_t(r.L()) + K(r) + r.D();
            if (c > uint64_t(e.first) + e.count) {
                Fail553(__LINE__, "IM File Error.\n");
                return;
            }
            EnableBlocks(r.start + r.L(), static_cast<uint32_t>(c), 1);
            r.table.assign(r.N(), 0);
            if (r.N() > 0) {
                std::vector<unsigned char> raw(4ull * r.N());
                GetImageData(uint64_t(r.start) * blockBytes + 48, raw.data(), static_cast<uint32_t>(raw.size()), false);
                for (uint32_t k = 0; k < r.N(); ++k) r.table[k] = Le32(&raw[4 * k]);
            }
            m_fs[i].regions.push_back(std::move(r));
        }
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (Dut& u : m_dut) {
        std::fill(u.map.begin(), u.map.end(), kNone);
        std::fill(u.pos.begin(), u.pos.end(), kNone);
        std::fill(u.page.begin(), u.page.end(), 0xFF);
        std::fill(u.used.begin(), u.used.end(), 0);
    }
}

// ---- remapping

bool BBMgr_MTK_WCT_V310::Report(int d) {
    m_failed[d] = true;
    return m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1);
}

bool BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int d = 0; d < kDuts; ++d) {
        Dut& u = m_dut[d];
        std::fill(u.map.begin(), u.map.end(), kNone);
        std::fill(u.pos.begin(), u.pos.end(), kNone);
        std::fill(u.tableBytes.begin(), u.tableBytes.end(), 0);
        std::fill(u.used.begin(), u.used.end(), 0);
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list_p[d][i].block < m_dev_blocks) u.used[m_bad_list_p[d][i].block] = 1;
        // A DUT reported as failed (the host going on without it) is mapped no further.
        m_failed[d] = false;
        bool (BBMgr_MTK_WCT_V310::*const steps[])(int) = {
            &BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable, &BBMgr_MTK_WCT_V310::MakeBootRemapTable,
            &BBMgr_MTK_WCT_V310::MakeCodeRemapTable, &BBMgr_MTK_WCT_V310::MakeFSRemapTable};
        for (auto step : steps) {
            if (!(this->*step)(d)) return true;
            if (m_failed[d]) break;
        }
    }
    return false;
}

uint32_t BBMgr_MTK_WCT_V310::NextFree(int d, uint32_t& x) const {
    while (x < m_ctrl.size() && IsUsed(d, Ctrl(x))) ++x;
    return Ctrl(x);
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(int d) {
    Dut& u = m_dut[d];
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (u.used[b] == 0) {
            u.used[b] = 1;
            u.map[0] = b;
            return true;
        }
    return Report(d);
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(int d, const tImage& e) {
    if (e.reserved == 0) return true;
    uint32_t n = 0;
    for (uint64_t b = e.first; b < uint64_t(e.first) + e.count && b < m_dev_blocks; ++b) n += m_dut[d].used[b];
    if (n <= e.reserved) return true;
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(d + 1ul)));
    m_api_p->Post2EvtLog(line);
    return false;
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(int d) {
    Dut& u = m_dut[d];
    const uint32_t P = m_pages_per_blk;
    uint32_t x = 0;
    for (uint32_t j = 0; j < m_boot.size(); ++j) {
        const tImage& e = m_boot[j];
        if (!BadBlockOverNum(d, e)) return Report(d);
        for (uint32_t k = e.first; k < e.first + e.count; ++k) {
            // Entry 0 takes physical blocks from block 0 on, the later ones control positions.
            if (j == 0) {
                while (x < m_dev_blocks && IsUsed(d, x)) ++x;
                u.map[k] = x;
            } else {
                u.map[k] = NextFree(d, x);
            }
            // Nothing left: the DUT cannot hold the boot area.
            if (u.map[k] >= m_dev_blocks) return Report(d);
            u.pos[k] = x;
            ++x;
        }
        if (j == 0 && !m_ctrl.empty() && e.count > 0) {
            const auto it = std::find(m_ctrl.begin(), m_ctrl.end(), u.map[e.first + e.count - 1]);
            if (it != m_ctrl.end()) x = static_cast<uint32_t>(it - m_ctrl.begin()) + 1;
        }
        Record& r = u.boot[j];
        r.firstPage = (j == 0 ? e.first : u.pos[e.first]) * P;
        r.lastUsedPage = x * P - 1;
        r.endPage = e.reserved == 0 ? x * P : r.firstPage + e.reserved * P;
        x = r.endPage / P;
    }
    u.bootStart = u.boot.size() > 1 ? u.boot[1].firstPage : u.boot[0].firstPage;
    u.bootEnd = m_boot.empty() ? u.boot[0].endPage : u.boot[m_boot.size() - 1].endPage;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(int d) {
    Dut& u = m_dut[d];
    const uint32_t P = m_pages_per_blk;
    u.lastBoot = u.bootEnd / P - 1;
    u.firstCode = u.bootEnd / P;
    uint32_t x = u.firstCode;
    for (uint32_t j = 0; j < m_codeImageCnt; ++j) {
        const tImage& e = m_images[j];
        if (!BadBlockOverNum(d, e)) return Report(d);
        uint32_t y = u.firstCode + e.count;  // image 0's replacements come after its own positions
        for (uint32_t k = e.first; k < e.first + e.count; ++k) {
            if (j == 0) {
                if (!IsUsed(d, Ctrl(x))) {
                    u.map[k] = Ctrl(x);
                } else {
                    u.map[k] = NextFree(d, y);
                    ++y;
                }
            } else {
                u.map[k] = NextFree(d, x);
            }
            if (u.map[k] >= m_dev_blocks) return Report(d);
            u.pos[k] = x;
            ++x;
            if ((e.attr & 0x40u) != 0 && k > e.first) {
                std::swap(u.map[e.first], u.map[k]);
                std::swap(u.pos[e.first], u.pos[k]);
            }
        }
        Record& r = u.code[j];
        if (j == 0) {
            r.firstPage = u.firstCode * P;
            x = y;
        } else {
            r.firstPage = u.code[j - 1].endPage + 1;
        }
        r.lastUsedPage = x * P - 1;
        r.endPage = (e.reserved == 0 ? x * P : r.firstPage + e.reserved * P) - 1;
        x = (r.endPage + 1) / P;
    }
    if (m_codeImageCnt > 0)
        u.lastFirstCode = m_images[0].reserved == 0 ? u.code[0].endPage / P : u.firstCode + m_images[0].reserved - 1;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(int d) {
    Dut& u = m_dut[d];
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", d);
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_bytes;
    const uint32_t M = m_main_bytes, R = m_page_bytes;
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(d + 1ul)));
    for (uint32_t i = 0; i < m_fs.size(); ++i) {
        for (uint32_t q = 0; q < m_fs[i].regions.size(); ++q) {
            const FsRegion& r = m_fs[i].regions[q];
            std::vector<uint32_t> Rg(r.G(), r.word[5]);
            const uint32_t m = r.start + r.L(), dstart = m + K(r);
            std::vector<unsigned char>& copy = u.copies[i][q];
            GetImageData(uint64_t(m) * blockBytes, copy.data(), static_cast<uint32_t>(copy.size()), false);
            auto at = [&](uint32_t b) -> unsigned char& { return copy[(b / M) * R + b % M]; };
            auto put16 = [&](uint32_t b, uint32_t v) {
                if (b + 1 >= r.T()) return;
                at(b) = static_cast<unsigned char>(v);
                at(b + 1) = static_cast<unsigned char>(v >> 8);
            };
            bool replaced = false;
            for (uint32_t t = 0; t < r.D(); ++t) {
                const uint32_t e = t < r.N() ? r.table[t] : kNone;
                const uint32_t g = e & 0xFFu;
                if (t >= r.N() || g >= r.G()) {
                    m_api_p->Post2EvtLog(line);
                    return Report(d);
                }
                if (!IsUsed(d, e >> 8)) {
                    u.map[dstart + t] = e >> 8;
                    continue;
                }
                uint32_t k = Rg[g];
                while (k < r.N() && ((r.table[k] & 0xFFu) != g || IsUsed(d, r.table[k] >> 8))) ++k;
                if (k >= r.N()) {
                    m_api_p->Post2EvtLog(line);
                    return Report(d);
                }
                u.map[dstart + t] = r.table[k] >> 8;
                put16(2 * t, k / r.G());
                put16(r.T() - 16 + 2 * g, k / r.G() + 1);
                Rg[g] = k + 1;
                replaced = true;
            }
            // The mapping table fills the K map blocks: whole blocks, the last one the rest,
            // and a table of whole blocks patches its last block too.
            if (replaced)
                for (uint32_t b = 0; b < K(r); ++b) {
                    const uint32_t full = m_pages_per_blk * M;
                    const uint32_t rest = r.T() - b * full;
                    u.tableBytes[m + b] = std::min(full, rest);
                }
            uint32_t k = r.N();
            for (uint32_t b = 0; b < K(r); ++b) {
                while (k > 0 && ((r.table[k - 1] & 0xFFu) != 0 || IsUsed(d, r.table[k - 1] >> 8))) --k;
                if (k == 0 || k - 1 < Rg[0]) {
                    m_api_p->Post2EvtLog(line);
                    return Report(d);
                }
                --k;
                u.map[m + b] = r.table[k] >> 8;
            }
        }
    }
    return true;
}

void BBMgr_MTK_WCT_V310::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) {
        uint32_t v = logical < m_dev_blocks ? m_dut[d].map[logical] : kNone;
        if (v == kNone) {
            dbgprintf("unused %d blk has called\n", static_cast<int>(logical));
            v = m_dev_blocks - 1;
        }
        phys[d] = v;
    }
}

// ---- pages

void BBMgr_MTK_WCT_V310::ConvertFormat(unsigned char* dst, const unsigned char* src) const {
    for (uint32_t k = 0; k < m_page_bytes / kSector; ++k) {
        std::memcpy(dst + kSector * k, src + 512 * k, 512);
        std::memcpy(dst + kSector * k + 512, src + m_main_bytes + 16 * k, 16);
    }
}

bool BBMgr_MTK_WCT_V310::MappingTablePage(int d, uint32_t image, uint32_t page, unsigned char* buf) {
    const tImage& e = m_images[image];
    const uint32_t n = (e.attr & 0x20u) != 0 ? page - 1 : page;
    const uint32_t Q = m_main_bytes / 4;
    if (uint64_t(n) * Q >= e.count) return false;
    const uint32_t end = std::min<uint32_t>((n + 1) * Q, e.count);
    for (uint32_t k = n * Q; k < end; ++k) {
        const uint64_t l = uint64_t(e.first) + 1 + k;
        PutValue(buf + 4 * (k - n * Q), l < m_dev_blocks ? m_dut[d].pos[l] : kNone);
    }
    return true;
}

void BBMgr_MTK_WCT_V310::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                     ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const unsigned char* img = data[0];
    const uint32_t P = m_pages_per_blk, M = m_main_bytes;
    bool special[kDuts] = {};
    const unsigned char* src[kDuts] = {};
    bool any = false;
    if (page == 0 && block != 0) {
        m_fs_found = false;
        for (uint32_t i = 0; i < m_fs.size() && !m_fs_found; ++i) {
            const tImage& e = m_images[m_codeImageCnt + i];
            if (!(e.first < block && block < uint64_t(e.first) + e.count)) continue;
            for (uint32_t q = 0; q < m_fs[i].regions.size(); ++q) {
                const FsRegion& r = m_fs[i].regions[q];
                const uint32_t m = r.start + r.L();
                if (m <= block && block < m + K(r)) {
                    m_fs_image = i;
                    m_fs_region = q;
                    m_fs_found = true;
                    dbgprintf("PageDataGet disk %d region %d\n", static_cast<int>(i), static_cast<int>(q));
                    break;
                }
            }
        }
    }
    for (int d = 0; d < kDuts; ++d) {
        Dut& u = m_dut[d];
        unsigned char* buf = m_common.data();
        std::memcpy(buf, img, m_page_bytes);
        src[d] = buf;
        bool s = false;
        if (!m_boot.empty() && m_boot[0].count != 0 && block == m_boot[0].first && page == 1) {
            PutValue(buf + 0x0c, u.bootStart);
            PutValue(buf + 0x10, u.bootEnd);
            for (uint32_t i = 1; i < m_boot.size() && 0x14 + 20 * i <= M; ++i) {
                PutValue(buf + 0x14 + 20 * (i - 1) + 8, u.boot[i].firstPage);
                PutValue(buf + 0x14 + 20 * (i - 1) + 0x0c, u.boot[i].endPage);
            }
            s = true;
        } else if (m_codeImageCnt > 0 && m_images[0].count != 0 && block == m_images[0].first) {
            if (page == 0) {
                PutValue(buf + 0x40, u.firstCode);
                s = true;
            } else if (page == 2) {
                PutValue(buf + 0x14, u.lastBoot);
                PutValue(buf + 0x18, u.firstCode);
                PutValue(buf + 0x1c, u.lastFirstCode);
                const uint32_t lastCode = m_codeImageCnt - ((m_images[m_codeImageCnt - 1].attr & 0x80u) != 0 ? 1 : 0);
                for (uint32_t i = 1; i < lastCode && 0x2c + 16 * i <= M; ++i) {
                    if ((m_images[i].attr & 0x10u) != 0) continue;
                    PutValue(buf + 0x24 + 16 * i, u.code[i].firstPage);
                    PutValue(buf + 0x28 + 16 * i, u.code[i].endPage);
                }
                s = true;
            } else if (page == 3) {
                unsigned char* w = buf;
                for (int k = 32; k < 36; ++k) PutValue(w + 4 * k, 0xFFFFFFFFu);
                if (m_uimage >= 0) {
                    PutValue(w + 4 * 32, u.code[m_uimage].firstPage / P);
                    PutValue(w + 4 * 33, u.code[m_uimage].lastUsedPage / P);
                }
                const uint32_t last = m_codeImageCnt - 1;
                if ((m_images[last].attr & 0x80u) != 0) {
                    PutValue(w + 4 * 34, u.code[last].firstPage / P);
                    PutValue(w + 4 * 35, u.code[last].lastUsedPage / P);
                }
                for (uint32_t j = 0; j < 20; ++j) {
                    const uint32_t i = j + 1;
                    if (i >= m_codeImageCnt || (m_images[i].attr & 0x90u) != 0) continue;
                    const uint32_t at = j < 10 ? 2 + 3 * j : 6 + 3 * j;
                    const Record& r = u.code[i];
                    PutValue(w + 4 * at, r.firstPage / P);
                    PutValue(w + 4 * (at + 1), r.lastUsedPage / P);
                    PutValue(w + 4 * (at + 2),
                             m_images[i].reserved != 0 ? r.firstPage / P + m_images[i].reserved - 1 : r.lastUsedPage / P);
                }
                uint32_t sum = 0;
                for (int k = 0; k < 67; ++k) sum += Le32(w + 4 * k);
                PutValue(w + 4 * 67, sum);
                s = true;
            }
        }
        for (uint32_t i = 1; i < m_codeImageCnt && !s; ++i) {
            const tImage& e = m_images[i];
            if ((e.attr & 0x41u) == 0 || e.first != block) continue;
            if (page == 0 && (e.attr & 0x20u) != 0) break;
            s = MappingTablePage(d, i, static_cast<uint32_t>(page), buf);
            break;
        }
        if (!s && page < (uint64_t(u.tableBytes[block]) + M - 1) / M) {
            if (!m_fs_found) {
                Fail553(__LINE__, "Algo logic error!.\n");
                return;
            }
            const FsRegion& r = m_fs[m_fs_image].regions[m_fs_region];
            const uint32_t cp = (static_cast<uint32_t>(block) - r.start - r.L()) * P + static_cast<uint32_t>(page);
            const std::vector<unsigned char>& copy = u.copies[m_fs_image][m_fs_region];
            if (uint64_t(cp + 1) * m_page_bytes > copy.size()) {
                Fail553(__LINE__, "Algo logic error!.\n");
                return;
            }
            src[d] = copy.data() + uint64_t(cp) * m_page_bytes;
            s = true;
        }
        special[d] = s;
        any = any || s;
        if (s) {
            // The DUT's own page: its sectors, with the BCH over every one of them.
            ConvertFormat(u.page.data(), src[d]);
            if (m_dev_word_size == 2)
                for (uint32_t b = 0; b + 1 < m_page_bytes; b += 2) std::swap(u.page[b], u.page[b + 1]);
            for (uint32_t k = 0; k < m_page_bytes / kSector; ++k) make_ecc_512_4bit_v31(u.page.data() + kSector * k);
            if (m_dev_word_size == 2)
                for (uint32_t b = 0; b + 1 < m_page_bytes; b += 2) std::swap(u.page[b], u.page[b + 1]);
        }
    }
    if (any) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            if (!special[d]) ConvertFormat(m_dut[d].page.data(), img);
            data[d] = m_dut[d].page.data();
        }
    } else {
        mode = DATA_MODE_COMMON;
        ConvertFormat(m_dut[0].page.data(), img);
        for (int d = 0; d < kDuts; ++d) data[d] = m_dut[0].page.data();
    }
    if (block == 0) {
        // The dummy block: 0xFF, and on page 0 the re-mark text and indicator.
        mode = DATA_MODE_COMMON;
        unsigned char* p = m_dut[0].page.data();
        std::memset(p, 0xFF, m_page_bytes);
        if (page == 0) {
            const std::size_t n = std::min<std::size_t>(std::strlen(m_remark), 0x200);
            std::memcpy(p, m_remark, n);
            if (m_dev_word_size == 2) {
                for (std::size_t b = 0; b + 1 < n + (n & 1); b += 2) std::swap(p[b], p[b + 1]);
                p[0x200] = static_cast<unsigned char>(GOOD_BI[1] >> 8);
                p[0x201] = static_cast<unsigned char>(GOOD_BI[1]);
            } else {
                p[0x200] = static_cast<unsigned char>(GOOD_BI[1]);
                p[0x201] = static_cast<unsigned char>(GOOD_BI[1] >> 8);
            }
        }
        for (int d = 0; d < kDuts; ++d) data[d] = p;
    }
}

// ---- power-up detection

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int query, int, int& page, unsigned short* expected, unsigned short* mask) {
    page = query / 2;
    const int k = query % 2;
    const uint32_t w = BI_OFFSET[k] / m_dev_word_size;
    for (uint32_t i = 0; i < m_page_words; ++i) {
        expected[i] = 0xFFFF;
        mask[i] = 0xFFFF;
    }
    if (m_data_width == 8) {
        expected[w] = GOOD_BI[k] & 0xFFu;
        expected[w + 1] = GOOD_BI[k] >> 8;
        mask[w] = mask[w + 1] = 0xFF00;
    } else if (m_data_width == 16) {
        expected[w] = GOOD_BI[k];
        mask[w] = 0;
    } else {
        Fail553(__LINE__, "Unsupported data width");
    }
    return 0;
}

unsigned long BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int query, int block, unsigned short* results) {
    if (block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks) {
        Fail553(__LINE__, "Parament Error");
        return 0;
    }
    const int k = query % 2;
    const uint32_t w = BI_OFFSET[k] / m_dev_word_size;
    const unsigned short r = m_data_width == 8 ? static_cast<unsigned short>(results[w] & results[w + 1]) : results[w];
    m_result[k][block] = static_cast<uint8_t>(r & 0xFFu);
    return r;
}

bool BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(unsigned char* info) {
    for (int d = 0; d < kDuts; ++d) {
        if (m_api_p->SocketActiveGet(static_cast<uint16_t>(4 - d)) != 1) {
            dbgprintf("Socket %d is not active !\n", 4 - d);
            continue;
        }
        bool found = false;
        for (uint32_t b = m_dev_blocks; b-- > 0 && !found;) {
            if ((m_result[0][b] & (1u << d)) == 0) return false;  // erased: not a device this scheme programmed
            if ((m_result[1][b] & (1u << d)) == 0) {
                m_result[0][b] = static_cast<uint8_t>(m_result[0][b] & ~(1u << d));
                found = true;
            }
        }
        if (!found) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n", 4 - d);
            m_api_p->Post2EvtLog(line);
            return false;
        }
    }
    std::memcpy(info, m_result[0].data(), m_dev_blocks);
    return true;
}

BB_SCHEME_FILE("BBMgr_MTK_WCT_V310", "MTK WCT/SE2/CS5 Style V310", 232, BBMgr_MTK_WCT_V310::Construct);
