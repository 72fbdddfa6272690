/*
 * Exercises the simulated OS the way a process uses it: signals, process life cycle, time,
 * console, interrupt mask and heap. The test itself acts as a process that creates others, sends
 * them signal buffers and reads their replies. A buffer's ownership moves with send and ends with
 * free_buf, so several tests finish by expecting no live signals. Atomic flags hold a process at a
 * chosen point, so that busy and waiting states can be told apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "os/OsSim.h"
#include "os/ose.h"

namespace {

// The signal number has to come first, because the same buffer is read as a SIGNAL through sigNo
// and as a Msg.
struct Msg {
    os::SIGSELECT sigNo;
    int value;
};

// The caller owns the buffer until it sends or frees it.
os::SIGNAL* Make(os::SIGSELECT no, int value) {
    os::SIGNAL* s = os::alloc(sizeof(Msg), no);
    reinterpret_cast<Msg*>(s)->value = value;
    return s;
}

int ValueOf(os::SIGNAL* s) { return reinterpret_cast<Msg*>(s)->value; }

TEST(Signals, SelectionLeavesOtherSignalsQueuedInOrder) {
    os::PROCESS self = os::current_process();
    for (int i = 0; i < 3; ++i) {
        os::SIGNAL* a = Make(10, i);
        os::send(&a, self);
        os::SIGNAL* b = Make(20, 100 + i);
        os::send(&b, self);
    }
    // The first entry is the count of signal numbers that follow. The queue holds 10, 20, 10, 20,
    // 10, 20, so this selection takes values 100, 101, 102 and leaves 0, 1, 2 behind.
    const os::SIGSELECT only20[] = {1, 20};
    for (int i = 0; i < 3; ++i) {
        os::SIGNAL* s = os::receive(only20);
        EXPECT_EQ(s->sigNo, 20u);
        EXPECT_EQ(ValueOf(s), 100 + i);
        EXPECT_EQ(os::sender(&s), self);
        EXPECT_EQ(os::sigsize(&s), sizeof(Msg));
        os::free_buf(&s);
    }
    const os::SIGSELECT any[] = {0};
    for (int i = 0; i < 3; ++i) {
        os::SIGNAL* s = os::receive(any);
        EXPECT_EQ(ValueOf(s), i);
        os::free_buf(&s);
    }
    const os::SIGSELECT none[] = {1, 10};
    // A time limit of zero only polls; the queue is empty by now, so null comes back.
    EXPECT_EQ(os::receive_w_tmo(0, none), nullptr);
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

// Sends the same buffer back with its value raised by one. Signal 99 makes the function return,
// which the test later sees as ProcessEnd::Returned.
void EchoProcess() {
    const os::SIGSELECT any[] = {0};
    for (;;) {
        os::SIGNAL* s = os::receive(any);
        if (s->sigNo == 99) {  // end
            os::free_buf(&s);
            return;
        }
        reinterpret_cast<Msg*>(s)->value += 1;
        os::send(&s, os::sender(&s));
    }
}

TEST(Processes, CreatedProcessRunsOnlyAfterStartAndAnswersItsSender) {
    os::PROCESS echo = os::create_process("echo", EchoProcess, 512, 7);
    os::ProcessInfo info{};
    ASSERT_TRUE(os::ProcessInfoGet(echo, &info));
    EXPECT_EQ(info.name, "echo");
    EXPECT_EQ(info.stackSize, 512u);
    EXPECT_EQ(info.priority, 7);
    EXPECT_EQ(os::FindProcess("echo"), echo);

    os::SIGNAL* s = Make(5, 41);
    // Sent before the start, so the signal has to wait in the queue of a process that has not run
    // yet.
    os::send(&s, echo);
    os::start(echo);
    const os::SIGSELECT sel[] = {1, 5};
    os::SIGNAL* r = os::receive_answer(sel, echo, 5000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ValueOf(r), 42);
    EXPECT_EQ(os::sender(&r), echo);
    os::free_buf(&r);

    // Asks for OS_ATTACH_SIG when echo ends. Receiving that signal is what guarantees the process
    // is over before its end state is read.
    os::attach(echo);
    os::SIGNAL* end = os::alloc(sizeof(Msg), 99);
    os::send(&end, echo);
    const os::SIGSELECT att[] = {1, os::OS_ATTACH_SIG};
    os::SIGNAL* a = os::receive(att);
    os::free_buf(&a);
    ASSERT_TRUE(os::ProcessInfoGet(echo, &info));
    EXPECT_EQ(info.end, os::ProcessEnd::Returned);
    os::kill_proc(echo);  // joins
}

// Stays blocked until killed, since no test sends signal 77.
void Waiter() {
    const os::SIGSELECT sel[] = {1, 77};
    os::SIGNAL* s = os::receive(sel);
    os::free_buf(&s);
}

// The exception leaves the process entry function, and its text is expected back in
// ProcessInfo::error.
void Failer() { throw std::runtime_error("handler did not return"); }

TEST(Processes, AnswerThatCannotComeIsReportedNotWaitedFor) {
    // A peer blocked on a signal nobody sends, and a peer that ended on an error: both
    // leave the waiter with null at once, not after the wall-clock limit.
    os::PROCESS waiter = os::create_process("waiter", Waiter, 512, 10);
    os::start(waiter);
    const os::SIGSELECT sel[] = {1, 3};
    os::SIGNAL* s = Make(3, 0);
    os::send(&s, waiter);  // not what it selects
    // The waiter has signal 3 queued but selects only 77, so it counts as stuck although its queue
    // is not empty.
    EXPECT_EQ(os::receive_answer(sel, waiter, 60000), nullptr);
    os::kill_proc(waiter);
    os::ProcessInfo info{};
    // A process's record stays readable after the kill.
    ASSERT_TRUE(os::ProcessInfoGet(waiter, &info));
    EXPECT_EQ(info.end, os::ProcessEnd::Killed);

    os::PROCESS failer = os::create_process("failer", Failer, 512, 10);
    os::start(failer);
    EXPECT_EQ(os::receive_answer(sel, failer, 60000), nullptr);
    ASSERT_TRUE(os::ProcessInfoGet(failer, &info));
    EXPECT_EQ(info.end, os::ProcessEnd::Error);
    EXPECT_EQ(info.error, "handler did not return");
    os::kill_proc(failer);
    // The waiter never received its signal 3, so the kill has to release what was still queued
    // there.
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

// Must be set before Interloper is started, as that process reads it at once.
os::PROCESS gAsker = 0;
// Sends signal 5 (value 7) to the asker unasked, then waits.
void Interloper() {
    os::SIGNAL* s = Make(5, 7);
    os::send(&s, gAsker);
    const os::SIGSELECT sel[] = {1, 77};
    os::SIGNAL* never = os::receive(sel);
    os::free_buf(&never);
}

TEST(Processes, AnAnswerIsTakenFromThePeerAskedOnly) {
    gAsker = os::current_process();
    os::PROCESS other = os::create_process("interloper", Interloper, 512, 10);
    os::start(other);
    ASSERT_TRUE(os::wait_idle(other, 5000));  // its signal 5 is queued here
    os::PROCESS echo = os::create_process("echo", EchoProcess, 512, 7);
    os::SIGNAL* s = Make(5, 41);
    os::send(&s, echo);
    os::start(echo);
    const os::SIGSELECT sel[] = {1, 5};
    // The interloper's signal 5 with value 7 is older in the queue, and a plain receive would take
    // it first. Selecting by sender as well gives echo's 41 + 1 = 42.
    os::SIGNAL* r = os::receive_answer(sel, echo, 5000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(os::sender(&r), echo);
    EXPECT_EQ(ValueOf(r), 42);
    os::free_buf(&r);
    // The other one's signal is still there for whoever asks that process.
    r = os::receive_answer(sel, other, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ValueOf(r), 7);
    os::free_buf(&r);
    os::kill_proc(other);
    os::kill_proc(echo);
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

// A process busy in a loop of its own makes no call of the OS, so a kill cannot end it until
// it does: the bounded kill says so and a later one finishes.
std::atomic<bool> gSpin{false};
std::atomic<bool> gSpinning{false};
// Raises gSpinning so that the test knows the loop is near. The receive after the loop is the
// first OS call, and there a pending kill can take effect.
void Spinner() {
    gSpinning = true;
    while (gSpin.load()) std::this_thread::yield();
    const os::SIGSELECT any[] = {0};
    os::SIGNAL* s = os::receive(any);
    os::free_buf(&s);
}

TEST(Processes, ABoundedKillOfABusyProcessGivesUpAndALaterOneEndsIt) {
    // Set before the start, or the spinner would fall straight through to its receive and could be
    // killed at once.
    gSpin = true;
    os::PROCESS p = os::create_process("spinner", Spinner, 512, 10);
    os::start(p);
    while (!gSpinning.load()) std::this_thread::yield();
    os::ProcessInfo info{};
    ASSERT_TRUE(os::ProcessInfoGet(p, &info));
    EXPECT_FALSE(info.waiting);
    EXPECT_FALSE(os::kill_proc_within(p, 20));
    gSpin = false;
    EXPECT_TRUE(os::kill_proc_within(p, 5000));
    ASSERT_TRUE(os::ProcessInfoGet(p, &info));
    // Killed rather than Returned shows that the receive did not hand back control to Spinner.
    EXPECT_EQ(info.end, os::ProcessEnd::Killed);
}

std::atomic<bool> gAfterAnswer{false};
std::atomic<bool> gGoOn{false};

// Answers, then does more before its next receive, as the module's process does.
void AnswerThenWork() {
    const os::SIGSELECT any[] = {0};
    os::SIGNAL* s = os::receive(any);
    // The answer goes out before gGoOn is looked at, which lets the test hold this process between
    // its answer and its next receive.
    os::send(&s, os::sender(&s));
    while (!gGoOn.load()) std::this_thread::yield();
    gAfterAnswer = true;
    os::SIGNAL* next = os::receive(any);
    os::free_buf(&next);
}

TEST(Processes, WaitIdleReturnsOnceAProcessIsBackInItsReceive) {
    os::PROCESS p = os::create_process("worker", AnswerThenWork, 512, 10);
    os::start(p);
    os::SIGNAL* s = Make(5, 1);
    os::send(&s, p);
    const os::SIGSELECT sel[] = {1, 5};
    os::SIGNAL* r = os::receive_answer(sel, p, 5000);
    ASSERT_NE(r, nullptr);
    os::free_buf(&r);
    // Still working after its answer: not idle.
    EXPECT_FALSE(os::wait_idle(p, 50));
    gGoOn = true;
    EXPECT_TRUE(os::wait_idle(p, 5000));
    // The flag is set before the last receive, so a process found idle there must have set it.
    EXPECT_TRUE(gAfterAnswer.load());
    os::kill_proc(p);
    EXPECT_TRUE(os::wait_idle(p, 0));  // an ended process is idle too
}

TEST(Services, DelayAdvancesSimulatedTimeAndTheMicrosecondClockWraps) {
    uint64_t t0 = os::NowNs();
    os::delay(10);
    EXPECT_EQ(os::NowNs() - t0, 10'000'000u);

    // The time is 2^32 + 5 microseconds, given in nanoseconds; a 32-bit microsecond count keeps
    // only the 5.
    struct Fixed : os::TimeSource {
        uint64_t ns = (uint64_t(1) << 32) * 1000u + 5000u;  // just past one wrap of the 32-bit clock
        uint64_t NowNs() const override { return ns; }
        void AdvanceNs(uint64_t d) override { ns += d; }
    } clock;
    os::SetTimeSource(&clock);
    EXPECT_EQ(os::system_clock_us(), 5u);
    // clock is a local object, so the OS has to drop its pointer before the test returns.
    os::SetTimeSource(nullptr);
}

TEST(Services, ConsoleKeepsExactTextAndInterruptMaskNests) {
    // Discards text left by earlier tests, since the comparison below is exact.
    os::ConsoleTake();
    dbgprintf("a %d%s", 1, "\n");
    dbgprintf("%s", std::string(600, 'x').c_str());  // longer than the first buffer
    std::string text = os::ConsoleTake();
    EXPECT_EQ(text, "a 1\n" + std::string(600, 'x'));
    EXPECT_EQ(os::ConsolePeek(), "");

    os::IntMaskReset();
    os::IntLock();
    os::IntLock();
    EXPECT_EQ(os::IntMaskGet().depth, 2);
    os::IntUnlock();
    os::IntUnlock();
    // One unlock more than there were locks: the depth stays at 0 and the call is counted as
    // unbalanced.
    os::IntUnlock();
    os::IntMaskStats st = os::IntMaskGet();
    EXPECT_EQ(st.depth, 0);
    EXPECT_EQ(st.lockCount, 2u);
    EXPECT_EQ(st.unbalanced, 1);
}

TEST(Services, HeapBlocksAreCounted) {
    // Compared against a starting count, because other code may already hold heap blocks.
    int before = os::LiveHeapCount();
    // Even a request for zero bytes gives a block that counts and has to be freed.
    void* p = os::heap_alloc(0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(os::LiveHeapCount(), before + 1);
    os::heap_free(p);
    EXPECT_EQ(os::LiveHeapCount(), before);
}

}  // namespace
