/*
 * Sets up one simulated four-socket board for a test and takes it down again with leak checks. The
 * constructor fits the FPGA and devices and switches the sockets on; Connect or Start then loads
 * the module, and the engine pointer is usable only after that. When a session was opened,
 * destruction runs its destroy step first and counts buffers and host allocations afterwards, so a
 * leak fails the test that caused it.
 */
#include "tests/engine/EngineRig.h"

#include <gtest/gtest.h>

#include "platform/LM_Phapi.h"

namespace enginetest {

Rig::Rig(const RigOptions& o) {
    m_fpga_p = std::make_unique<board::SocketFpga>(m_board, o.fpgaVersion, o.fpgaRevision);
    for (int d = 0; d < 4; ++d) {
        m_dev[static_cast<std::size_t>(d)] = std::make_unique<board::NandDevice>(&m_pool);
        for (uint32_t b : o.bad[static_cast<std::size_t>(d)]) m_dev[static_cast<std::size_t>(d)]->SetFactoryBad(b);
        m_fpga_p->Insert(d, m_dev[static_cast<std::size_t>(d)].get());
    }
    // The host set its socket mask before this FPGA was fitted: set it again.
    for (int s = 1; s <= 4; ++s) m_host.SetSocketPopulated(s, true);
}

Rig::~Rig() {
    if (m_session_p) {
        try {
            // A destructor must not let an exception out, so a failing destroy step becomes a test
            // failure and the session is still released below.
            m_session_p->Destroy();
            EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "destroy: " << e.what();
        }
        m_session_p.reset();
        // Whatever the test did, the engine gave back the host's memory and its buffer blocks.
        EXPECT_EQ(m_host.LiveAllocs(), 0u);
        EXPECT_EQ(m_host.BadFrees(), 0);
    }
}

void Rig::Connect() {
    m_session_p = std::make_unique<host::ModuleSession>();
    VKAlgorithm* a = m_session_p->Connect(&m_host);
    ASSERT_NE(a, nullptr);
    // static_cast checks nothing at run time, so the module must really have built a StdNand;
    // going down one base at a time lets each step adjust the pointer.
    m_alg_p = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(a)));
}

void Rig::Start() {
    Connect();
    Flash()->Initialize();
    Flash()->PowerUp();
}

std::vector<uint8_t> Rig::MakeImage(uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<std::size_t>(blocks) * kBlockBytes, 0xFF);
    for (uint32_t n = 0; n < blocks * kPages; ++n) {
        uint8_t* p = img.data() + static_cast<std::size_t>(n) * kPageBytes;
        p[0] = static_cast<uint8_t>(n);
        p[1] = static_cast<uint8_t>(n >> 8);
        p[2] = static_cast<uint8_t>(n >> 16);
        p[3] = static_cast<uint8_t>(n >> 24);
        // Page 1 starts its pattern with 4 * 7 + 1 * 13 = 41, while page 0 starts with 28, so
        // swapped neighbours differ beyond the page number too.
        for (uint32_t i = 4; i < 2048; ++i) p[i] = static_cast<uint8_t>((i * 7 + n * 13) & 0xFF);
        // A few spare bytes of data too, away from the mark position.
        for (uint32_t i = 2048 + 8; i < 2048 + 16; ++i) p[i] = static_cast<uint8_t>(n + i);
    }
    return img;
}

ImagePageInfo Rig::Info(uint32_t first, uint32_t count) {
    const auto& img = m_host.Image();
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    // The end pointer is inclusive, so the host must already hold a non-empty image.
    info.end_data_p = const_cast<unsigned char*>(img.data()) + img.size() - 1;
    info.offset_lo = 0;
    info.first_block = first;
    info.num_blocks = count;
    info.kind = IMAGE_KIND_PSEUDO;
    return info;
}

host::HostError Rig::Raised(const std::function<void()>& op) {
    try {
        op();
    } catch (const host::HostError& e) {
        return e;
    }
    // Only HostError is caught above; other exceptions reach the test.
    return host::HostError(0, 0, "", nullptr);
}

}  // namespace enginetest
