/*
 * Tests the platform's block allocator, which works as a stack on one fixed buffer, and the list
 * that records allocations by pointer. Each allocator test starts from a fresh load with a
 * reference host registered, and refusals arrive as HostError exceptions. The record list is
 * emptied by running the static teardown and start-up steps.
 */
#include <gtest/gtest.h>

#include <memory>

#include "board/Board.h"
#include "host/RefHost.h"
#include "os/OsSim.h"
#include "os/lm_init.h"
#include "platform/LM_Phapi.h"

namespace {

constexpr std::size_t kBuffer = 14336;

class Lifo : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LoadInit();
        LM_Phapi::LMRegisterAPI(&m_host);
    }
    // Runs before the members are destroyed, so the platform lets go of m_host while it still
    // exists.
    void TearDown() override { LM_Phapi::LoadInit(); }
    uintptr_t Addr(void* p) { return reinterpret_cast<uintptr_t>(p); }

    // Declared ahead of m_host, which is built on a reference to it and must be destroyed first.
    board::Board m_board;
    host::RefHost m_host{m_board};
};

TEST_F(Lifo, BlocksAreFourByteAlignedAndPoppedFromTheTop) {
    // Sizes round up to multiples of 4, so the requests 5, 3, 0, 1 land at offsets 0, 8, 12 and 16
    // from a.
    void* a = LM_Phapi::AlignedBufGet(5);
    void* b = LM_Phapi::AlignedBufGet(3);
    void* z = LM_Phapi::AlignedBufGet(0);
    void* after = LM_Phapi::AlignedBufGet(1);
    EXPECT_EQ(Addr(a) % 4, 0u);
    EXPECT_EQ(Addr(b) - Addr(a), 8u);
    EXPECT_EQ(Addr(z) - Addr(b), 4u);
    EXPECT_EQ(Addr(after) - Addr(z), 4u);  // a zero request still takes 4 bytes
    LM_Phapi::AlignedBufFree(a);           // whatever pointer: the top block goes
    LM_Phapi::AlignedBufFree(nullptr);
    // The two frees removed after and then z, so the top is back at offset 12.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(7), z);
    while (LM_Phapi::AlignedBufLiveCount() > 0) LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);  // with nothing live: nothing happens
    EXPECT_EQ(LM_Phapi::AlignedBufGet(1), a);
}

TEST_F(Lifo, ExactFitSucceedsAndOneMoreByteIsError31) {
    // The buffer starts aligned, so the whole of it is one exact fit.
    const std::size_t rest = kBuffer;
    try {
        LM_Phapi::AlignedBufGet(static_cast<unsigned>(rest + 1));
        FAIL() << "oversized request accepted";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 31u);
        EXPECT_EQ(e.text, "unable to alloc 14337 bytes");
    }
    // The refused request must have taken nothing, or the whole buffer would no longer fit.
    EXPECT_NE(LM_Phapi::AlignedBufGet(static_cast<unsigned>(rest)), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
}

TEST_F(Lifo, AFourteenthLiveBlockIsRefused) {
    // Thirteen blocks use only 52 of the 14336 bytes, so the next refusal comes from the block
    // count and not from lack of space.
    for (int i = 0; i < 13; ++i) LM_Phapi::AlignedBufGet(4);
    try {
        LM_Phapi::AlignedBufGet(4);
        FAIL() << "fourteenth block handed out";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 31u);
        EXPECT_EQ(e.text, "too many elements allocated");
        EXPECT_EQ(e.file, "LM_Phapi");
    }
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 13u);
}

TEST(MallocInfo, RecordsAreKeptInOrderAndRemovedByPointer) {
    // Clears records that earlier code may have left; the same pair at the end must bring the
    // count back to zero.
    os::LmRunStaticFini();
    os::LmRunStaticInit();
    int x = 0, y = 0, z = 0;
    AddMallocInfo(&x, 10, "a.cpp");
    // The temporary string is gone by the time of the dump, so the record needs its own copy of
    // the name.
    AddMallocInfo(&y, 20, std::string(150, 'f').c_str());  // names are cut at 100 characters
    AddMallocInfo(&z, 30, "c.cpp");
    RemoveMallocInfo(&y);
    // Removing a pointer that is no longer listed changes nothing, and the count below stays at 2.
    RemoveMallocInfo(&y);
    EXPECT_EQ(MallocInfoCount(), 2);
    os::ConsoleTake();
    DumpMallocInfo();
    std::string text = os::ConsoleTake();
    EXPECT_EQ(text.rfind("DumpMallocInfo:\n", 0), 0u);
    EXPECT_NE(text.find("a.cpp line 10\n"), std::string::npos);
    EXPECT_LT(text.find("a.cpp line 10"), text.find("c.cpp line 30"));
    AddMallocInfo(&y, 20, std::string(150, 'f').c_str());
    DumpMallocInfo();
    text = os::ConsoleTake();
    // The leading comma and the trailing text pin the name to exactly 100 characters; 101 would
    // not match.
    EXPECT_NE(text.find(", " + std::string(100, 'f') + " line 20\n"), std::string::npos);
    os::LmRunStaticFini();
    os::LmRunStaticInit();
    EXPECT_EQ(MallocInfoCount(), 0);
}

}  // namespace
