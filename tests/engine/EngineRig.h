// A bench for the NAND engine: the simulated board with its socket FPGA and four NAND
// devices, the reference host, and the module loaded and connected through the host's
// protocol. Tests drive the engine's operations and then look at what each device holds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/NandDevice.h"
#include "board/SocketFpga.h"
#include "host/RefHost.h"
#include "host/Session.h"
#include "nand/stdnand.h"

namespace enginetest {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

// Factory bad blocks per DUT index (0 to 3; DUT d is socket 4 - d).
using BadMap = std::array<std::set<uint32_t>, 4>;

// The reference host, counting the OTP set-up calls (the device has no OTP area).
class TestHost : public host::RefHost {
public:
    using host::RefHost::RefHost;
    void OTPDelaySet(uint32_t) override { ++otpCalls; }
    void OTPModeSet(int) override { ++otpCalls; }
    int otpCalls = 0;
};

struct RigOptions {
    uint16_t fpgaVersion = 0x0100;  // standard FPGA: the CPU path
    uint8_t fpgaRevision = 0;
    BadMap bad;
};

class Rig {
public:
    explicit Rig(const RigOptions& o = RigOptions{});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Loads the module and connects the host; the engine then exists, not yet initialised.
    void Connect();
    // Connect, Initialize and PowerUp.
    void Start();
    StdNand& Alg() { return *m_alg_p; }
    FlashAlg* Flash() { return m_session_p->Alg(); }
    TestHost& Host() { return m_host; }
    board::Board& Board() { return m_board; }
    board::SocketFpga& Fpga() { return *m_fpga_p; }
    board::NandDevice& Dev(int dut) { return *m_dev[static_cast<std::size_t>(dut)]; }

    // An image of `blocks` blocks; page n carries n in its first four bytes and a pattern
    // after it; every spare byte but the last few is 0xFF, so no page carries a bad mark.
    static std::vector<uint8_t> MakeImage(uint32_t blocks);
    // The descriptor of the whole image for a paged operation on `first` .. first+count-1.
    ImagePageInfo Info(uint32_t first, uint32_t count);

    // Calls `op` and returns the error the host raised (code 0 when none was).
    static host::HostError Raised(const std::function<void()>& op);

private:
    board::Board m_board;
    std::unique_ptr<board::SocketFpga> m_fpga_p;
    board::PagePool m_pool;
    std::array<std::unique_ptr<board::NandDevice>, 4> m_dev;
    TestHost m_host{m_board};
    std::unique_ptr<host::ModuleSession> m_session_p;
    StdNand* m_alg_p = nullptr;
};

// No program or erase reached a block of any DUT while it was bad.
inline void ExpectNoBadBlockWrites(Rig& rig) {
    for (int d = 0; d < 4; ++d) {
        const board::NandCounters& c = rig.Dev(d).Counters();
        EXPECT_EQ(c.badBlockPrograms, 0u) << "DUT " << d << " programs of bad blocks";
        EXPECT_EQ(c.badBlockErases, 0u) << "DUT " << d << " erases of bad blocks";
    }
}

}  // namespace enginetest
