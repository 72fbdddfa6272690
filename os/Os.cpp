/*
 * Runs a small message-passing kernel on threads. One mutex guards the process table, the queues
 * and the live signal buffers, and one condition variable announces changes; helpers ending in
 * Locked expect the mutex to be held. A signal moves by pointer from alloc through send into the
 * receiver's queue and out by a receive, its header naming the current owner. A kill sets a
 * request that a receive turns into an exception, so the victim's stack unwinds before EndLocked
 * reclaims its buffers and tells attached processes. Time, console text and interrupt counts do
 * not use that mutex.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "os/OsSim.h"
#include "os/ose.h"

namespace os {
namespace {

// Raised inside a process that is being killed, so that its frames unwind.
struct ProcessKilled {};

// A signal buffer: a header the owner never sees, then the payload, which starts with
// the signal number.
struct SigHdr {
    // Each send stamps the sender again, so it names the last one; the owner decides whose end
    // frees the buffer.
    PROCESS sender;
    PROCESS owner;
    OSBUFSIZE size;
    uint32_t magic;
};
constexpr uint32_t kSigMagic = 0x5167AB1Eu;
constexpr std::size_t kHdrSpace = 32;  // keeps the payload 16-byte aligned
static_assert(sizeof(SigHdr) <= kHdrSpace, "signal header too large");

SigHdr* HdrOf(SIGNAL* s) {
    return reinterpret_cast<SigHdr*>(reinterpret_cast<unsigned char*>(s) - kHdrSpace);
}

// Created until started, then Running, switching to Blocked and back around a receive; Ended is
// final.
enum class State { Created, Running, Blocked, Ended };

// Guarded by the kernel mutex. The entry stays in the table after the end, so that the reason and
// error text can still be asked for. An adopted thread has nothing in `thread` to join.
struct Process {
    PROCESS pid = 0;
    std::string name;
    OSBUFSIZE stackSize = 0;
    int priority = 0;
    OSENTRYPOINT entry = nullptr;
    State state = State::Running;
    bool started = false;
    bool killRequested = false;
    std::vector<SIGSELECT> selection;  // while Blocked
    std::deque<SIGNAL*> queue;
    std::vector<PROCESS> attachers;
    ProcessEnd end = ProcessEnd::Running;
    std::string error;
    std::thread thread;
};

struct Kernel {
    std::mutex m;
    std::condition_variable cv;
    std::map<PROCESS, std::unique_ptr<Process>> procs;
    std::set<SIGNAL*> live;  // every buffer not yet freed, to reclaim those of an ended process
    PROCESS nextPid = 0x10001;
};

Kernel& K() {
    static Kernel* k = new Kernel;  // never destroyed: threads may outlive static teardown
    return *k;
}

thread_local Process* tlSelf = nullptr;

std::atomic<int> gLiveSignals{0};
std::atomic<int> gLiveHeap{0};

// Adopts the calling thread as a process on first use and caches it in tlSelf; the id comes from
// the same counter as those of created processes.
Process* SelfLocked() {
    if (tlSelf == nullptr) {
        Kernel& k = K();
        auto p = std::make_unique<Process>();
        p->pid = k.nextPid++;
        p->name = "thread";
        p->started = true;
        tlSelf = p.get();
        k.procs[p->pid] = std::move(p);
    }
    return tlSelf;
}

Process* FindLocked(PROCESS pid) {
    auto it = K().procs.find(pid);
    return it == K().procs.end() ? nullptr : it->second.get();
}

// For {2, 5, 252} the count is 2 and signals 5 and 252 match; a null list or a count of 0 matches
// any number.
bool Selected(const SIGSELECT* sel, SIGSELECT no) {
    if (sel == nullptr || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

bool SelectedVec(const std::vector<SIGSELECT>& sel, SIGSELECT no) {
    return Selected(sel.empty() ? nullptr : sel.data(), no);
}

// Takes the oldest matching signal and leaves the others in order. With `from` set, other senders'
// signals stay queued, except attach signals, which pass whoever sent them.
SIGNAL* TakeLocked(Process* p, const SIGSELECT* sel, PROCESS from = 0) {
    for (auto it = p->queue.begin(); it != p->queue.end(); ++it) {
        SigHdr* h = HdrOf(*it);
        if (Selected(sel, (*it)->sigNo) && (from == 0 || h->sender == from || (*it)->sigNo == OS_ATTACH_SIG)) {
            SIGNAL* s = *it;
            p->queue.erase(it);
            h->owner = p->pid;
            return s;
        }
    }
    return nullptr;
}

void FreeRaw(SIGNAL* s) {
    SigHdr* h = HdrOf(s);
    h->magic = 0;
    K().live.erase(s);
    ::operator delete(reinterpret_cast<unsigned char*>(h));
    --gLiveSignals;
}

// A size below the signal number's 4 bytes is raised to 4. For size 10 the block is 42 bytes, all
// zeroed, and the caller gets the address 32 bytes in.
SIGNAL* AllocRaw(OSBUFSIZE size, SIGSELECT no, PROCESS owner) {
    if (size < sizeof(SIGSELECT)) size = sizeof(SIGSELECT);
    auto* raw = static_cast<unsigned char*>(::operator new(kHdrSpace + size));
    std::memset(raw, 0, kHdrSpace + size);
    auto* h = reinterpret_cast<SigHdr*>(raw);
    h->sender = owner;
    h->owner = owner;
    h->size = size;
    h->magic = kSigMagic;
    auto* s = reinterpret_cast<SIGNAL*>(raw + kHdrSpace);
    s->sigNo = no;
    K().live.insert(s);
    ++gLiveSignals;
    return s;
}

// Takes over the buffer either way, queued or freed. Waking the receiver is left to the caller.
void DeliverLocked(SIGNAL* s, Process* to) {
    if (to == nullptr || to->state == State::Ended) {
        FreeRaw(s);  // a signal to a process that is gone is lost, as on the target
        return;
    }
    HdrOf(s)->owner = to->pid;
    to->queue.push_back(s);
}

void EndLocked(Process* p, ProcessEnd how, const std::string& why) {
    p->state = State::Ended;
    p->end = how;
    p->error = why;
    // Queued buffers are owned by this process too, so dropping the pointers loses nothing: the
    // sweep of the live set frees them.
    p->queue.clear();
    // An ended process's buffers go back to the pool, queued or held, as the OS reclaims them.
    std::vector<SIGNAL*> owned;
    // Collected first and freed afterwards, since FreeRaw erases from the set being walked.
    for (SIGNAL* s : K().live)
        if (HdrOf(s)->owner == p->pid) owned.push_back(s);
    for (SIGNAL* s : owned) FreeRaw(s);
    for (PROCESS a : p->attachers) {
        SIGNAL* s = AllocRaw(sizeof(SIGSELECT), OS_ATTACH_SIG, p->pid);
        DeliverLocked(s, FindLocked(a));
    }
    p->attachers.clear();
    K().cv.notify_all();
}

void ProcessBody(Process* p) {
    tlSelf = p;
    {
        std::unique_lock<std::mutex> lk(K().m);
        // The thread exists from create_process on but waits here; a kill before the start ends it
        // without the entry ever running.
        K().cv.wait(lk, [p] { return p->started || p->killRequested; });
        if (p->killRequested) {
            EndLocked(p, ProcessEnd::Killed, "");
            return;
        }
        p->state = State::Running;
    }
    ProcessEnd how = ProcessEnd::Returned;
    std::string why;
    try {
        p->entry();
    } catch (const ProcessKilled&) {
        how = ProcessEnd::Killed;
    } catch (const std::exception& e) {
        // An error whose handler did not return ends the process, as the target's OS
        // would; whoever waits for it learns from the attach signal.
        how = ProcessEnd::Error;
        why = e.what();
    } catch (...) {
        how = ProcessEnd::Error;
        why = "unknown error";
    }
    std::lock_guard<std::mutex> lk(K().m);
    EndLocked(p, how, why);
}

// Blocks the caller in a receive until `ready` holds; throws when the caller is killed.
template <class Pred>
bool BlockLocked(std::unique_lock<std::mutex>& lk, Process* self, const SIGSELECT* sel, Pred ready,
                 const std::chrono::steady_clock::time_point* deadline) {
    // The list is copied so that other threads can judge through IdleLocked whether anything
    // queued would wake this one: {2, 5, 252} is stored as 3 values, null as {0}.
    self->selection.clear();
    if (sel != nullptr)
        self->selection.assign(sel, sel + 1 + sel[0]);
    else
        self->selection.push_back(0);
    self->state = State::Blocked;
    // Wakes wait_idle and receive_answer, whose conditions may turn true just because this process
    // blocked.
    K().cv.notify_all();
    bool ok = true;
    // `ready` runs before the first wait, so a signal already queued is taken even with a zero
    // timeout. It removes that signal from the queue, so it must not be called again once it has
    // returned true.
    while (!ready() && !self->killRequested) {
        if (deadline == nullptr) {
            K().cv.wait(lk);
        } else if (K().cv.wait_until(lk, *deadline) == std::cv_status::timeout) {
            ok = ready();
            break;
        }
    }
    self->state = State::Running;
    // A kill request takes effect here: the receives look at it, alloc and send do not. A signal
    // taken in the same moment is still owned by this process, so EndLocked frees it.
    if (self->killRequested) throw ProcessKilled{};
    return ok;
}

class OwnClock : public TimeSource {
public:
    uint64_t NowNs() const override { return m_ns.load(); }
    void AdvanceNs(uint64_t ns) override { m_ns += ns; }

private:
    std::atomic<uint64_t> m_ns{0};
};

OwnClock gOwnClock;
std::atomic<TimeSource*> gTime{nullptr};

TimeSource& Time() {
    TimeSource* t = gTime.load();
    return t != nullptr ? *t : gOwnClock;
}

std::mutex gConsoleMutex;
std::string gConsole;
bool gEcho = std::getenv("NAND_DBG_ECHO") != nullptr;

std::mutex gIntMutex;
IntMaskStats gInt{0, 0, 0};

}  // namespace

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo) {
    std::lock_guard<std::mutex> lk(K().m);
    return AllocRaw(size, sigNo, SelfLocked()->pid);
}

// Ownership passes on: the caller's pointer is nulled even if the target is gone and the buffer
// was freed.
void send(SIGNAL** sig, PROCESS to) {
    if (sig == nullptr || *sig == nullptr) return;
    std::lock_guard<std::mutex> lk(K().m);
    HdrOf(*sig)->sender = SelfLocked()->pid;
    DeliverLocked(*sig, FindLocked(to));
    *sig = nullptr;
    K().cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* selection) {
    std::unique_lock<std::mutex> lk(K().m);
    Process* self = SelfLocked();
    SIGNAL* got = nullptr;
    BlockLocked(lk, self, selection, [&] { return (got = TakeLocked(self, selection)) != nullptr; }, nullptr);
    return got;
}

SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection) {
    std::unique_lock<std::mutex> lk(K().m);
    Process* self = SelfLocked();
    SIGNAL* got = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    BlockLocked(lk, self, selection, [&] { return (got = TakeLocked(self, selection)) != nullptr; }, &deadline);
    return got;
}

namespace {

// Whether `pid` can do nothing more until someone sends it a signal: it has ended, or it
// waits in a receive that nothing queued for it satisfies.
bool IdleLocked(PROCESS pid) {
    Process* p = FindLocked(pid);
    if (p == nullptr || p->state == State::Ended) return true;
    if (p->state != State::Blocked) return false;
    // Still marked Blocked but with a matching signal queued, it is about to wake, so it does not
    // count as idle.
    for (SIGNAL* s : p->queue)
        if (SelectedVec(p->selection, s->sigNo)) return false;
    return true;
}

}  // namespace

bool wait_idle(PROCESS pid, OSTIME wallLimitMs) {
    std::unique_lock<std::mutex> lk(K().m);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallLimitMs);
    return K().cv.wait_until(lk, deadline, [&] { return IdleLocked(pid); });
}

SIGNAL* receive_answer(const SIGSELECT* selection, PROCESS peer, OSTIME wallLimitMs) {
    std::unique_lock<std::mutex> lk(K().m);
    Process* self = SelfLocked();
    SIGNAL* got = nullptr;
    bool hopeless = false;
    auto peerIdle = [&] { return IdleLocked(peer); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallLimitMs);
    BlockLocked(
        lk, self, selection,
        [&] {
            // The answer is looked for before the peer's state, so a reply sent just before the
            // peer blocked or ended is not missed. An idle peer then stops the wait with null;
            // peer 0 skips that test and leaves just the time limit.
            got = TakeLocked(self, selection, peer);
            if (got != nullptr) return true;
            hopeless = peer != 0 && peerIdle();
            return hopeless;
        },
        &deadline);
    return got;
}

PROCESS sender(SIGNAL** sig) { return HdrOf(*sig)->sender; }

OSBUFSIZE sigsize(SIGNAL** sig) { return HdrOf(*sig)->size; }

void free_buf(SIGNAL** sig) {
    if (sig == nullptr || *sig == nullptr) return;
    std::lock_guard<std::mutex> lk(K().m);
    FreeRaw(*sig);
    *sig = nullptr;
}

// The new thread blocks on the kernel mutex until its table entry is in place. Stack size and
// priority are recorded for ProcessInfoGet and do not shape the thread.
PROCESS create_process(const char* name, OSENTRYPOINT entry, OSBUFSIZE stackSize, int priority) {
    std::lock_guard<std::mutex> lk(K().m);
    auto p = std::make_unique<Process>();
    Process* raw = p.get();
    p->pid = K().nextPid++;
    p->name = name;
    p->stackSize = stackSize;
    p->priority = priority;
    p->entry = entry;
    p->state = State::Created;
    p->thread = std::thread(ProcessBody, raw);
    K().procs[p->pid] = std::move(p);
    return raw->pid;
}

void start(PROCESS pid) {
    std::lock_guard<std::mutex> lk(K().m);
    if (Process* p = FindLocked(pid)) p->started = true;
    K().cv.notify_all();
}

namespace {

// A process ends at its next call of the OS after the request; `deadline` bounds the wait
// for one that makes none (false then: it keeps running, and a later kill can wait again).
bool KillUntil(PROCESS pid, const std::chrono::steady_clock::time_point* deadline) {
    std::thread toJoin;
    {
        std::unique_lock<std::mutex> lk(K().m);
        Process* p = FindLocked(pid);
        if (p == nullptr) return true;
        // A process killing itself cannot wait for its own end, so it unwinds from here.
        if (p == tlSelf) throw ProcessKilled{};
        p->killRequested = true;
        K().cv.notify_all();
        if (p->thread.joinable()) {
            auto ended = [p] { return p->state == State::Ended; };
            if (deadline == nullptr)
                K().cv.wait(lk, ended);
            else if (!K().cv.wait_until(lk, *deadline, ended))
                return false;
            // Moving the handle out under the lock lets a single killer join; the join itself
            // happens after the mutex is released.
            toJoin = std::move(p->thread);
        } else if (p->state != State::Ended) {
            EndLocked(p, ProcessEnd::Killed, "");  // a thread we did not create: forget it
        }
    }
    if (toJoin.joinable()) toJoin.join();
    return true;
}

}  // namespace

void kill_proc(PROCESS pid) { KillUntil(pid, nullptr); }

bool kill_proc_within(PROCESS pid, OSTIME wallLimitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallLimitMs);
    return KillUntil(pid, &deadline);
}

PROCESS current_process() {
    std::lock_guard<std::mutex> lk(K().m);
    return SelfLocked()->pid;
}

void attach(PROCESS pid) {
    std::lock_guard<std::mutex> lk(K().m);
    Process* self = SelfLocked();
    Process* p = FindLocked(pid);
    if (p == nullptr || p->state == State::Ended) {
        // The signal carries `pid` as its sender, just as if the attach had come before the end.
        DeliverLocked(AllocRaw(sizeof(SIGSELECT), OS_ATTACH_SIG, pid), self);
        K().cv.notify_all();
        return;
    }
    p->attachers.push_back(self->pid);
}

void* heap_alloc(OSBUFSIZE size) {
    // A request for zero bytes still gets a real block, so that non-null results and the live
    // count agree.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++gLiveHeap;
    return p;
}

void heap_free(void* p) {
    if (p == nullptr) return;
    --gLiveHeap;
    std::free(p);
}

// Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
void delay(OSTIME ms) { Time().AdvanceNs(static_cast<uint64_t>(ms) * 1000000u); }

// Wraps after 4294967296 us, about 71.6 minutes of simulated time.
uint32_t system_clock_us() { return static_cast<uint32_t>(Time().NowNs() / 1000u); }

void IntLock() {
    std::lock_guard<std::mutex> lk(gIntMutex);
    ++gInt.depth;
    ++gInt.lockCount;
}

void IntUnlock() {
    std::lock_guard<std::mutex> lk(gIntMutex);
    if (gInt.depth == 0)
        ++gInt.unbalanced;
    else
        --gInt.depth;
}

// --- simulation side ---

void SetTimeSource(TimeSource* src) { gTime.store(src); }

uint64_t NowNs() { return Time().NowNs(); }

std::string ConsoleTake() {
    std::lock_guard<std::mutex> lk(gConsoleMutex);
    std::string s;
    s.swap(gConsole);
    return s;
}

std::string ConsolePeek() {
    std::lock_guard<std::mutex> lk(gConsoleMutex);
    return gConsole;
}

void ConsoleEcho(bool toStderr) { gEcho = toStderr; }

IntMaskStats IntMaskGet() {
    std::lock_guard<std::mutex> lk(gIntMutex);
    return gInt;
}

void IntMaskReset() {
    std::lock_guard<std::mutex> lk(gIntMutex);
    gInt = IntMaskStats{0, 0, 0};
}

bool ProcessInfoGet(PROCESS pid, ProcessInfo* out) {
    std::lock_guard<std::mutex> lk(K().m);
    Process* p = FindLocked(pid);
    if (p == nullptr) return false;
    *out = ProcessInfo{p->pid, p->name, p->stackSize, p->priority, p->end, p->error,
                       p->state == State::Blocked && IdleLocked(pid)};
    return true;
}

PROCESS FindProcess(const std::string& name) {
    std::lock_guard<std::mutex> lk(K().m);
    // Ids are walked in ascending order, so of several live processes with one name the lowest id
    // is returned.
    for (auto& [pid, p] : K().procs)
        if (p->name == name && p->state != State::Ended) return pid;
    return 0;
}

int LiveSignalCount() { return gLiveSignals.load(); }
int LiveHeapCount() { return gLiveHeap.load(); }

}  // namespace os

int dbgprintf(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf uses up `ap`, so a long text needs this copy for a second pass. With n =
    // 600 the string grows to 601 for the terminator and is cut back to 600.
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), fmt, ap2);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(ap2);
    std::lock_guard<std::mutex> lk(os::gConsoleMutex);
    os::gConsole += text;
    if (os::gEcho) std::fputs(text.c_str(), stderr);
    return n;
}
