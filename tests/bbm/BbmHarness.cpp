/*
 * Drives a bad-block scheme through construction, power-up and a program walk on a reference host,
 * and records what each of four sockets would receive. Order matters: settings and image go to the
 * host first, Build creates the scheme, PowerUp feeds it the bad blocks, and Translate and Receive
 * then read the resulting mapping. The Rig owns board, host and scheme; the scheme is given the
 * host pointer in its construction record, so it is released before the host.
 */
#include "BbmHarness.h"

#include <gtest/gtest.h>

#include "os/OsSim.h"
#include "os/lm_init.h"
#include "platform/LM_Phapi.h"

namespace bbmtest {

// Page 258, for example, starts with bytes 2, 1, 0, 0, and its byte 4 is 258 * 7 + 4 = 1810, cut
// to 18. A page must have room for the four index bytes.
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks) {
    const uint32_t pb = g.PageBytes();
    std::vector<uint8_t> img(static_cast<std::size_t>(blocks) * g.pagesPerBlock * pb);
    for (std::size_t page = 0; page < static_cast<std::size_t>(blocks) * g.pagesPerBlock; ++page) {
        uint8_t* p = img.data() + page * pb;
        for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(page >> (8 * k));
        for (uint32_t i = 4; i < pb; ++i) p[i] = static_cast<uint8_t>(page * 7 + i);
    }
    return img;
}

// Logged before forwarding, so flagCalls keeps repeats and order, which the resulting list alone
// cannot show.
void RigHost::BlockFlagSet(int list, uint32_t block, int on) {
    flagCalls.push_back(FlagCall{list, block, on});
    host::RefHost::BlockFlagSet(list, block, on);
}

void RigHost::BlockFlagsCommit() {
    flagCalls.push_back(FlagCall{-1, 0, 0});
    host::RefHost::BlockFlagsCommit();
}

Rig::Rig(const Geometry& g) : m_geo(g) {
    // A fresh load: platform instance, empty registry, every scheme's registration.
    os::LmRunStaticInit();
    m_board = std::make_unique<board::Board>();
    m_host = std::make_unique<RigHost>(*m_board);
    LM_Phapi::LMRegisterAPI(m_host.get());
    os::ConsoleTake();
}

// Clearing the pointer lets a test release the scheme early and makes the destructor's second call
// do nothing.
void Rig::Destroy() {
    if (m_scheme != nullptr) BadBlockMgr::DeleteObj(m_scheme);
    m_scheme = nullptr;
}

Rig::~Rig() {
    Destroy();
    os::LmRunStaticFini();
    LM_Phapi::LoadInit();
    // The host was built on the board, so it goes first.
    m_host.reset();
    m_board.reset();
}

BadBlockMgr::BB_SCHEME_PARAMS Rig::Params() {
    return BadBlockMgr::BB_SCHEME_PARAMS{m_geo.devBlocks, m_geo.imgBlocks, m_geo.pagesPerBlock, m_geo.badMax,
                                         m_geo.mainWords, m_geo.spareWords, m_host.get(), m_geo.width,
                                         0, 0, 0, 0, 0};
}

void Rig::Apply(const Settings& s) {
    for (const auto& kv : s) m_host->SetValue(kv.first, kv.second);
}

// DUT d sits in socket 4 - d: mask 0x5 (DUTs 0 and 2) populates sockets 4 and 2 and empties 3 and
// 1.
void Rig::SetActive(uint16_t dutMask) {
    for (int d = 0; d < 4; ++d) m_host->SetSocketPopulated(4 - d, (dutMask & (1u << d)) != 0);
}

void Rig::SetImage(long blocks) {
    m_host->SetImage(MakeImage(m_geo, blocks < 0 ? m_geo.imgBlocks : static_cast<uint32_t>(blocks)));
}

BadBlockMgr* Rig::Build(unsigned long id) {
    m_host->SetValue("Bad block handling type", id);
    // The qualified call bypasses RigHost's override, which keeps this setup out of flagCalls.
    for (uint32_t b = 0; b < m_geo.imgBlocks; ++b) m_host->host::RefHost::BlockFlagSet(1, b, 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    // Stored before Initialize runs, so if a later step throws, the destructor still releases the
    // scheme.
    m_scheme = BadBlockMgr::Construct(&p, nullptr);
    if (m_scheme == nullptr) return nullptr;
    m_markOffset = m_scheme->GetBadBlockMarkOffset();
    m_scheme->Initialize();
    m_scheme->NewImageDataNotify();
    return m_scheme;
}

// Needs a successful Build. The per-DUT sets become one mask per block: block 5 bad on DUTs 0 and
// 2 gives mask 5, block 7 bad on DUT 2 gives mask 4. The map's key order supplies the ascending
// reports.
bool Rig::PowerUp(const BadMap& bad) {
    std::map<uint32_t, unsigned short> masks;
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : bad[d]) masks[b] = static_cast<unsigned short>(masks[b] | (1u << d));
    std::vector<unsigned char> info(m_geo.devBlocks, 0);
    m_scheme->NewDevicesNotify();
    for (const auto& kv : masks) {
        m_scheme->ReportBadBlock(kv.second, kv.first);
        // A block number past the device is still reported above, but has no byte in this table.
        if (kv.first < info.size()) info[kv.first] = static_cast<unsigned char>(kv.second);
    }
    m_scheme->ReportBackBadBlock(info.data());
    m_scheme->PostBadBlockInfo();
    const std::size_t before = m_host->EventLog().size();
    const bool stop = m_scheme->BadBlocksReadNotify();
    m_notifyLog.assign(m_host->EventLog().begin() + static_cast<std::ptrdiff_t>(before), m_host->EventLog().end());
    return stop;
}

std::array<unsigned long, 4> Rig::Translate(unsigned long logical) {
    std::array<unsigned long, 4> phys{};
    m_scheme->BlockNumTranslate(logical, phys.data());
    return phys;
}

std::array<DeviceImage, 4> Rig::Receive() {
    std::array<DeviceImage, 4> out;
    const std::vector<uint8_t>& img = m_host->Image();
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    // Points at the last byte, not one past it, so an image must be set beforehand.
    info.end_data_p = info.beg_data_p + img.size() - 1;
    info.first_block = 0;
    info.num_blocks = m_geo.imgBlocks;
    const uint32_t pb = m_geo.PageBytes();
    const uint16_t active = ActiveDUTMaskGet();
    const unsigned long blocks = std::min<unsigned long>(m_scheme->NumBlocksProgGet(), m_geo.imgBlocks);
    for (unsigned long b = 0; b < blocks; ++b) {
        if (m_host->BlockFlags(1).count(static_cast<uint32_t>(b)) == 0 || !m_host->BlockSelectedGet(1, b)) continue;
        std::array<unsigned long, 4> phys = Translate(b);
        for (uint32_t p = 0; p < m_geo.pagesPerBlock; ++p) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            unsigned char* data[4] = {nullptr, nullptr, nullptr, nullptr};
            m_scheme->PageDataGet(b, p, mode, data, info);
            for (int d = 0; d < 4; ++d) {
                if ((active & (1u << d)) == 0) continue;
                // In common mode one pointer serves every socket; otherwise each DUT has its own.
                unsigned char* src = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[d];
                if (src == nullptr || phys[d] == 0xFFFFFFFFul) continue;
                PageOut po;
                // A pointer to a page start inside the image is kept as an index: with 2112-byte
                // pages, offset 6336 is page 3. Other data is copied, so the result does not
                // depend on the scheme's buffer.
                const std::ptrdiff_t off = src - img.data();
                if (off >= 0 && static_cast<std::size_t>(off) < img.size() && off % pb == 0)
                    po.imagePage = off / pb;
                else
                    po.bytes.assign(src, src + pb);
                out[d][static_cast<uint32_t>(phys[d])][p] = std::move(po);
            }
        }
    }
    return out;
}

// With two pages per block, physical block 5 holding image pages 6 and 7 gives 5 -> 3, while 7 and
// 6 would fail. The first page that passes fixes the image block for the rest; a block with no
// passing page is left out.
std::map<uint32_t, uint32_t> Rig::BlockLayout(const DeviceImage& dev, uint32_t pagesPerBlock) {
    std::map<uint32_t, uint32_t> layout;
    for (const auto& blk : dev) {
        int64_t imageBlock = -1;
        for (const auto& pg : blk.second) {
            const PageOut& po = pg.second;
            if (po.imagePage < 0 || po.imagePage % pagesPerBlock != pg.first ||
                (imageBlock >= 0 && po.imagePage / pagesPerBlock != imageBlock)) {
                ADD_FAILURE() << "physical block " << blk.first << " page " << pg.first << " holds image page "
                              << po.imagePage;
                continue;
            }
            imageBlock = po.imagePage / pagesPerBlock;
        }
        if (imageBlock >= 0) layout[blk.first] = static_cast<uint32_t>(imageBlock);
    }
    return layout;
}

std::string Rig::Console() { return os::ConsoleTake(); }

}  // namespace bbmtest
