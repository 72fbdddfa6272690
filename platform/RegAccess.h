// The module's only way to hardware: sized reads and writes at 32-bit bus addresses, and
// repeated access to one data register for page transfers. On the target these are
// volatile accesses and loops; the simulated board implements them, counting every bus
// cycle and the time it takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hw {

using BusAddr = uint32_t;

uint8_t Rd8(BusAddr a);
uint16_t Rd16(BusAddr a);
uint32_t Rd32(BusAddr a);
void Wr8(BusAddr a, uint8_t v);
void Wr16(BusAddr a, uint16_t v);
void Wr32(BusAddr a, uint32_t v);

// `count` accesses of the one register at `a`, as a page transfer through a data port.
void RdRep8(BusAddr a, uint8_t* dst, std::size_t count);
void WrRep8(BusAddr a, const uint8_t* src, std::size_t count);
void RdRep16(BusAddr a, uint16_t* dst, std::size_t count);
void WrRep16(BusAddr a, const uint16_t* src, std::size_t count);

// Reads of the one register at `a` until (value & mask) == until, at most `maxReads` (at
// least one): a poll loop. The last value read; `*reads`, when given, how many there were.
uint32_t RdPoll32(BusAddr a, uint32_t mask, uint32_t until, std::size_t maxReads, std::size_t* reads = nullptr);
// The same on a 16-bit register, each read that does not satisfy the condition followed by
// `paceReads` 16-bit reads of `pace` (a free-running counter read as a delay; the values
// are dropped): a poll with a pause between tries.
uint16_t RdPollPaced16(BusAddr a, uint16_t mask, uint16_t until, std::size_t maxReads, BusAddr pace,
                       std::size_t paceReads, std::size_t* reads = nullptr);
// `count` rounds of: src[i] written to `wa`, then `ra` read into dst[i] (a compare register
// fed while a data port is read).
void WrRdRep16(BusAddr wa, const uint16_t* src, BusAddr ra, uint16_t* dst, std::size_t count);
// `count` 32-bit writes to consecutive words from `a`: a copy into a device's memory.
void WrBlock32(BusAddr a, const uint32_t* src, std::size_t count);
// Reads of the one register at `a` in bursts of `burst` words (the last one shorter),
// each burst into dst[0 .. burst): the reads a loop of RdRep16 calls makes that goes on
// until a burst holds a word with a bit of `mask` set, or until `count` words are read.
// Returns how many words were read; dst keeps the last burst.
std::size_t RdRepUntil16(BusAddr a, uint16_t* dst, std::size_t count, std::size_t burst, uint16_t mask);

// A short, fixed sequence of accesses handed over in one call, made in order exactly as the
// single accessors would make them: a write of `value`; a read, its value left in `value`;
// a set or a clear of the bits in `value` (a read, then a write of what it gave with them
// set or cleared: two accesses, as Set16/Clr16/Set32/Clr32); a write of what op `from` (an
// earlier op) read.
struct BusOp {
    enum Kind : uint8_t { Write, Read, Set, Clear, WriteBack };
    BusAddr addr;
    uint8_t bytes;  // 1, 2 or 4
    Kind kind;
    uint8_t from;
    uint32_t value;
};
void AccessSeq(BusOp* ops, std::size_t count);

// The processor's internal memory map base (its IMMR special register).
BusAddr ImmrGet();

// Read-modify-write helpers on top of the accessors.
inline void Set16(BusAddr a, uint16_t bits) { Wr16(a, static_cast<uint16_t>(Rd16(a) | bits)); }
inline void Clr16(BusAddr a, uint16_t bits) { Wr16(a, static_cast<uint16_t>(Rd16(a) & ~bits)); }
inline void Set32(BusAddr a, uint32_t bits) { Wr32(a, Rd32(a) | bits); }
inline void Clr32(BusAddr a, uint32_t bits) { Wr32(a, Rd32(a) & ~bits); }

}  // namespace hw
