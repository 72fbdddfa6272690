/*
 * Drives a load module through its signals as a host does: connect, use the algorithm, destroy,
 * unload. A test picks the algorithm factory first and then creates the session, whose module
 * calls that factory when it receives the host pointer on signal 3. Signal 4 asks for destruction.
 * The cases cover signals out of order, a factory that yields nothing, an error during the
 * handover and a module too busy to answer. Static counters, the console and the count of live
 * signals show what was left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "board/Board.h"
#include "frame/LmAlgInit.h"
#include "host/RefHost.h"
#include "host/Session.h"
#include "os/OsSim.h"
#include "platform/LM_Phapi.h"
#include "tests/frame/TestAlgorithms.h"

namespace {

class Session : public ::testing::Test {
protected:
    void Use(LmAlgFactory f) { LmAlgFactorySet(f); }
    void SetUp() override {
        BareAlg::s_destroyed = 0;
        os::ConsoleTake();
    }
    // The factory is global, so it is cleared to keep one test's choice from reaching the next.
    void TearDown() override { LmAlgFactorySet(nullptr); }

    board::Board m_board;
    host::RefHost m_host{m_board};
};

// Calls `op` and returns the error it raised at the host.
host::HostError RaisedBy(const std::function<void()>& op) {
    try {
        op();
    } catch (const host::HostError& e) {
        return e;
    }
    // Reached only when nothing was raised. The error returned then has code 0, so the caller's
    // comparison with 33 fails as well and names the operation.
    ADD_FAILURE() << "no error raised";
    return host::HostError(0, 0, "", nullptr);
}

TEST_F(Session, HandshakeGivesTheAlgorithmWhoseDefaultsReportError33) {
    Use(BareAlg::InBuffer);
    host::ModuleSession s;
    VKAlgorithm* alg = s.Connect(&m_host);
    ASSERT_NE(alg, nullptr);
    // The order matters: the object is built first, then the host pointer is stored, and only then
    // is the algorithm sent back.
    EXPECT_EQ(os::ConsoleTake(),
              "VKAlgorithm Constructed\nLmAlgInit():  Received ptr to ProgAPI\nLmAlgInit():  Sent ptr to VKAlgorithm.\n");
    EXPECT_TRUE(LM_Phapi::m_initialized);  // a FlashProgAPI host is registered at signal 3
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);

    FlashAlg* f = s.Alg();
    // The overloads that take an image descriptor are called through the paging base, which is
    // reached by way of FlashAlg64.
    auto* paging = static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(f));
    ImagePageInfo info{};
    // The error reports the source file of the default that raised it. Program, Verify and Read
    // without arguments come from the first file, the other operations from the second.
    const char* fa = "SW/SRC/include/FlashAlg";
    const char* fa64 = "SW/SRC/include/FlashAlg64";
    struct Op {
        const char* name;
        std::function<void()> call;
        const char* file;
    };
    const Op ops[] = {
        {"PowerUp", [&] { f->PowerUp(); }, fa64},
        {"PowerDown", [&] { f->PowerDown(); }, fa64},
        {"IDCheck", [&] { f->IDCheck(); }, fa64},
        {"BlankCheck", [&] { f->BlankCheck(); }, fa64},
        {"Erase", [&] { f->Erase(); }, fa64},
        {"Program", [&] { f->Program(); }, fa},
        {"Protect", [&] { f->Protect(); }, fa64},
        {"Verify", [&] { f->Verify(); }, fa},
        {"Read", [&] { f->Read(); }, fa},
        {"Function1", [&] { f->Function1(nullptr, 0); }, fa64},
        {"Function2", [&] { f->Function2(nullptr, 0); }, fa64},
        {"Function3", [&] { f->Function3(nullptr, 0); }, fa64},
        {"Op1", [&] { f->Op1(nullptr, 0); }, fa64},
        {"Op2", [&] { f->Op2(nullptr, 0); }, fa64},
        {"Op3", [&] { f->Op3(nullptr, 0); }, fa64},
        {"EraseBlock", [&] { f->EraseBlock(1); }, fa64},
        {"ProgramBlock", [&] { f->ProgramBlock(1); }, fa64},
        {"ProtectBlock", [&] { f->ProtectBlock(1); }, fa64},
        {"Program(info)", [&] { paging->Program(info); }, fa64},
        {"Verify(info)", [&] { paging->Verify(info); }, fa64},
        {"VerifySecProt", [&] { paging->VerifySecProt(); }, fa64},
        {"Read(info)", [&] { paging->Read(info); }, fa64},
        {"ReadSecProt", [&] { static_cast<FlashAlg64*>(f)->ReadSecProt(); }, fa64},
    };
    // Every default must report a line of its own, so that a host can tell from the error which
    // operation was missing. A repeated line makes insert return false.
    std::set<uint16_t> lines;
    for (const Op& op : ops) {
        host::HostError e = RaisedBy(op.call);
        EXPECT_EQ(e.code, 33u) << op.name;
        EXPECT_EQ(e.file, op.file) << op.name;
        EXPECT_FALSE(e.hasText) << op.name;
        EXPECT_TRUE(lines.insert(e.line).second) << op.name << " shares its line";
    }
    // This default raises nothing and answers zero.
    EXPECT_EQ(f->GetNumSectors(), 0);

    // The object was built inside the platform's aligned buffer, so its destructor is run by hand
    // and the buffer is then freed, which takes the live count from 1 to 0.
    s.Destroy();
    EXPECT_EQ(BareAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
    EXPECT_EQ(os::ConsoleTake(), "VKAlg Destruct: manual delete from LM_Phapi buffer\n");
}

TEST_F(Session, DestroyBeforeHandoverWaitsAndSecondHandoverIsIgnored) {
    Use(BareAlg::InBuffer);
    host::ModuleSession s;
    s.Send(LM_SIG_DESTROY);  // waits: the first receive selects signal 3 alone
    // Starts true, so the false below must have been written by Await.
    bool answered = true;
    s.Await(LM_SIG_DESTROY, &answered);
    EXPECT_FALSE(answered);
    EXPECT_EQ(BareAlg::s_destroyed, 0);

    s.Send(LM_SIG_PROGAPI, &m_host);
    // Once signal 3 has been answered, the module accepts signal 4 too, and the one queued earlier
    // is served without being sent again.
    void* alg = s.Await(LM_SIG_PROGAPI, &answered);
    EXPECT_TRUE(answered);
    EXPECT_NE(alg, nullptr);
    s.Await(LM_SIG_DESTROY, &answered);  // now served
    EXPECT_TRUE(answered);
    EXPECT_EQ(BareAlg::s_destroyed, 1);

    os::ConsoleTake();
    // After the handover a second host pointer is treated like the undefined signal 77: one
    // console line each and no answer.
    s.Send(LM_SIG_PROGAPI, &m_host);
    s.Await(LM_SIG_PROGAPI, &answered);
    EXPECT_FALSE(answered);
    s.Send(77);
    s.Await(77, &answered);
    EXPECT_FALSE(answered);
    EXPECT_EQ(os::ConsoleTake(), "LmAlgInit(): Received unknown signal\nLmAlgInit(): Received unknown signal\n");

    s.Destroy();  // twice: acknowledged, nothing more destroyed
    EXPECT_EQ(BareAlg::s_destroyed, 1);
}

TEST_F(Session, FailedFactoryLeavesSignal3UnansweredAndStillAcknowledges4) {
    Use(BareAlg::None);
    host::ModuleSession s;
    // The factory returns null, so signal 3 gets no reply and the host has to give up with its own
    // error instead of receiving a null algorithm.
    EXPECT_THROW(s.Connect(&m_host), host::SessionError);
    EXPECT_NE(os::ConsoleTake().find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
    EXPECT_NO_THROW(s.Destroy());
    EXPECT_EQ(BareAlg::s_destroyed, 0);
}

TEST_F(Session, ErrorDuringHandoverEndsTheModulesProcessNotTheTest) {
    board::Board* keep = &m_board;
    (void)keep;
    Use(BareAlg::InBuffer);
    // Detection finds no FPGA window: the platform's error unwinds the module's process.
    m_board.SetBR(3, 0xFB000001);
    host::ModuleSession s;
    try {
        s.Connect(&m_host);
        FAIL() << "connected";
    } catch (const host::SessionError& e) {
        EXPECT_NE(std::string(e.what()).find("ended on an error"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("unable to determine Controller Board type"), std::string::npos);
    }
    // The host has recorded the platform's error even though Connect reported a session error.
    ASSERT_EQ(m_host.Errors().size(), 1u);
    EXPECT_EQ(m_host.Errors()[0].code, 37u);
    // The process has ended, so nobody is left to acknowledge the destroy signal.
    EXPECT_THROW(s.Destroy(), host::SessionError);
}

TEST_F(Session, WholeCycleTwiceStartsFromAFreshPlatformEachTime) {
    Use(BareAlg::InBuffer);
    for (int round = 0; round < 2; ++round) {
        // A host left registered by the last round would show as initialised before signal 3.
        LM_Phapi::m_initialized = true;
        host::ModuleSession s;
        // Creating the session resets the platform, which clears the flag set by hand just above.
        EXPECT_FALSE(LM_Phapi::m_initialized);
        EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
        VKAlgorithm* alg = s.Connect(&m_host);
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);  // the factory's object only
        alg->Initialize();
        // Word 7 holds the second auxiliary address, which shows that Initialize reached this
        // round's host.
        EXPECT_EQ(alg->HostWordGet(7), m_host.Aux2AddrGet());
        s.Destroy();
        s.Unload();
    }
    EXPECT_EQ(BareAlg::s_destroyed, 2);
    // Two full rounds must leave no signal allocated.
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

// A factory that keeps the module's process busy, outside any call of the OS, until released.
std::atomic<bool> gBusy{false};
// Spins without entering the OS, so the module cannot take a signal meanwhile. The flag is atomic
// because the test clears it while the module's process is reading it, and a test that sets it has
// to clear it again or the loop never ends.
VKAlgorithm* BusyThenInBuffer() {
    while (gBusy.load()) std::this_thread::yield();
    return BareAlg::InBuffer();
}

TEST_F(Session, ABusyModuleIsNamedBusyAndItsLateAnswerIsNotTheNextSessions) {
    gBusy = true;
    Use(BusyThenInBuffer);
    {
        // Gives the session a 50 ms limit, so Connect fails quickly while the factory is still
        // spinning.
        host::ModuleSession s(50);
        try {
            s.Connect(&m_host);
            FAIL() << "connected";
        } catch (const host::SessionError& e) {
            EXPECT_NE(std::string(e.what()).find("busy and has not come back to answer signal 3"), std::string::npos)
                << e.what();
        }
        // The host has given up; the module answers late.
        gBusy = false;
        // Lets the module finish its late answer before the unload, so the check below really
        // covers a signal that nobody received.
        ASSERT_TRUE(os::wait_idle(s.Module().workPid, 5000));
        s.Unload();
    }
    EXPECT_EQ(os::LiveSignalCount(), 0);  // the late answer went with its session
    // A module that cannot answer: the previous module's answer must not stand in for it.
    Use(BareAlg::None);
    host::ModuleSession next(200);
    // Were the earlier answer still queued, Connect would take it and succeed with a pointer into
    // a module that is gone.
    EXPECT_THROW(next.Connect(&m_host), host::SessionError);
    EXPECT_EQ(next.Alg(), nullptr);
}

TEST_F(Session, UnloadingAModuleBusyInALoopIsBoundedAndNamesWhatItWasDoing) {
    gBusy = true;
    Use(BusyThenInBuffer);
    host::ModuleSession s(50);
    EXPECT_THROW(s.Connect(&m_host), host::SessionError);
    // A steady clock does not jump when the system time is changed, so the elapsed time is
    // reliable.
    auto start = std::chrono::steady_clock::now();
    try {
        s.Unload();
        ADD_FAILURE() << "unloaded a module still running";
    } catch (const host::SessionError& e) {
        // The message has to give both the limit that ran out and what the module was last known
        // to be doing.
        EXPECT_NE(std::string(e.what()).find("unload: the module's process did not end within 50 ms"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("busy and has not come back to answer signal 3"), std::string::npos)
            << e.what();
    }
    // The bound is a hundred times the 50 ms limit, so a slow machine passes while an endless wait
    // does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Once the module comes back to the OS, a second unload finishes the job.
    gBusy = false;
    // The failed unload must leave the session intact enough to be repeated; the second call ends
    // the process and frees its signals.
    EXPECT_NO_THROW(s.Unload());
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

}  // namespace
