// TI X-Loader and FlashFX 3.0: two boot images, each in a partition of its own where bad
// blocks are skipped into the partition's padding, then a FlashFX 3.0 area up to the device's
// end with the reserve at the top and the block map of the MarvelECC layout (sequential
// placement). The block-map header describes the file-system area alone, and its replacement
// entries count from that area's first block.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3_MVECC.h"
#include "bbm/schemes/filesystem/FfxBmpPage.h"
#include "ecc/DatalightEcc.h"

namespace {
const char* const kFile = "BBMgr_TI_XL_FFX3";
}  // namespace

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3MVECC {
public:
    explicit BBMgr_TI_XL_FFX3(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3MVECC(BBMGR_CTOR_ARGS, "BBMgr_TI_XL_FFX3", kFile),
          m_img1_start(0),
          m_img1_blocks(0),
          m_img2_start(0),
          m_img2_blocks(0),
          m_fs_start(0),
          m_img1_padding(0),
          m_img2_padding(0),
          m_block_table_p{},
          m_ptn_failed{false, false, false, false} {}

    ~BBMgr_TI_XL_FFX3() override {
        for (uint32_t*& t : m_block_table_p) {
            if (t != nullptr) m_api_p->MemFree(t);
            t = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_TI_XL_FFX3>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_img1_start = 0, m_img1_blocks = 52, m_img2_start = 53, m_img2_blocks = 56, m_fs_start = 165;
        Setting("TI Parition: 1st Image Start Block", m_img1_start);
        Setting("TI Partition: 2nd Image Start Block", m_img2_start);
        Setting("TI Partition: FS Image Start Block", m_fs_start);
        Setting("TI Partition: 1st Image Code Size (blocks)", m_img1_blocks);
        Setting("TI Partition: 2nd Image Code Size (blocks)", m_img2_blocks);
        char line[96];
        std::snprintf(line, sizeof line, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img1_start),
                      static_cast<int>(m_img1_blocks));
        m_api_p->Post2EvtLog(line);
        std::snprintf(line, sizeof line, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img2_start),
                      static_cast<int>(m_img2_blocks));
        m_api_p->Post2EvtLog(line);
        std::snprintf(line, sizeof line, "FFX ptn, start at blk #%d\n", static_cast<int>(m_fs_start));
        m_api_p->Post2EvtLog(line);
        // An image longer than its partition would make the padding wrap and the partitions
        // overlap: that is no order of image 1, image 2 and file system either.
        if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start) ||
            static_cast<uint64_t>(m_img1_start) + m_img1_blocks > m_img2_start ||
            static_cast<uint64_t>(m_img2_start) + m_img2_blocks > m_fs_start)
            Fail(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
        if (m_fs_start >= m_dev_blocks) Fail(553, __LINE__, kFile, "FFX ptn exceeds device size.");
        m_img1_padding = m_img2_start - m_img1_start - m_img1_blocks;
        m_img2_padding = m_fs_start - m_img2_start - m_img2_blocks;

        for (uint32_t*& t : m_block_table_p)
            if (t == nullptr) {
                t = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * sizeof(uint32_t)));
                if (t == nullptr) Fail(553, __LINE__, kFile, "Malloc is not successful.");
            }
        for (uint32_t b = m_img1_start + m_img1_blocks; b < m_img2_start; ++b) m_api_p->BlockFlagSet(1, b, 0);
        for (uint32_t b = m_img2_start + m_img2_blocks; b < m_fs_start; ++b) m_api_p->BlockFlagSet(1, b, 0);

        for (uint32_t& n : m_usBadBlkFound) n = 0;
        for (bool& f : m_ptn_failed) f = false;
        // The reserve is the job's bad-block limit, at the top of the file-system area.
        LayoutInit(m_blk_bad_max);
        // The block-map blocks must lie in the file-system area, above both partitions.
        if (m_rba_start <= m_fs_start || m_data_blocks < m_fs_start)
            Fail(553, __LINE__, kFile, "FFX ptn too small for the RBA area.");
    }

    bool HasSpecialBBmark() override { return false; }
    unsigned short* GetSpecialBBmark() override { return nullptr; }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        if (logical >= m_fs_start) {
            BBMgrDatalight_v3::BlockNumTranslate(logical, phys);
            return;
        }
        for (int d = 0; d < kDuts; ++d)
            phys[d] = m_map_built[d] && m_block_table_p[d] != nullptr ? m_block_table_p[d][logical] : 0xFFFFFFFFul;
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        for (int d = 0; d < kDuts; ++d) {
            m_ptn_failed[d] = false;
            uint32_t before = 0, c1 = 0, c2 = 0;
            for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j) {
                const uint32_t b = m_bad_list_p[d][j].block;
                // Each partition's own blocks, from its start up to the next one's start.
                if (b < m_img1_start)
                    ++before;
                else if (b < m_img2_start)
                    ++c1;
                else if (b < m_fs_start)
                    ++c2;
            }
            const char* text = nullptr;
            uint32_t need = 0;
            if (c1 > m_img1_padding) {
                text = "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n";
                need = c1;
            } else if (c2 > m_img2_padding) {
                text = "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n";
                need = c2;
            } else if (before > 0) {
                // The blocks before image 1 have no padding: a bad one would push them onto
                // image 1's first blocks, where the loader reads image 1.
                text = "There are too many bad blocks before Image 1 on the device need:%d blocks of padding on DUT%d \n";
                need = before;
            }
            if (text == nullptr) continue;
            char line[112];
            std::snprintf(line, sizeof line, text, static_cast<int>(need), static_cast<int>(SocketNumChange(d + 1)));
            m_api_p->Post2EvtLog(line);
            m_ptn_failed[d] = true;
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
        }
        if (stop) return true;
        MapBlocks();
        stop = BMPBufferGenerate();
        // A socket whose partitions do not hold their images is left out whole.
        for (int d = 0; d < kDuts; ++d)
            if (m_ptn_failed[d]) m_map_built[d] = false;
        return stop;
    }

    // The partition tables: within each partition the next block that is not bad, from the
    // partition's own start; the padding is never programmed.
    void MapBlocks() {
        for (int d = 0; d < kDuts; ++d) {
            uint32_t* t = m_block_table_p[d];
            for (uint32_t b = 0; b < m_fs_start; ++b) t[b] = 0xFFFFFFFFu;
            if (m_ptn_failed[d]) continue;
            Walk(d, 0, m_img1_start);
            Walk(d, m_img1_start, m_img1_blocks);
            Walk(d, m_img2_start, m_img2_blocks);
        }
    }

protected:
    uint32_t FirstReplaced() const override { return m_fs_start; }

    uint32_t ReplacementEntry(uint32_t bad) override {
        uint32_t v = bad - m_fs_start;
        InsertParityBit(v, 1, 31);
        return v;
    }

    void SpareCodes(unsigned char*) override {}

    // The file-system area alone: its blocks below the reserve and the reserve itself. The
    // block size is the code the block-map format defines.
    ffx::BmpFields HeaderFields(uint32_t copy) const override {
        return {m_dev_blocks - m_fs_start - m_rba_size, m_main_bytes * m_pages_per_blk, m_rba_size, copy};
    }

private:
    void Setting(const char* label, uint32_t& value) {
        unsigned long v = 0;
        if (m_api_p->SFValueGet(label, &v)) value = v > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }

    void Walk(int d, uint32_t start, uint32_t count) {
        uint32_t phys = start;
        for (uint32_t b = start; b < start + count; ++b, ++phys) {
            while (Listed(d, phys)) ++phys;
            m_block_table_p[d][b] = phys;
        }
    }

    bool Listed(int d, uint32_t block) const {
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block == block) return true;
        return false;
    }

    uint32_t m_img1_start;
    uint32_t m_img1_blocks;
    uint32_t m_img2_start;
    uint32_t m_img2_blocks;
    uint32_t m_fs_start;
    uint32_t m_img1_padding;
    uint32_t m_img2_padding;
    uint32_t* m_block_table_p[kDuts];
    // The socket's bad blocks do not fit its partitions' padding: it gets no tables.
    bool m_ptn_failed[kDuts];
};

BB_SCHEME_FILE("BBMgr_TI_XL_FFX3", "TI X-Loader and FFX3.0", 141, BBMgr_TI_XL_FFX3::Construct);
