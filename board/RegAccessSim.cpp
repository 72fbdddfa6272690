// The register-access layer on the simulated board.
#include <cstdio>
#include <cstdlib>

#include "board/Board.h"
#include "platform/RegAccess.h"

namespace {

// Asks for the current board on each access and keeps no copy, so accesses follow whatever
// Current() gives at that moment.
board::Board& B() {
    board::Board* b = board::Board::Current();
    if (b == nullptr) {
        // A module access with no board is a fault in the test set-up, not in the module.
        std::fputs("register access with no simulated board\n", stderr);
        std::abort();
    }
    return *b;
}

}  // namespace

namespace hw {

// Arguments after the address are the width in bytes, the write flag and the value, 0 for reads.
uint8_t Rd8(BusAddr a) { return static_cast<uint8_t>(B().Access(a, 1, false, 0)); }
uint16_t Rd16(BusAddr a) { return static_cast<uint16_t>(B().Access(a, 2, false, 0)); }
uint32_t Rd32(BusAddr a) { return B().Access(a, 4, false, 0); }
void Wr8(BusAddr a, uint8_t v) { B().Access(a, 1, true, v); }
void Wr16(BusAddr a, uint16_t v) { B().Access(a, 2, true, v); }
void Wr32(BusAddr a, uint32_t v) { B().Access(a, 4, true, v); }
void RdRep8(BusAddr a, uint8_t* dst, std::size_t n) { B().ReadRep(a, 1, dst, n); }
void WrRep8(BusAddr a, const uint8_t* src, std::size_t n) { B().WriteRep(a, 1, src, n); }
void RdRep16(BusAddr a, uint16_t* dst, std::size_t n) { B().ReadRep(a, 2, dst, n); }
void WrRep16(BusAddr a, const uint16_t* src, std::size_t n) { B().WriteRep(a, 2, src, n); }
// Running out of reads returns the last value like a match does, so callers must test (value &
// mask) == until themselves.
uint32_t RdPoll32(BusAddr a, uint32_t mask, uint32_t until, std::size_t maxReads, std::size_t* reads) {
    return B().ReadPoll(a, 4, mask, until, maxReads, reads);
}
uint16_t RdPollPaced16(BusAddr a, uint16_t mask, uint16_t until, std::size_t maxReads, BusAddr pace,
                       std::size_t paceReads, std::size_t* reads) {
    return B().ReadPollPaced(a, mask, until, maxReads, pace, paceReads, reads);
}
void WrRdRep16(BusAddr wa, const uint16_t* src, BusAddr ra, uint16_t* dst, std::size_t n) {
    B().WriteReadRep(wa, src, ra, dst, n);
}
void WrBlock32(BusAddr a, const uint32_t* src, std::size_t n) { B().WriteBlock(a, src, n); }
// At the gang port each burst overwrites dst from its start: with n = 10 and burst = 4, an
// unflagged run returns 10 and leaves words 8 and 9 in dst[0] and dst[1].
std::size_t RdRepUntil16(BusAddr a, uint16_t* dst, std::size_t n, std::size_t burst, uint16_t mask) {
    return B().ReadRepUntil16(a, dst, n, burst, mask);
}
// Reads store their result in the op's value, and a WriteBack takes it from ops[from], so that
// read must come earlier.
void AccessSeq(BusOp* ops, std::size_t n) { B().AccessSeq(ops, n); }
BusAddr ImmrGet() { return B().Immr(); }

}  // namespace hw
