// What the simulation and the tests see of the OS stand-in beyond the services the
// module calls: the clock it delays on, the captured debug console, the interrupt mask,
// and how processes ended. Module code never includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/ose.h"

namespace os {

// Simulated time, in nanoseconds. The board installs its clock here; without one the OS
// keeps its own.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual uint64_t NowNs() const = 0;
    virtual void AdvanceNs(uint64_t ns) = 0;
};
void SetTimeSource(TimeSource* src);  // null restores the OS's own clock
uint64_t NowNs();

// Debug console: every dbgprintf line is kept until taken.
std::string ConsoleTake();
std::string ConsolePeek();
void ConsoleEcho(bool toStderr);

// Interrupt mask as the processor would see it.
struct IntMaskStats {
    int depth;            // current nesting, 0 = interrupts enabled
    uint64_t lockCount;   // IntLock calls since the last reset
    int unbalanced;       // IntUnlock calls with nothing locked
};
IntMaskStats IntMaskGet();
void IntMaskReset();

// How a process ended.
enum class ProcessEnd { Running, Returned, Killed, Error };
struct ProcessInfo {
    PROCESS pid;
    std::string name;
    OSBUFSIZE stackSize;
    int priority;
    ProcessEnd end;
    std::string error;  // what an unhandled error said, for ProcessEnd::Error
    bool waiting;       // running, and in a receive that nothing queued satisfies
};
bool ProcessInfoGet(PROCESS pid, ProcessInfo* out);
PROCESS FindProcess(const std::string& name);  // 0 when none is alive under that name

// Waits for a signal in `selection` from `peer` (or from anyone when peer is 0) and
// gives up (null) as soon as no answer can come any more: the peer has ended, or it waits
// in a receive that nothing queued for it can satisfy. `wallLimitMs` bounds the wait
// for a peer that keeps running.
SIGNAL* receive_answer(const SIGSELECT* selection, PROCESS peer, OSTIME wallLimitMs);

// kill_proc with a bound: false when `pid` has not ended after `wallLimitMs` (a process
// ends at its next call of the OS; one busy in a loop of its own makes none).
bool kill_proc_within(PROCESS pid, OSTIME wallLimitMs);

// Waits until `pid` can do nothing more without a new signal (it waits in a receive that
// nothing queued satisfies, or it has ended); false when `wallLimitMs` passes first.
bool wait_idle(PROCESS pid, OSTIME wallLimitMs);

// Signal buffers and heap blocks not given back.
int LiveSignalCount();
int LiveHeapCount();

}  // namespace os
