// The real-time OS services the module uses: processes, signals, heap, one delay, the
// debug console and the processor's interrupt mask. On the target these are the
// operating system's own calls; here they are a small stand-in built on threads, with
// the same names and the same rules (a receive with a selection list leaves every other
// signal queued; a signal belongs to exactly one process at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

using SIGSELECT = uint32_t;
using PROCESS = uint32_t;
using OSBUFSIZE = std::size_t;
using OSTIME = uint32_t;  // milliseconds

// Every signal buffer starts with its number; the rest is the owner's layout.
union SIGNAL {
    SIGSELECT sigNo;
};

// Sent to a process that attached to another when that one ends.
constexpr SIGSELECT OS_ATTACH_SIG = 252;

// Signals. A selection list is {count, no1, no2, ...}; {0} selects any signal.
SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo);
void send(SIGNAL** sig, PROCESS to);
SIGNAL* receive(const SIGSELECT* selection);
// As receive, but gives up after `timeout` milliseconds of wall time (null then).
SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection);
PROCESS sender(SIGNAL** sig);
OSBUFSIZE sigsize(SIGNAL** sig);
void free_buf(SIGNAL** sig);

// Processes. Each process is a thread with an id and a name; a thread that calls any of
// these services without having been created as a process becomes one on first use.
using OSENTRYPOINT = void (*)();
PROCESS create_process(const char* name, OSENTRYPOINT entry, OSBUFSIZE stackSize, int priority);
void start(PROCESS pid);
void kill_proc(PROCESS pid);
PROCESS current_process();
// Asks for OS_ATTACH_SIG from `pid` to the caller when `pid` ends (at once if it has).
void attach(PROCESS pid);

// Heap.
void* heap_alloc(OSBUFSIZE size);
void heap_free(void* p);

// Delay: advances the simulated clock; never sleeps.
void delay(OSTIME ms);

// The runtime clock in microseconds, 32 bits wide, so that it wraps as the target's does.
uint32_t system_clock_us();

// The processor's interrupt mask, with nesting.
void IntLock();
void IntUnlock();

}  // namespace os

// The debug console.
int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
