#include "bbm/schemes/mtk/BBMgr_MTK_WCT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/MtkEcc.h"
#include "os/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_MTK_WCT";
constexpr uint32_t kExHeaderBytes = 128;

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BBMGR_CTOR_PARAMS) : BBMgr_MTK_WCT("BBMgr_MTK_WCT", kFile, false, BBMGR_CTOR_ARGS) {}

BBMgr_MTK_WCT::BBMgr_MTK_WCT(const char* name, const char* file, bool quiet, BBMGR_CTOR_PARAMS)
    : BBMgr_MTK(name, file, quiet, BBMGR_CTOR_ARGS) {}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_index_map[d]);
        m_api_p->MemFree(m_ex_header[d]);
    }
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_MTK_WCT>(params); }

// ---- image and settings

void BBMgr_MTK_WCT::ReadOpt(const char* label, uint32_t& member) {
    unsigned long v = 0;
    if (m_api_p->SFValueGet(label, &v)) member = static_cast<uint32_t>(std::min(v, 0xFFFFFFFFul));
}

void BBMgr_MTK_WCT::SwapPairs(unsigned char* buf, uint32_t bytes) const {
    if (m_dev_word_size != 2) return;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

void BBMgr_MTK_WCT::ImageRead(uint64_t offset, unsigned char* dst, uint32_t bytes, const char* what) {
    unsigned char* p = dst;
    if (offset + bytes > 0xFFFFFFFFull || m_api_p->ImageBufGet(static_cast<uint32_t>(offset), &p, bytes) != bytes) {
        char text[96];
        std::snprintf(text, sizeof text, "%s lies beyond the image.", what);
        Fail553(__LINE__, text);
    }
}

uint32_t BBMgr_MTK_WCT::ImageWord(uint64_t offset) {
    unsigned char b[4];
    ImageRead(offset, b, 4, "A table of the image");
    SwapPairs(b, 4);
    return Le32(b);
}

uint32_t BBMgr_MTK_WCT::MainWord(uint64_t x) {
    const uint64_t offset = x + (x / m_main_bytes) * m_spare_bytes;
    return ImageWord(offset);
}

mtk::FotaPartitions BBMgr_MTK_WCT::Fota(int d) const {
    mtk::FotaPartitions f;
    f.format = Format();
    f.C = m_Codepart_num;
    f.start = m_part_start;
    f.size = m_part_size;
    f.attr = m_attr;
    f.maxBlocks = m_part_max;
    f.map = ListMap(d);
    f.mapBlocks = m_dev_blocks;
    f.v306 = m_v306;
    f.U = m_U;
    return f;
}

// ---- Initialize

void BBMgr_MTK_WCT::Initialize() {
    BadBlockMgr::Initialize();
    Debug("%s: Initialize\n", m_name);
    if (LargePage() ? m_spare_bytes < 64 : (m_main_bytes < 512 || m_spare_bytes < 16)) {
        Fail553(__LINE__, "Page size is not supported by this scheme.");
        return;
    }
    ReadOpt("FMD Version", m_fmd);
    ReadOpt("ECC Version", m_ecc);
    ReadOpt("Feature set", m_Feature);
    ReadOpt("Map Table Offset", m_map_offset);
    SetupDebug("m_Feature = 0x%4X\n", m_Feature);
    SetupDebug("FMD Version = 0x%4X\n", m_fmd);
    const int F = Format();
    // Format 0 maps no code area, and FMD 5.x regions are described for format 1 only.
    if (F == 0) {
        Fail553(__LINE__, "Feature set format 0 is not supported.");
        return;
    }
    if (Fmd5() != (F == 1)) {
        Fail553(__LINE__, Fmd5() ? "FMD Version 0x500 needs format 1 of Feature set."
                                 : "Format 3 does not use FMD4x \n");
        return;
    }

    m_fs_flag = 0;
    if (F == 1) {
        uint32_t ex = 0;
        ReadOpt("Ex-Header Block", ex);
        m_ex_header0 = ex & 0xFFFFu;
        m_ex_header1 = ex >> 16;
        ReadOpt("Ex-Header Addr", m_ex_addr);
        SetupDebug("m_ex_header0 = 0x%4X\n", m_ex_header0);
        SetupDebug("m_ex_header1 = 0x%4X\n", m_ex_header1);
        SetupDebug("m_ex_addr = 0x%4X\n", m_ex_addr);
        // The 128 bytes lie in one block's main areas, across two pages at most.
        if (uint64_t(m_ex_addr) + kExHeaderBytes > uint64_t(m_main_bytes) * m_pages_per_blk) {
            Fail553(__LINE__, "Ex-Header Addr lies beyond its block.");
            return;
        }
        if (m_v306) m_FS_Start = m_dev_blocks;
    } else {
        uint32_t fsl = 0;
        ReadOpt("FielSystem Start Block", fsl);
        if (fsl == kUnused) {
            m_FS_Start = m_dev_blocks;
        } else {
            m_FS_Start = fsl;
            m_fs_flag = 1;
            m_logical_blk_num = ImageWord(m_map_offset);
            ReadOpt("FielSystem Start Physical Block", m_FS_Start_P);
            ReadOpt("FileSystem Physical number of Blocks", m_fs_phys_blocks);
            m_region_num = m_fs_phys_blocks / kRegionBlocks;
            const uint64_t area = uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * m_region_num;
            const uint64_t logical = uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num;
            if (area > m_dev_blocks || logical > m_dev_blocks) {
                Fail553(__LINE__, "File system area exceeds device size.");
                return;
            }
        }
    }

    ReadOpt("Max Partitions", m_max_parts);
    if (m_max_parts == 0) {
        Fail553(__LINE__, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (m_max_parts > kParts) {
        Fail553(__LINE__, "Image Error: Number of Partitions exceeds 16.");
        return;
    }
    if (F != 1 || m_v306) m_Codepart_num = m_max_parts;
    bool fsFound = false;
    char label[64];
    for (uint32_t i = 0; i < m_max_parts; ++i) {
        const char* const names[4] = {"Start", "Size", "Attribute", "Max Blks"};
        uint32_t* const dst[4] = {&m_part_start[i], &m_part_size[i], &m_attr[i], &m_part_max[i]};
        for (int f = 0; f < 4; ++f) {
            std::snprintf(label, sizeof label, "MTK Partition %d %s", static_cast<int>(i), names[f]);
            ReadOpt(label, *dst[f]);
        }
        if (m_part_start[i] > m_dev_blocks && m_part_start[i] != kUnused) {
            Fail553(__LINE__, "Partition Address exceeds device size.");
            return;
        }
        if (F == 1 && !fsFound && (m_attr[i] & 0x04u) != 0) {
            m_Codepart_num = i;
            m_fs_flag = 1;
            fsFound = true;
        }
        SetupDebug("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", static_cast<int>(i), m_part_max[i],
                   m_attr[i] & 0x01u);
    }
    // Format 1 keeps its file system in the partitions from the first one with 0x04 on;
    // without one nothing would say where the code area ends.
    if (F == 1 && !fsFound && !m_v306) {
        Fail553(__LINE__, "No file-system partition (attribute 0x04) in format 1.");
        return;
    }
    m_num_fs_partitions = m_max_parts - m_Codepart_num;
    SetupDebug("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n",
               static_cast<int>(m_max_parts), static_cast<int>(m_Codepart_num), static_cast<int>(m_num_fs_partitions));
    for (uint32_t i = 0; i < m_Codepart_num; ++i)
        if (m_part_start[i] == kUnused || uint64_t(m_part_start[i]) + m_part_size[i] > m_dev_blocks) {
            Fail553(__LINE__, "Partition Address exceeds device size.");
            return;
        }
    if (F == 1 && fsFound) m_FS_Start = m_part_start[m_Codepart_num];

    AllocBuffers();
    if (Fmd5())
        for (uint32_t*& m : m_index_map)
            if (m == nullptr) {
                m = static_cast<uint32_t*>(m_api_p->MemAlloc(sizeof(uint32_t) * m_dev_blocks));
                if (m == nullptr) {
                    Fail553(__LINE__, "Unable to allocate memory.");
                    return;
                }
                std::fill(m, m + m_dev_blocks, kUnused);
            }
    if (!Fmd5() && m_fs_flag != 0) {
        m_pattern_data.assign(m_page_bytes, 0xFF);
        if (m_map_offset < m_page_bytes) {
            Fail553(__LINE__, "Map Table Offset leaves no pattern page in front of it.");
            return;
        }
        ImageRead(m_map_offset - m_page_bytes, m_pattern_data.data(), m_page_bytes, "The pattern page");
        SetupDebug("Make m_pattern_data : %4X\n", m_map_offset - m_page_bytes);
    }

    for (uint32_t b = 0; b < m_part_start[0] && b < m_dev_blocks; ++b) {
        m_api_p->BlockFlagSet(1, b, 0);
        SetupDebug("header_blk = %d does not programmed\n", static_cast<int>(b));
    }
    if (!m_v306) m_api_p->BlockFlagsCommit();
    if (m_fs_flag != 0) {
        if (Fmd5()) {
            SetupDebug("Make MakeFSData\n");
            MakeFSData();
        } else {
            for (uint32_t r = 0; r < m_region_num; ++r) {
                m_api_p->BlockFlagSet(1, m_FS_Start + m_logical_blk_num + r, 1);
                SetupDebug("pattern block %d programmed\n", static_cast<int>(m_FS_Start + m_logical_blk_num + r));
            }
            if (!m_v306) m_api_p->BlockFlagsCommit();
            for (uint32_t b = m_FS_Start + m_logical_blk_num + m_region_num; b < m_dev_blocks; ++b)
                m_api_p->BlockFlagSet(1, b, 0);
            if (!m_v306) m_api_p->BlockFlagsCommit();
        }
    }
    SetupDebug("Make m_dwReMapIndex\n");
    for (int d = 0; d < kDuts; ++d) m_remap[d].clear();
    for (uint32_t j = 0; j < m_Codepart_num; ++j) {
        m_api_p->BlockFlagSet(1, m_part_start[j], 1);
        SetupDebug("m_dwPartitionStartBlock %d programmed\n", static_cast<int>(m_part_start[j]));
        const uint32_t end = m_part_start[j] + m_part_size[j];
        const uint32_t next = j + 1 < m_Codepart_num ? m_part_start[j + 1] : m_FS_Start;
        SetupDebug("part_end = %d ~ next_st = %d does not programmed\n", static_cast<int>(end), static_cast<int>(next));
        for (uint32_t b = end; b < next && b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
        m_api_p->BlockFlagsCommit();
    }
    if (F == 1) {
        for (unsigned char*& h : m_ex_header)
            if (h == nullptr) {
                h = static_cast<unsigned char*>(m_api_p->MemAlloc(kExHeaderBytes));
                if (h == nullptr) {
                    Fail553(__LINE__, "Unable to allocate memory.");
                    return;
                }
                std::memset(h, 0, kExHeaderBytes);
            }
        for (uint32_t j = 0; j + 1 < m_Codepart_num; ++j) {
            if (!m_v306) {
                if ((m_attr[j] & 0x10u) != 0) {
                    Fail553(__LINE__, "U-Image is not the last code image");
                    return;
                }
                continue;
            }
            // V306: a B-Image only last; a U-Image only before a B-Image, the later one kept.
            if ((m_attr[j] & 0x80u) != 0) {
                Fail553(__LINE__, "B-Image is not the last code image");
                return;
            }
            if ((m_attr[j] & 0x10u) != 0) {
                if ((m_attr[m_Codepart_num - 1] & 0x80u) == 0) {
                    Fail553(__LINE__, "U-Image is not the last code image");
                    return;
                }
                m_U = static_cast<int32_t>(j);
            }
        }
    }
    if (m_v306) m_api_p->BlockFlagsCommit();
    SetupDebug("end of %s: Initialize\n", m_name);
}

void BBMgr_MTK_WCT::MakeFSData() {
    SetupDebug("%s: MakeFSData\n", m_name);
    m_regions.clear();
    SetupDebug("disk_loop = %d\n", static_cast<int>(m_num_fs_partitions));
    const uint64_t blockBytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    for (uint32_t p = m_Codepart_num; p < m_max_parts; ++p) {
        const uint32_t start = m_part_start[p], size = m_part_size[p];
        SetupDebug("disk_start = %d, disk_num_blks = %d, \n", static_cast<int>(start), static_cast<int>(size));
        for (uint64_t u = 0; u < size;) {
            Region r{};
            unsigned char hdr[48];
            ImageRead((start + u) * blockBytes, hdr, 48, "A region header");
            SwapPairs(hdr, 48);
            for (int w = 0; w < 12; ++w) r.word[w] = Le32(hdr + 4 * w);
            // The region's blocks must lie on the device, its mapping table in its remap
            // block and its block table in the image.
            const uint64_t next = u + r.L() + r.D() + 1;
            if (start + next > m_dev_blocks || r.T() > uint64_t(m_main_bytes) * m_pages_per_blk || r.G() == 0 ||
                r.N() > (blockBytes - 48) / 4) {
                Fail553(__LINE__, "Region header error in the file system image.");
                return;
            }
            r.remapLogical = static_cast<uint32_t>(start + u + r.L());
            for (uint64_t b = start + u; b < r.remapLogical; ++b) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
            if (!m_v306) m_api_p->BlockFlagsCommit();
            m_api_p->BlockFlagSet(1, r.remapLogical, 1);
            m_api_p->BlockFlagsCommit();
            r.table.resize(r.N());
            for (uint32_t k = 0; k < r.N(); ++k) r.table[k] = ImageWord((start + u) * blockBytes + 48 + 4ull * k);
            u = next;
            SetupDebug("logical_blk_idx = %d \n", static_cast<int>(start + u));
            m_regions.push_back(std::move(r));
        }
    }
    m_region_num = static_cast<uint32_t>(m_regions.size());
    SetupDebug("m_region_num = %d \n", static_cast<int>(m_region_num));
    for (uint32_t q = 0; q < m_region_num; ++q) {
        SetupDebug("region_num = %d \n", static_cast<int>(q));
        SetupDebug("m_logical_remap_blk[%d].log_blk_num = %d \n", static_cast<int>(q),
                   static_cast<int>(m_regions[q].remapLogical));
        SetupDebug("m_logical_remap_blk[%d].mapping_table_size = %d \n", static_cast<int>(q),
                   static_cast<int>(m_regions[q].T()));
    }
    // Past the last file-system partition nothing is mapped: those blocks leave the list
    // rather than all going to the last device block.
    const uint32_t last = m_max_parts - 1;
    for (uint64_t b = uint64_t(m_part_start[last]) + m_part_size[last]; b < m_dev_blocks; ++b)
        m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
    m_api_p->BlockFlagsCommit();
}

// ---- mapping

bool BBMgr_MTK_WCT::BadBlocksReadNotify() {
    Debug("%s: BadBlocksReadNotify\n", m_name);
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool stop = CheckLimits(m_fs_flag != 0 && Format() != 1, m_FS_Start_P);
    if (stop) return true;
    if (Fmd5() ? !FMD5MapBlocks() : !FMD4MapBlocks()) return true;
    if (Format() == 1)
        for (int d = 0; d < kDuts; ++d) MakeExHeader(d, m_ex_header[d]);
    return false;
}

bool BBMgr_MTK_WCT::FMD4MapBlocks() {
    SetupDebug("%s: FMD4MapBlocks\n", m_name);
    std::vector<uint32_t> table(m_fs_flag != 0 ? m_logical_blk_num : 0);
    for (uint32_t j = 0; j < table.size(); ++j) table[j] = ImageWord(uint64_t(m_map_offset) + 4 + 4ull * j);
    char line[128];
    for (int d = 0; d < kDuts; ++d) {
        std::fill(m_map[d], m_map[d] + m_dev_blocks, kUnused);
        if (m_dut_failed[d]) continue;
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        const uint32_t s = m_part_start[0];
        const int F = Format();
        uint32_t P = m_Codepart_num;
        for (uint32_t i = F == 2 ? 2 : 4; i < m_Codepart_num; ++i)
            if (m_part_max[i] != 0) {
                P = i;
                break;
            }
        uint32_t limit = F == 3 || P == m_Codepart_num ? m_FS_Start : m_part_start[P];
        limit = std::min(limit, m_FS_Start);
        uint32_t last = 0;
        bool any = false;
        for (uint32_t l = s; l < limit; ++l) {
            const uint32_t k = l - s + (F == 1 && m_Codepart_num > 3 && l >= m_part_start[3] ? 5 : 0);
            m_map[d][l] = GoodFrom(d, 0, k, m_dev_blocks);
            last = m_map[d][l];
            any = true;
        }
        if (F != 3 && P < m_Codepart_num) {
            MapReserved(d, P, m_Codepart_num);
            const uint32_t e = m_part_start[m_Codepart_num - 1] + m_part_size[m_Codepart_num - 1];
            if (e > 0) last = m_map[d][e - 1], any = true;
        }
        if (m_fs_flag == 0) continue;
        SetupDebug("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", static_cast<int>(m_FS_Start),
                   static_cast<int>(m_logical_blk_num), static_cast<int>(m_FS_Start_P));
        // At the code area's last block the first region would start on it.
        if (any && m_FS_Start_P <= last) {
            std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                          static_cast<int>(m_FS_Start_P), skt, static_cast<int>(last));
            if (!FailDut(d, line)) return false;
            continue;
        }
        if (!PlaceRegions(d, m_FS_Start, m_FS_Start_P, table)) return false;
    }
    return true;
}

bool BBMgr_MTK_WCT::FMD5MapBlocks() {
    SetupDebug("%s: FMD5MapBlocks\n", m_name);
    char line[128];
    // The code block table's entries, read as far as a mapping reaches.
    auto entry = [&](uint32_t x, uint32_t& v) {
        while (m_code_table.size() <= x) {
            const uint64_t at = uint64_t(m_map_offset) + 4 + 4ull * m_code_table.size();
            const uint64_t off = at + (at / m_main_bytes) * m_spare_bytes;
            unsigned char b[4];
            unsigned char* p = b;
            if (off + 4 > 0xFFFFFFFFull || m_api_p->ImageBufGet(static_cast<uint32_t>(off), &p, 4) != 4) return false;
            SwapPairs(b, 4);
            m_code_table.push_back(Le32(b));
        }
        v = m_code_table[x];
        return true;
    };
    for (int d = 0; d < kDuts; ++d) {
        std::fill(m_map[d], m_map[d] + m_dev_blocks, kUnused);
        std::fill(m_index_map[d], m_index_map[d] + m_dev_blocks, kUnused);
        m_remap[d].clear();
        if (m_dut_failed[d]) continue;
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        auto fail = [&](const char* text) {
            m_api_p->Post2EvtLog(text);
            m_dut_failed[d] = true;
            return m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1);
        };
        for (uint32_t k = 0; k < m_part_size[0]; ++k) {
            m_map[d][m_part_start[0] + k] = GoodFrom(d, 0, k, m_dev_blocks);
            SetupDebug("m_dwBlockMap[%d][%d] = %d \n", d, static_cast<int>(m_part_start[0] + k),
                       static_cast<int>(m_map[d][m_part_start[0] + k]));
        }
        const uint32_t lastBoot = m_part_size[0] > 0 ? m_map[d][m_part_start[0] + m_part_size[0] - 1] : kUnused;
        uint32_t x = 0, v = 0;
        bool found = false;
        while (entry(x, v))
            if (v == lastBoot) {
                found = true;
                break;
            } else {
                ++x;
            }
        // The table must list partition 1's last block: the code area continues after it.
        if (!found) {
            std::snprintf(line, sizeof line, "Code block table does not hold block %d, on DUT%d \n",
                          static_cast<int>(lastBoot), skt);
            if (!fail(line)) return false;
            continue;
        }
        x += 1;
        SetupDebug("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", static_cast<int>(x),
                   static_cast<int>(m_part_start[1]), static_cast<int>(m_FS_Start));
        bool ok = true;
        for (uint32_t i = 1; i < m_Codepart_num && ok; ++i) {
            const uint32_t q = i - 1;
            if (i >= 2 && m_part_max[q] != 0) x = m_index_map[d][m_part_start[q]] + m_part_max[q];
            if (m_Codepart_num > 3 && m_part_start[q] + m_part_size[q] == m_part_start[3]) x += 5;
            for (uint32_t k = 0; k < m_part_size[i] && ok; ++k) {
                while ((ok = entry(x, v)) && v < m_dev_blocks && IsBad(d, v)) ++x;
                if (!ok || v >= m_dev_blocks) {
                    ok = false;
                    break;
                }
                m_map[d][m_part_start[i] + k] = v;
                m_index_map[d][m_part_start[i] + k] = x;
                ++x;
            }
            // V306 rotated partition: its first image block goes to the last block of its
            // run and image block k to the run's block k - 1.
            if (ok && m_v306 && (m_attr[i] & 0x40u) != 0 && m_part_size[i] >= 2) {
                const uint32_t a = m_part_start[i], z = a + m_part_size[i] - 1;
                std::rotate(m_map[d] + a, m_map[d] + z, m_map[d] + z + 1);
                std::rotate(m_index_map[d] + a, m_index_map[d] + z, m_index_map[d] + z + 1);
            }
        }
        if (!ok) {
            std::snprintf(line, sizeof line, "Code block table ends before the code area, on DUT%d \n", skt);
            if (!fail(line)) return false;
            continue;
        }
        // The file-system regions, each data block from its table entry or, when that block
        // is bad, from the next reserve entry of its group.
        for (uint32_t qi = 0; qi < m_regions.size() && ok; ++qi) {
            const Region& r = m_regions[qi];
            SetupDebug("Region.GroupNum = %d\n", static_cast<int>(r.G()));
            SetupDebug("PhysicalBlkNum = %d, DataBlknum = %d\n", static_cast<int>(r.N()), static_cast<int>(r.D()));
            SetupDebug("RvdBlkStartLogAddr = %d, RvdBlkStartAddr = %d\n", static_cast<int>(r.word[6]),
                       static_cast<int>(r.RvdStart()));
            SetupDebug("Region.DataBlknum = %d\n", static_cast<int>(r.D()));
            std::vector<uint32_t> R(r.G(), r.RvdStart());
            const uint32_t base = r.remapLogical;
            for (uint32_t t = 0; t < r.D() && ok; ++t) {
                const uint32_t e = t < r.N() ? r.table[t] : kUnused;
                uint32_t blk = e >> 8;
                const uint32_t g = e & 0xFFu;
                ok = t < r.N() && g < r.G() && blk < m_dev_blocks;
                while (ok && IsBad(d, blk)) {
                    while (R[g] < r.N() && (r.table[R[g]] & 0xFFu) != g) ++R[g];
                    // No reserve entry of the group left, or more replacements than records.
                    if (R[g] >= r.N() || m_remap[d].size() >= m_blk_bad_max || (r.table[R[g]] >> 8) >= m_dev_blocks) {
                        ok = false;
                        break;
                    }
                    blk = r.table[R[g]] >> 8;
                    const uint16_t row = static_cast<uint16_t>(R[g] / r.G());
                    m_remap[d].push_back(mtk::RemapRecord{static_cast<uint8_t>(qi), static_cast<uint16_t>(t),
                                                          static_cast<uint8_t>(g), static_cast<uint16_t>(row + 1), row});
                    ++R[g];
                }
                if (!ok) break;
                m_map[d][base + 1 + t] = blk;
                if (qi == 0 && t == 0 && blk < m_FS_Start_P) {
                    std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                                  static_cast<int>(m_FS_Start_P), skt, static_cast<int>(blk));
                    if (!fail(line)) return false;
                    ok = false;
                }
            }
            if (!ok) {
                if (m_dut_failed[d]) break;
                std::snprintf(line, sizeof line, "Found too many bad blocks on DUT%d, Can not reallocate FS block \n", skt);
                if (!fail(line)) return false;
                break;
            }
            // The remap block: the highest good group-0 entry above the group's reserve cursor.
            uint32_t pick = kUnused;
            for (uint32_t i = r.N(); i-- > 0 && i > R[0];) {
                SetupDebug("remap_idx = %d  RvdBlkIdx[0]  = %d \n", static_cast<int>(i), static_cast<int>(R[0]));
                const uint32_t b = r.table[i] >> 8;
                SetupDebug("physical_blk = %d  \n", static_cast<int>(b));
                if ((r.table[i] & 0xFFu) == 0 && b < m_dev_blocks && !IsBad(d, b)) {
                    pick = b;
                    break;
                }
            }
            if (pick == kUnused) {
                std::snprintf(line, sizeof line, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", skt);
                if (!fail(line)) return false;
                ok = false;
                break;
            }
            m_map[d][base] = pick;
            SetupDebug("FS map block : m_dwBlockMap[%d][%d] = %d  \n", d, static_cast<int>(base), static_cast<int>(pick));
        }
    }
    return true;
}

void BBMgr_MTK_WCT::ReadExHeader(unsigned char* hdr) {
    const uint64_t blockBytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    const uint64_t at = uint64_t(m_ex_header0) * blockBytes;
    const uint32_t page = m_ex_addr / m_main_bytes, off = m_ex_addr % m_main_bytes;
    const uint32_t first = std::min(kExHeaderBytes, m_main_bytes - off);
    ImageRead(at + uint64_t(page) * m_page_bytes + off, hdr, first, "The ex-header");
    if (first < kExHeaderBytes)
        ImageRead(at + uint64_t(page + 1) * m_page_bytes, hdr + first, kExHeaderBytes - first, "The ex-header");
    SwapPairs(hdr, kExHeaderBytes);
}

void BBMgr_MTK_WCT::MakeExHeader(int d, unsigned char* hdr) {
    ReadExHeader(hdr);
    mtk::MakeExHeaderPage(hdr, Fota(d), m_ex_header0 == 0);
}

const unsigned char* BBMgr_MTK_WCT::ExHeaderOf(int d) { return m_ex_header[d]; }

void BBMgr_MTK_WCT::RegionDebug(int d, uint32_t r, uint32_t bad, int64_t capacity, uint32_t start) const {
    SetupDebug("m_BadBlksInRegion[%d][%d] = %d\n", d, static_cast<int>(r), static_cast<int>(bad));
    SetupDebug("logical_blk_Offset[%d] = %d\n", static_cast<int>(r), static_cast<int>(capacity));
    SetupDebug("region_start[%d] = %d\n", static_cast<int>(r), static_cast<int>(start));
}

void BBMgr_MTK_WCT::PatternDebug(int kind, uint32_t region, uint32_t logical, uint32_t phys) const {
    const char* fmt = kind == kPatternSkipped   ? "No DATA Make Pattern blk for region%d : %d ==> %d\n"
                      : kind == kPatternAfterLast ? "LAST Make Pattern blk for region%d : %d ==> %d\n"
                                                  : "Make Pattern blk for region%d : %d ==> %d\n";
    SetupDebug(fmt, static_cast<int>(region), static_cast<int>(logical), static_cast<int>(phys));
}

void BBMgr_MTK_WCT::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) {
        uint32_t v = MapAt(d, logical);
        if (v == kUnused) {
            if (d == 0) Debug("unused %d blk has called\n", static_cast<int>(logical));
            v = m_dev_blocks - 1;
        }
        phys[d] = v;
    }
}

// ---- pages

void BBMgr_MTK_WCT::WriteSpareWct(unsigned char* buf, bool fsPage, uint32_t value) {
    unsigned char* spare = buf + m_main_bytes;
    const bool large = LargePage();
    if (m_ecc == 2) {
        SecondSpare(buf, large ? 4 : 1, fsPage);
        return;
    }
    if (!fsPage) {
        SetSpareAreaValues(buf, false, 0);
        return;
    }
    for (int s = 0; s < (large ? 4 : 1); ++s) {
        unsigned char ecc[4];
        GetECCVal(buf + 512 * s, ecc);
        std::memcpy(spare + (large ? 16 * s + 8 : 0), ecc, 4);
    }
    if (!Fmd5()) PutLe32(spare + (large ? 4 : 12), value);
}

void BBMgr_MTK_WCT::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const unsigned char* img = data[0];
    const int F = Format();
    const uint32_t M = m_main_bytes;
    enum Kind { kImage, kBoot, kHeader, kSpace, kList, kBlockList, kExHeader, kPattern, kMapTable };
    Kind kind = kImage;
    PageJob list;
    uint32_t region = 0;
    uint32_t exFrom = 0, exCount = 0, exAt = 0;  // ex-header bytes [exFrom, exFrom + exCount) at page byte exAt
    if (block == m_part_start[0] && page == 0) {
        kind = kBoot;
        Debug("blk == 0 &&  page_num == 0\n");
    } else if (block < m_FS_Start) {
        const uint32_t sb = F == 1 ? m_part_start[2] : m_part_start[1];
        if (F == 1 && (block == m_ex_header0 || block == m_ex_header1)) {
            const uint32_t p0 = m_ex_addr / M, off = m_ex_addr % M, first = std::min(kExHeaderBytes, M - off);
            if (page == p0) kind = kExHeader, exFrom = 0, exCount = first, exAt = off;
            if (page == p0 + 1 && first < kExHeaderBytes) kind = kExHeader, exFrom = first, exCount = kExHeaderBytes - first;
        } else if (F == 3 && block == sb && page == m_pages_per_blk - 1) {
            kind = kList;
        } else if (F != 3 && block == sb && page <= 2) {
            kind = page == 0 ? kHeader : page == 1 ? kSpace : kList;
        } else {
            for (uint32_t p = F == 3 ? 2 : F == 2 ? 3 : 4; p < m_Codepart_num; ++p) {
                if (m_part_start[p] != block || !CarriesBlockList(p)) continue;
                if (F == 1 && (m_attr[p] & 0x20u) != 0) {
                    if (page == 0) break;
                    list = BlockListJob(static_cast<int>(p), page - 1);
                } else {
                    list = BlockListJob(static_cast<int>(p), page);
                }
                if (list.kind == kBlockListPage) kind = kBlockList;
                break;
            }
        }
    } else if (m_fs_flag != 0 && !Fmd5()) {
        if (page == 0 && block >= uint64_t(m_FS_Start) + m_logical_blk_num &&
            block < uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num) {
            kind = kPattern;
            region = static_cast<uint32_t>(block - m_FS_Start - m_logical_blk_num);
        }
    } else if (m_fs_flag != 0) {
        for (uint32_t q = 0; q < m_regions.size(); ++q)
            if (m_regions[q].remapLogical == block && uint64_t(page) * M < m_regions[q].T()) {
                kind = kMapTable;
                region = q;
                SetupDebug("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", static_cast<int>(block),
                           static_cast<int>(page), static_cast<int>(q));
                break;
            }
    }
    if (kind == kImage) return;

    for (int d = 0; d < kDuts; ++d) {
        unsigned char* buf = m_page[d];
        if (kind == kPattern)
            std::memcpy(buf, m_pattern_data.data(), m_page_bytes);
        else
            std::memcpy(buf, img, m_page_bytes);
        SwapPairs(buf, m_page_bytes);
        bool fsPage = false, spare = true;
        uint32_t value = 0;
        switch (kind) {
            case kBoot: {
                const unsigned char* ex = F == 1 ? ExHeaderOf(d) : nullptr;
                uint32_t x = 0;
                if (ex != nullptr)
                    for (uint32_t w = 0; w < 32; ++w) x ^= Le32(ex + 4 * w);
                for (uint32_t c = 0; c < 8; ++c) {
                    unsigned char* ch = buf + 64 * c;
                    if (ex != nullptr) PutLe32(ch + 24, Le32(ch + 24) ^ x);
                    for (uint32_t k = 1; k <= 6; ++k) {
                        const uint64_t l = uint64_t(m_part_start[0]) + k;
                        PutLe16(ch + 50 + 2 * (k - 1), l < m_part_start[1] ? MapAt(d, l) & 0xFFFFu : 0);
                    }
                }
                break;
            }
            case kHeader: mtk::MakeListHeaderPage(buf); spare = false; break;
            case kSpace: mtk::MakeSpacePage(buf, Fota(d)); break;
            case kList: mtk::MakeListPage(buf, Fota(d)); break;
            case kBlockList: {
                const uint32_t* map = ListMap(d);
                const uint64_t first = uint64_t(m_part_start[list.part]) + 1 + list.lo;
                for (uint32_t i = 0; i < list.count; ++i)
                    PutLe32(buf + 4 * i, first + i < m_dev_blocks ? map[first + i] : kUnused);
                break;
            }
            case kExHeader: {
                const unsigned char* ex = ExHeaderOf(d);
                std::memcpy(buf + exAt, ex + exFrom, exCount);
                break;
            }
            case kPattern:
                value = m_BadBlksInRegion[d][region] + 12;
                PutLe32(buf + 0x40, value);
                PutLe32(buf + 0x140, value);
                fsPage = true;
                break;
            case kMapTable:
                mtk::MakeMappingTablePage(buf, M, static_cast<uint32_t>(page), m_regions[region].T(), region,
                                          m_remap[d].data(), static_cast<uint32_t>(m_remap[d].size()), d, m_setup_debug && !m_quiet);
                fsPage = true;
                break;
            default: break;
        }
        if (spare) WriteSpareWct(buf, fsPage, value);
        SwapPairs(buf, m_page_bytes);
        data[d] = buf;
    }
    mode = DATA_MODE_PER_SOCKET;
}

BB_SCHEME_FILE("BBMgr_MTK_WCT", "MTK WCT/SE2/CS5 Style", 178, BBMgr_MTK_WCT::Construct);
