/*
 * Exercises the reference host on its own against a simulated board, with no job and no scheme
 * running. Each test gets a fresh board and host, calls the host operations directly, and checks
 * both the answers and what the host recorded. Socket changes are also read back from the board's
 * register, so the host's view and the board's are compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/Board.h"
#include "board/FpgaMap.h"
#include "host/RefHost.h"

namespace {

class Host : public ::testing::Test {
protected:
    // Reads the socket control register and keeps its top four bits. Socket s is bit 4 - s, so 0xE
    // means socket 4 is off and 0xA means sockets 4 and 2 are off.
    uint16_t ActiveDuts() {
        return static_cast<uint16_t>(m_board.Access(m_host.ResourceAddrGet(6), 2, false, 0) >> 12);
    }
    // Must stay declared before m_host, which is constructed from it: members are initialized in
    // declaration order.
    board::Board m_board{board::BoardVariant::Type2};
    host::RefHost m_host{m_board};
};

TEST_F(Host, SettingsByExactLabelAndAbsentMeansUntouched) {
    m_host.SetValue("Spare area", 1);
    m_host.SetString("Name", "abc");
    // A marker value: a failed lookup must leave it as it is.
    unsigned long v = 77;
    EXPECT_FALSE(m_host.SFValueGet("spare area", &v));
    EXPECT_EQ(v, 77u);
    EXPECT_TRUE(m_host.SFValueGet("Spare area", &v));
    EXPECT_EQ(v, 1u);
    char* text = nullptr;
    // Values and strings are looked up apart, so a label set as a value is not found as a string.
    EXPECT_FALSE(m_host.SFStringGet("Spare area", &text));
    ASSERT_TRUE(m_host.SFStringGet("Name", &text));
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(m_host.LiveAllocs(), 1u);  // the caller's to free
    m_host.MemFree(text);
    m_host.Unset("Spare area");
    EXPECT_FALSE(m_host.SFValueGet("Spare area", &v));
}

TEST_F(Host, MemoryFailureSwitchAndBadFrees) {
    // The zero-byte request counts as one of the two that succeed, so the third returns null.
    m_host.FailAllocAfter(2);
    void* a = m_host.MemAlloc(10);
    void* b = m_host.MemAlloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(m_host.MemAlloc(10), nullptr);
    m_host.MemFree(a);
    // The second free of a and the free of a stack address are only counted, giving 2 bad frees; b
    // is the one block still live.
    m_host.MemFree(a);
    int local = 0;
    m_host.MemFree(&local);
    EXPECT_EQ(m_host.BadFrees(), 2);
    EXPECT_EQ(m_host.LiveAllocs(), 1u);
    m_host.MemFree(b);
}

TEST_F(Host, ImageBytesAreCopiedUpToTheImagesEnd) {
    std::vector<uint8_t> img(100);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i);
    m_host.SetImage(img);
    unsigned char buf[20];
    unsigned char* p = buf;
    EXPECT_EQ(m_host.ImageBufGet(10, &p, 20), 20u);
    EXPECT_EQ(buf[0], 10);
    // Only bytes 90 to 99 remain, so 10 of the 20 are copied and the last lands in buf[9].
    EXPECT_EQ(m_host.ImageBufGet(90, &p, 20), 10u);
    EXPECT_EQ(buf[9], 99);
    EXPECT_EQ(m_host.ImageBufGet(100, &p, 1), 0u);
    // hi starts at 1 so the check sees that the seek really writes 0 there.
    uint32_t lo = 0, hi = 1, left = 0;
    EXPECT_EQ(m_host.MassStorageSeek(1, &lo, &hi, &left), 0);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(left, 100u);
    EXPECT_EQ(m_host.MassStorageSeek(3, &lo, &hi, &left), 0);
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(m_host.MassStorageSeek(4, &lo, &hi, &left), -1);
    // Held from image offset 1000 on: ImageBufGet takes the image's own offsets.
    m_host.SetImageOffset(1000);
    // A read that begins before the held part gives nothing, even though 990 + 20 reaches past
    // 1000.
    EXPECT_EQ(m_host.ImageBufGet(990, &p, 20), 0u);
    // Offset 1010 is byte 1010 - 1000 = 10 of the held data.
    EXPECT_EQ(m_host.ImageBufGet(1010, &p, 20), 20u);
    EXPECT_EQ(buf[0], 10);
}

TEST_F(Host, ErrorOperationRaisesAndRecords) {
    try {
        m_host.ExceptionThrow(553, 12, "BBMgr_Skip", "Missing parameter: X");
        FAIL();
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 12);
        EXPECT_EQ(e.file, "BBMgr_Skip");
        EXPECT_EQ(e.text, "Missing parameter: X");
        EXPECT_STREQ(e.what(), "error 553 at BBMgr_Skip line 12: Missing parameter: X");
    }
    EXPECT_EQ(m_host.Errors().size(), 1u);
}

TEST_F(Host, FailureReportsFollowThePolicyAndSocketsGoOffAndOn) {
    // Refuses to go on only for DUT mask 0x2; both reports are recorded whatever the answer.
    m_host.failPolicy = [](const host::FailReport& r) { return r.socketMask != 0x2; };
    EXPECT_TRUE(m_host.SocketFailReport(AlgorithmTypes::DEV_OP_PROGRAM, 0x1, 0x5003, 0));
    EXPECT_FALSE(m_host.SocketFailReport(AlgorithmTypes::READ, 0x2, 0, 1));
    ASSERT_EQ(m_host.FailReports().size(), 2u);
    EXPECT_EQ(m_host.FailReports()[0].address, 0x5003u);

    // Going on without DUT 1 (socket 4) drops it from the gang.
    EXPECT_EQ(m_host.SocketActiveGet(4), 0);
    EXPECT_EQ(m_host.DroppedDutMask(), 0x1);
    EXPECT_EQ(ActiveDuts(), 0xE);
    m_host.SetSocketPopulated(2, false);
    EXPECT_EQ(m_host.SocketActiveGet(2), 0);
    EXPECT_EQ(ActiveDuts(), 0xA);
    EXPECT_EQ(m_host.SocketActiveGet(1), 1);
    // The first argument is the state and the second the socket: state 4 takes socket 1 out,
    // clearing bit 3 (0xA to 0x2), and state 1 brings it back.
    m_host.SocketStateSet(4, 1);
    EXPECT_EQ(m_host.SocketActiveGet(1), 0);
    EXPECT_EQ(ActiveDuts(), 0x2);
    m_host.SocketStateSet(1, 1);
    EXPECT_EQ(m_host.SocketActiveGet(1), 1);
    // Socket numbers outside 1 to 4 answer inactive.
    EXPECT_EQ(m_host.SocketActiveGet(0), 0);
    EXPECT_EQ(m_host.SocketActiveGet(5), 0);
}

TEST_F(Host, AbortAfterNPollsAndResourceAddressesFromTheBoard) {
    m_host.AbortAfterPolls(2);
    EXPECT_EQ(m_host.SysEvtChk(), 0);
    EXPECT_EQ(m_host.SysEvtChk(), 0);
    EXPECT_EQ(m_host.SysEvtChk(), 1);
    EXPECT_EQ(m_host.ResourceAddrGet(6), board::kFpgaBase + board::fpga::SOCKET_CTRL);
    EXPECT_EQ(m_host.ResourceAddrGet(4) & 0xFFFF0000u, board::kFpgaBase);
    EXPECT_EQ(m_host.ResourceAddrGet(99), 0u);
    m_host.BlockFlagSet(1, 7, 1);
    m_host.BlockFlagSet(1, 8, 1);
    // Clearing 7 again before the commit leaves only 8 in the committed set.
    m_host.BlockFlagSet(1, 7, 0);
    m_host.BlockFlagsCommit();
    EXPECT_EQ(m_host.BlockFlags(1), std::set<uint32_t>{8});
    m_host.DeselectBlock(3);
    EXPECT_FALSE(m_host.BlockSelectedGet(1, 3));
    EXPECT_TRUE(m_host.BlockSelectedGet(1, 4));
    void* work = nullptr;
    m_host.WorkBufSet(&work);
    EXPECT_NE(work, nullptr);
}

TEST_F(Host, ASchemeTakingABlockOutOfTheProgramListDeselectsIt) {
    m_host.SelectBlockRange(2, 9);
    m_host.UseBlockLists(4096);
    // Selection follows the flag at once, with no commit in between.
    m_host.BlockFlagSet(1, 5, 0);  // out of the program list only
    EXPECT_FALSE(m_host.BlockSelectedGet(1, 5));
    EXPECT_TRUE(m_host.BlockSelectedGet(0, 5));
    EXPECT_TRUE(m_host.BlockSelectedGet(1, 6));
    EXPECT_FALSE(m_host.BlockSelectedGet(1, 10));  // outside the range, whatever the lists say
    m_host.BlockFlagSet(1, 10, 1);
    EXPECT_FALSE(m_host.BlockSelectedGet(1, 10));
    m_host.BlockFlagSet(1, 5, 1);
    EXPECT_TRUE(m_host.BlockSelectedGet(1, 5));
}

}  // namespace
