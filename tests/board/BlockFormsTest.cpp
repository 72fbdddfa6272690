// The board serves polls, compare feeds and page-RAM copies as one block each. Whatever it
// does inside, the bus must look as if every cycle had been made on its own: the same
// values, the same cycle counts and the same simulated time. Each case runs a scenario once
// with the block form and once with the single accesses it stands for, and compares.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/FpgaMap.h"
#include "board/SimProgrammer.h"
#include "platform/RegAccess.h"

namespace {

using namespace board::fpga;
namespace tl = board::tl;
using board::kFpgaWindowBytes;

// Everything one run leaves behind that the other form must reproduce. The counters matter as much
// as the values: a block form could return the right words while skipping cycles, charging the
// wrong time or leaving a device at another position.
struct Outcome {
    std::vector<uint32_t> values;  // what the module would have read
    // Absolute simulated time at the end, set-up included. Both runs of a case share the same
    // set-up, so a difference can only come from the form under test.
    uint64_t ns = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
    // Counted by the FPGA model itself, apart from the bus totals above, so a block form has to
    // keep both sets of counters in step.
    uint64_t fpgaDataReads = 0;
    uint64_t busErrors = 0;
    std::vector<uint64_t> devDataOut;
    std::vector<uint64_t> devAddressCycles;
    // Flat list of five entries per device, in the order 0x00, 0x30, 0x70, 0x80, 0x10. Device d's
    // count for the i-th command is at 5 * d + i, so device 2's count for 0x70 is entry 12.
    std::vector<uint64_t> devCommands;
    std::vector<std::string> protocolErrors;

    // A case passes or fails on this alone. A field added to Outcome but not here is collected and
    // then ignored.
    bool operator==(const Outcome& o) const {
        return values == o.values && ns == o.ns && reads == o.reads && writes == o.writes &&
               busErrors == o.busErrors && fpgaDataReads == o.fpgaDataReads && devDataOut == o.devDataOut &&
               devAddressCycles == o.devAddressCycles && devCommands == o.devCommands &&
               protocolErrors == o.protocolErrors;
    }
};

// Lets the test framework print an outcome when a comparison fails. The text is shorter than the
// comparison: it shows the first eight values in hex and leaves out the per-device counters and
// bus errors. Two unequal outcomes can therefore print alike; in that case look at the fields not
// printed here.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "{values " << o.values.size() << ":";
    for (std::size_t i = 0; i < o.values.size() && i < 8; ++i) os << " " << std::hex << o.values[i] << std::dec;
    return os << ", ns " << o.ns << ", reads " << o.reads << ", writes " << o.writes << ", gang reads "
              << o.fpgaDataReads << ", protocol errors " << o.protocolErrors.size() << "}";
}

// One freshly built programmer with short names for its bus accesses. Set-ups and scenarios both
// go through it, and Finish then gathers what the run left behind.
class Rig {
public:
    Rig(uint16_t version, uint8_t revision) : sim(version, revision) {
        // Supply and DUT power are set on the FPGA model directly, not with bus writes, so no case
        // has to do it in its own set-up.
        sim.fpga.Supply(1, 330);
        sim.fpga.DutPower(1);
    }
    uint32_t Base() { return sim.board.FpgaBase(); }
    // Exactly one bus access, at an offset from the FPGA's window. The single forms are built from
    // Rd and Wr, so each call stands for one cycle that the block form must account for.
    uint32_t Rd(uint32_t off, int bytes) { return sim.board.Access(Base() + off, bytes, false, 0); }
    void Wr(uint32_t off, int bytes, uint32_t v) { sim.board.Access(Base() + off, bytes, true, v); }
    // Needed before the first gang cycle of a scenario. SingleReadCase's prepare step can put
    // PIN_CFG back to 0 afterwards to get cycles with the pins not driven.
    void FpgaPins() {
        Wr(PIN_MODE, 2, 0x0110);
        Wr(PIN_CFG, 4, 0x3F);
        Wr(SOCKET_CTRL, 2, 0xF000);
    }
    // Writes the whole control register, not just one line: 0x10 raises CLE, 0x20 raises ALE, and
    // set low bits deselect sockets. The register keeps that value afterwards, so callers write
    // NAND_CTRL again before reading data; otherwise the reads would run with CLE or ALE still
    // active.
    void Gang(uint32_t ctrl, uint8_t v) {
        Wr(NAND_CTRL, 4, ctrl);
        Wr(GANG_SKT, 2, v);
    }
    // A page read on every socket up to data output.
    void ReadPage(uint32_t row) {
        // Two column bytes of zero, then the row from its low byte up. The row is block * 64 +
        // page, so block 7 page 3 is 451 = 0x1C3 and the five address bytes are 00, 00, C3, 01,
        // 00.
        Gang(0x10, 0x00);
        for (uint8_t a : {uint8_t{0}, uint8_t{0}, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                          static_cast<uint8_t>(row >> 16)})
            Gang(0x20, a);
        Gang(0x10, 0x30);
        Wr(NAND_CTRL, 4, 0);
        // Moves simulated time on so the page load can finish. Nothing here polls the devices for
        // ready, and data reads follow directly.
        sim.board.Clock().AdvanceNs(30'000);
    }
    // A state-machine page program of `words` bytes from the first bank.
    void StartSmProgram(uint32_t words, uint32_t row) {
        // The control register is written last, once count, start address, socket mask and address
        // words are in place, because that write sets the program going. SmPollCase then polls the
        // same register's low byte.
        Wr(SM_COUNT, 4, 0x0305);
        Wr(SM_START_ADDR, 4, words);
        Wr(SM_SWITCH_MASK1, 4, 0xFF);
        const uint32_t bytes[5] = {0, 0, row & 0xFF, (row >> 8) & 0xFF, (row >> 16) & 0xFF};
        // The multiplication copies one address byte into all four byte lanes, giving every socket
        // the same address. Row 320 is 0x140, so the third word becomes 0x40404040 and the fourth
        // 0x01010101.
        for (uint32_t k = 0; k < 5; ++k) Wr(SM_ADDR + 4 * k, 4, bytes[k] * 0x01010101u);
        Wr(SM_CTRL, 4, 0x20000 | 0x100);
    }
    // Call it last: it adds no bus cycles of its own, but anything done on the rig afterwards is
    // missing from the outcome. `values` is what the scenario read, passed through unchanged.
    Outcome Finish(std::vector<uint32_t> values) {
        Outcome o;
        o.values = std::move(values);
        o.ns = sim.board.Clock().NowNs();
        board::BusStats s = sim.board.Stats();
        o.reads = s.reads;
        o.writes = s.writes;
        o.busErrors = s.busErrors;
        o.fpgaDataReads = sim.fpga.Counters().dataReads;
        for (int d = 0; d < 4; ++d) {
            const board::NandCounters& c = sim.Dut(d).Counters();
            o.devDataOut.push_back(c.dataOut);
            o.devAddressCycles.push_back(c.addressCycles);
            // A command that a device never received has no entry in the map, and `at` would throw
            // for it, so the count is checked first and zero stored instead.
            for (int cmd : {0x00, 0x30, 0x70, 0x80, 0x10})
                o.devCommands.push_back(c.commands.count(static_cast<uint8_t>(cmd)) != 0
                                            ? c.commands.at(static_cast<uint8_t>(cmd))
                                            : 0);
            // The device number goes in front of the text, so the same error reported by another
            // socket still makes the outcomes differ. The errors are kept in the order the device
            // recorded them.
            for (const std::string& e : sim.Dut(d).ProtocolErrors()) o.protocolErrors.push_back(std::to_string(d) + ": " + e);
        }
        for (const std::string& e : sim.fpga.ProtocolErrors()) o.protocolErrors.push_back("FPGA: " + e);
        return o;
    }

    board::SimProgrammer sim;
};

// One scenario in two forms. `block` and `single` must return their values in the same layout,
// since the vectors are compared element by element, and setUp must leave the rig in the same
// state each time it runs.
struct Case {
    std::string name;
    uint16_t version;
    uint8_t revision;
    std::function<void(Rig&)> setUp;
    std::function<std::vector<uint32_t>(Rig&)> block;
    std::function<std::vector<uint32_t>(Rig&)> single;
};

// Each call builds its own rig, so nothing carries over from the block run to the single run. The
// set-up's accesses are counted too, equally on both sides.
Outcome RunCase(const Case& c, bool useBlockForm) {
    Rig rig(c.version, c.revision);
    c.setUp(rig);
    std::vector<uint32_t> v = useBlockForm ? c.block(rig) : c.single(rig);
    return rig.Finish(std::move(v));
}

// Compare feed: the expected bytes for the page, with one socket's page differing, one
// socket empty and one deselected through its chip enable.
void ComparePageSetUp(Rig& r) {
    // The page follows i * 5 + 1 modulo 256, the same formula as ExpectedBytes; change one and the
    // other must follow, or every socket is flagged nearly everywhere. Byte 0 is 1, byte 50 is 251
    // and byte 51 wraps to 0.
    board::NandPage page;
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 5 + 1);
    for (int d = 0; d < 3; ++d) r.sim.Dut(d).PageSet(7, 3, page);
    // DUT2's copy differs in one bit at two places: byte 100 is 0xE5 instead of 0xF5, and byte
    // 2000 is 0x10 instead of 0x11. DUT1 and DUT3 keep identical pages.
    board::NandPage other = page;
    other[100] ^= 0x10;
    other[2000] ^= 0x01;
    r.sim.Dut(1).PageSet(7, 3, other);
    r.sim.fpga.Insert(3, nullptr);
    r.FpgaPins();
    // Set bits in the mask are left out of the comparison. With 0xFF00 only the low byte counts,
    // which is the part a byte-wide device drives.
    r.Wr(COMPARE_MASK, 2, 0xFF00);
    r.ReadPage(7 * 64 + 3);
}

std::vector<uint16_t> ExpectedBytes(std::size_t n) {
    std::vector<uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>((i * 5 + 1) & 0xFF);
    return v;
}

std::vector<uint32_t> Widen(const std::vector<uint16_t>& v) { return std::vector<uint32_t>(v.begin(), v.end()); }

// Reads the four per-socket read-back registers and the compare register after the run. They show
// whether a block form left the registers as its last single cycle would have, which the flags
// alone do not tell. These five reads are made one by one in both forms.
std::vector<uint32_t> AfterCompare(Rig& r, std::vector<uint32_t> v) {
    for (int d = 0; d < 4; ++d) v.push_back(r.Rd(DUT_READ1 + 2u * static_cast<uint32_t>(d), 2));
    v.push_back(r.Rd(COMPARE, 2));
    return v;
}

// `ctrlDuringRun` goes into NAND_CTRL for the run: 0x4 deselects DUT3, 0 keeps every socket
// selected. `flip` is the index at which the expected byte is changed; the default SIZE_MAX is
// never below n, so nothing is flipped.
Case CompareCase(const std::string& name, std::size_t n, uint32_t ctrlDuringRun, std::size_t flip = SIZE_MAX) {
    auto setUp = [ctrlDuringRun](Rig& r) {
        ComparePageSetUp(r);
        r.Wr(NAND_CTRL, 4, ctrlDuringRun);
    };
    auto expected = [n, flip] {
        std::vector<uint16_t> v = ExpectedBytes(n);
        // At index 50 the expected byte 0xFB becomes 0xFF. The three inserted devices then all
        // mismatch at that byte, while the empty socket, which answers 0xFF, matches.
        if (flip < n) v[flip] ^= 0x4;
        return v;
    };
    auto block = [n, expected](Rig& r) {
        std::vector<uint16_t> src = expected(), flags(n);
        // Stands for n pairs of cycles: src[i] written to the compare register, then the gang port
        // read into flags[i].
        r.sim.board.WriteReadRep(r.Base() + COMPARE, src.data(), r.Base() + GANG_SKT, flags.data(), n);
        return AfterCompare(r, Widen(flags));
    };
    auto single = [n, expected](Rig& r) {
        std::vector<uint16_t> src = expected();
        std::vector<uint32_t> flags;
        for (std::size_t i = 0; i < n; ++i) {
            // The write has to come before its read, because the flags compare the data with what
            // the compare register holds at that moment. Swapped, each byte would be judged
            // against the one before it.
            r.Wr(COMPARE, 2, src[i]);
            flags.push_back(r.Rd(GANG_SKT, 2));
        }
        return AfterCompare(r, flags);
    };
    return Case{name, 0x0100, 0, setUp, block, single};
}

// Repeated gang reads, as a blank check makes them: the compare register holds the erased
// value; one socket's page is programmed, one socket empty, one deselected.
Case GangReadCase(const std::string& name, std::size_t n, uint32_t ctrlDuringRun, bool erasedElsewhere,
                  int compareMask = -1) {
    // A `compareMask` of -1 keeps the mask that ComparePageSetUp wrote. It is an int so that
    // 0x0000, which compares all sixteen bits, can still be asked for.
    auto setUp = [ctrlDuringRun, erasedElsewhere, compareMask](Rig& r) {
        if (erasedElsewhere) {
            r.sim.Dut(0).PageSet(7, 3, board::NandPage{});  // all zero
            r.sim.Dut(2).PageSet(7, 3, r.sim.Dut(2).PageGet(7, 4));  // erased
        }
        ComparePageSetUp(r);
        // Compare value and mask are written after ComparePageSetUp, which writes the mask itself
        // and would undo an earlier choice. A selected socket is now flagged at each byte other
        // than 0xFF, as long as the mask covers only the high byte.
        r.Wr(COMPARE, 2, 0xFFFF);
        if (compareMask >= 0) r.Wr(COMPARE_MASK, 2, static_cast<uint32_t>(compareMask));
        r.Wr(NAND_CTRL, 4, ctrlDuringRun);
    };
    auto block = [n](Rig& r) {
        std::vector<uint16_t> flags(n);
        r.sim.board.ReadRep(r.Base() + GANG_SKT, 2, flags.data(), n);
        return AfterCompare(r, Widen(flags));
    };
    auto single = [n](Rig& r) {
        std::vector<uint32_t> flags;
        for (std::size_t i = 0; i < n; ++i) flags.push_back(r.Rd(GANG_SKT, 2));
        return AfterCompare(r, flags);
    };
    return Case{name, 0x0100, 0, setUp, block, single};
}

// Gang reads in bursts until one flags a watched socket, as a blank check makes them: DUT1
// and DUT3 hold an erased page, DUT2 one with a single word not blank, DUT4's socket is
// empty; `prepare` changes the set-up after the page read. The values: how many words were
// read, the last burst's flags, the read-back registers.
Case GangBurstCase(const std::string& name, std::size_t n, std::size_t burst, uint16_t mask, std::size_t notBlankAt,
                   std::function<void(Rig&)> prepare = [](Rig&) {}) {
    // Only DUT2 gets a page written. With `notBlankAt` beyond the page, as with SIZE_MAX, even
    // that page is all 0xFF and no burst stops early under the default compare settings.
    auto setUp = [notBlankAt, prepare](Rig& r) {
        board::NandPage page;
        page.fill(0xFF);
        if (notBlankAt < page.size()) page[notBlankAt] = 0xFE;
        r.sim.Dut(1).PageSet(7, 3, page);
        r.sim.fpga.Insert(3, nullptr);
        r.FpgaPins();
        r.ReadPage(7 * 64 + 3);
        r.Wr(COMPARE, 2, 0xFFFF);
        r.Wr(COMPARE_MASK, 2, 0xFF00);
        // Runs last so that it can override the compare value, the mask or the control lines
        // written above, or read some way into the page before the measured run starts.
        prepare(r);
    };
    auto block = [n, burst, mask](Rig& r) {
        // The buffer holds one burst and is reused for each, so at the end only the last burst's
        // flags are in it.
        std::vector<uint16_t> flags(burst);
        const std::size_t got = r.sim.board.ReadRepUntil16(r.Base() + GANG_SKT, flags.data(), n, burst, mask);
        std::vector<uint32_t> v{static_cast<uint32_t>(got)};
        // Works out the length of the last burst from the total, which must be at least 1. With
        // bursts of 256, a total of 768 gives 767 % 256 + 1 = 256 flags; a total of 2112 gives
        // 2111 % 256 + 1 = 64, the short burst at the end of the page.
        for (std::size_t i = 0; i < (got - 1) % burst + 1; ++i) v.push_back(flags[i]);
        return AfterCompare(r, v);
    };
    auto single = [n, burst, mask](Rig& r) {
        std::size_t got = 0;
        std::vector<uint32_t> last;
        while (got < n) {
            last.clear();
            uint32_t any = 0;
            // A burst is read to its end even if an early word is flagged, and only n cuts it
            // short. With word 700 not blank and bursts of 256, the third burst covers words 512
            // to 767, so 768 words are read rather than 701.
            for (std::size_t i = 0; i < burst && got < n; ++i, ++got) {
                last.push_back(r.Rd(GANG_SKT, 2));
                any |= last.back();
            }
            // The flags of the whole burst are tested together, and only for the sockets in
            // `mask`. A mask of 0xD leaves out DUT2, so its word at 700 no longer stops the run.
            if ((any & mask) != 0) break;
        }
        std::vector<uint32_t> v{static_cast<uint32_t>(got)};
        v.insert(v.end(), last.begin(), last.end());
        return AfterCompare(r, v);
    };
    return Case{name, 0x0100, 0, setUp, block, single};
}

// Repeated reads of the single-socket port: the page of DUT2 (single-socket mode) or of the
// first active socket; `prepare` changes the set-up after the page read.
Case SingleReadCase(const std::string& name, std::size_t n, std::function<void(Rig&)> prepare) {
    // `prepare` comes after the page read because it may switch to single-socket mode, change the
    // selects or send another command, none of which should affect how the page was loaded.
    auto setUp = [prepare](Rig& r) {
        ComparePageSetUp(r);
        prepare(r);
    };
    auto block = [n](Rig& r) {
        std::vector<uint16_t> words(n);
        // Only the words themselves are returned here; the read-back registers are not looked at,
        // unlike in the gang cases. Device position and counts are still compared through the
        // outcome.
        r.sim.board.ReadRep(r.Base() + SINGLE_SKT, 2, words.data(), n);
        return Widen(words);
    };
    auto single = [n](Rig& r) {
        std::vector<uint32_t> words;
        for (std::size_t i = 0; i < n; ++i) words.push_back(r.Rd(SINGLE_SKT, 2));
        return words;
    };
    return Case{name, 0x0100, 0, setUp, block, single};
}

// `dut` counts from 0 and goes into the bits from 8 up, so 1 gives 0xF100 and selects DUT2. The
// 0xF000 part is the value FpgaPins wrote and is kept.
void SingleSocket(Rig& r, int dut) {
    r.Wr(MODE, 2, 0x0200);
    r.Wr(SOCKET_CTRL, 2, static_cast<uint32_t>(0xF000 | (dut << 8)));
}

// A short sequence of accesses in one call, or each made on its own.
std::vector<uint32_t> RunOps(Rig& r, std::vector<hw::BusOp> ops, bool asSequence) {
    // `ops` is a copy, and results are stored back into it, so the caller's list can be used again
    // for the other form.
    if (asSequence) {
        r.sim.board.AccessSeq(ops.data(), ops.size());
    } else {
        for (hw::BusOp& op : ops) {
            board::Board& b = r.sim.board;
            switch (op.kind) {
                case hw::BusOp::Write: b.Access(op.addr, op.bytes, true, op.value); break;
                // The value comes from an earlier op in the same list, which must already have
                // been made: what a read fetched, or the operand of a write.
                case hw::BusOp::WriteBack: b.Access(op.addr, op.bytes, true, ops[op.from].value); break;
                case hw::BusOp::Read: op.value = b.Access(op.addr, op.bytes, false, 0); break;
                case hw::BusOp::Set:
                case hw::BusOp::Clear: {
                    // Set and Clear each cost two bus cycles, a read and then a write. The offsets
                    // used to time the gang writes in the set-ups depend on that count. op.value
                    // stays the operand; the value read is not reported.
                    uint32_t v = b.Access(op.addr, op.bytes, false, 0);
                    uint32_t w = op.kind == hw::BusOp::Set ? v | op.value : v & ~op.value;
                    // Cuts the result to the access width: for 2 bytes the mask is 0xFFFFFFFF >>
                    // 16 = 0xFFFF, for 4 bytes nothing is cut. The width must be at least 1, since
                    // a shift by 32 is undefined.
                    b.Access(op.addr, op.bytes, true, w & (0xFFFFFFFFu >> (32 - 8 * op.bytes)));
                    break;
                }
            }
        }
    }
    std::vector<uint32_t> v;
    // Every op's value is returned, writes included, so a sequence that altered an operand it
    // should leave alone would show up as well.
    for (const hw::BusOp& op : ops) v.push_back(op.value);
    return v;
}

// The per-socket address cycle as the FPGA interface makes it, byte `k` of each socket's row.
std::vector<hw::BusOp> AddressCycle(uint32_t base, const uint16_t bytes[4]) {
    // Fourteen ops making sixteen bus cycles. Their positions matter: op 4 reads DATA_ENABLE, op 7
    // is the gang write that clocks the address in, and op 9 restores DATA_ENABLE from op 4.
    // Callers rely on these indexes and on the gang write being the ninth cycle, so a change in
    // the order must be carried over to them.
    std::vector<hw::BusOp> ops;
    for (uint32_t d = 0; d < 4; ++d) ops.push_back({base + DUT_DATA1 + 2 * d, 2, hw::BusOp::Write, 0, bytes[d]});
    ops.push_back({base + DATA_ENABLE, 2, hw::BusOp::Read, 0, 0});
    ops.push_back({base + DATA_ENABLE, 2, hw::BusOp::Write, 0, 0xFFFF});
    ops.push_back({base + NAND_CTRL, 4, hw::BusOp::Set, 0, 0x20});
    ops.push_back({base + GANG_SKT, 2, hw::BusOp::Write, 0, 0});
    ops.push_back({base + NAND_CTRL, 4, hw::BusOp::Clear, 0, 0x20});
    // Puts back whatever op 4 read. The 4 is an index into this list, so it must be shifted when
    // the cycle is appended to a longer sequence.
    ops.push_back({base + DATA_ENABLE, 2, hw::BusOp::WriteBack, 4, 0});
    for (uint32_t d = 0; d < 4; ++d) ops.push_back({base + DUT_DATA1 + 2 * d, 2, hw::BusOp::Write, 0, 0});
    return ops;
}

// A page read whose address goes out as per-socket address cycles, each socket its own page,
// then a few gang reads showing what each device loaded.
// With `resetFirst`, the devices are reset just before, so that the gang write of the first
// address cycle comes exactly as they become ready (a cycle earlier they would be busy).
// With `oneSequence`, the five cycles, the compare registers' writes and the read command go
// as one sequence, as a page address and READ STATUS with its compare settings do.
Case AddressSequenceCase(const std::string& name, uint32_t ctrlDuringRun, bool resetFirst = false,
                         bool oneSequence = false) {
    auto setUp = [ctrlDuringRun, resetFirst](Rig& r) {
        for (int d = 0; d < 4; ++d) {
            board::NandPage page;
            // Each device gets its own fill, 0x11, 0x22, 0x33 and 0x44, on its own page of block
            // 9. The read-back registers can then tell which page each socket loaded.
            page.fill(static_cast<uint8_t>(0x11 * (d + 1)));
            r.sim.Dut(d).PageSet(9, static_cast<uint32_t>(d), page);
        }
        r.FpgaPins();
        // A value other than 0 and 0xFFFF, so that a sequence failing to restore DATA_ENABLE is
        // seen in the read at the end.
        r.Wr(DATA_ENABLE, 2, 0x5);
        if (resetFirst) {
            r.Gang(0x10, 0xFF);
            const uint64_t readyAt = r.sim.board.Clock().NowNs() + board::NandTiming{}.tRST;
            r.Wr(NAND_CTRL, 4, ctrlDuringRun);
            // The gang write is the ninth cycle of 120 ns: four data writes, a read and a write of
            // DATA_ENABLE, two cycles for the set, then the write itself. Starting 1080 ns before
            // the ready time makes it end exactly there. The clock is read again because the
            // NAND_CTRL write has taken time, and the subtraction is unsigned, so tRST must be
            // longer than all of this.
            r.sim.board.Clock().AdvanceNs(readyAt - 9 * 120 - r.sim.board.Clock().NowNs());
            return;
        }
        r.Gang(0x10 | ctrlDuringRun, 0x00);
        r.Wr(NAND_CTRL, 4, ctrlDuringRun);
    };
    // Builds both forms from one body, with `seq` as the only difference between them. The steps
    // outside RunOps are made as single accesses either way.
    auto run = [ctrlDuringRun, oneSequence](bool seq) {
        return [ctrlDuringRun, oneSequence, seq](Rig& r) {
            std::vector<uint32_t> v;
            std::vector<hw::BusOp> all;
            for (int k = 0; k < 5; ++k) {
                uint16_t bytes[4];
                for (int d = 0; d < 4; ++d) {
                    const uint32_t row = 9 * 64 + static_cast<uint32_t>(d);
                    // Cycles 0 and 1 are the column, always 0; cycles 2 to 4 take the row from its
                    // low byte. For the fourth socket the row is 9 * 64 + 3 = 0x243, giving 0x43,
                    // 0x02 and 0x00.
                    bytes[d] = static_cast<uint16_t>(k < 2 ? 0 : (row >> (8 * (k - 2))) & 0xFF);
                }
                std::vector<hw::BusOp> cycle = AddressCycle(r.Base(), bytes);
                if (oneSequence) {
                    // Op 9's source index was relative to its own cycle; in the joined list it
                    // moves by the number of ops already there. The second cycle's becomes 4 + 14
                    // = 18 and the fifth's 4 + 56 = 60, which still fits the 8-bit field.
                    cycle[9].from = static_cast<uint8_t>(cycle[9].from + all.size());
                    all.insert(all.end(), cycle.begin(), cycle.end());
                    continue;
                }
                std::vector<uint32_t> part = RunOps(r, cycle, seq);
                v.insert(v.end(), part.begin(), part.end());
            }
            if (oneSequence) {
                const uint32_t b = r.Base();
                // The compare registers are written between the address and the command, so the
                // sequence mixes plain register writes with cycles that reach the devices.
                all.push_back({b + COMPARE, 2, hw::BusOp::Write, 0, 0xFFFF});
                all.push_back({b + COMPARE_MASK, 2, hw::BusOp::Write, 0, 0xFF00});
                all.push_back({b + NAND_CTRL, 4, hw::BusOp::Set, 0, 0x10});
                all.push_back({b + GANG_SKT, 2, hw::BusOp::Write, 0, 0x30});
                all.push_back({b + NAND_CTRL, 4, hw::BusOp::Clear, 0, 0x10});
                v = RunOps(r, all, seq);
            } else {
                r.Gang(0x10 | ctrlDuringRun, 0x30);
            }
            // Drops CLE after the read command, which the Gang call above leaves raised. Without
            // it the reads below would not be plain data cycles in the ordinary cases.
            r.Wr(NAND_CTRL, 4, ctrlDuringRun);
            r.sim.board.Clock().AdvanceNs(30'000);
            for (int i = 0; i < 3; ++i) v.push_back(r.Rd(GANG_SKT, 2));
            for (uint32_t d = 0; d < 4; ++d) v.push_back(r.Rd(DUT_READ1 + 2 * d, 2));
            // Both registers were changed and restored within the address cycles, so their final
            // values are part of what is compared.
            v.push_back(r.Rd(DATA_ENABLE, 2));
            v.push_back(r.Rd(NAND_CTRL, 4));
            return v;
        };
    };
    return Case{name, 0x0100, 0, setUp, run(true), run(false)};
}

// Command cycles as the FPGA interface makes them (CLE set, the gang write, CLE cleared):
// after a reset, a read-ID command whose gang write comes exactly as the devices become ready
// (a cycle earlier they would refuse it), its address, and the ID bytes read back.
Case CommandSequenceCase(const std::string& name, int64_t lateNs) {
    auto setUp = [lateNs](Rig& r) {
        r.FpgaPins();
        r.Gang(0x10, 0xFF);
        const uint64_t readyAt = r.sim.board.Clock().NowNs() + board::NandTiming{}.tRST;
        r.Wr(NAND_CTRL, 4, 0);
        // The gang write is the third cycle, after the two of the set, hence 3 * 120. A `lateNs`
        // of 0 ends it at the ready time; -120 ends it one cycle sooner. The sum is done in signed
        // numbers because `lateNs` may be negative.
        const auto start = static_cast<uint64_t>(static_cast<int64_t>(readyAt) + lateNs - 3 * 120);
        r.sim.board.Clock().AdvanceNs(start - r.sim.board.Clock().NowNs());
    };
    // `line` is the control bit held during the write: 0x10 for a command, 0x20 for an address.
    // Set and Clear leave the other bits of NAND_CTRL as they are, unlike Gang, which replaces the
    // whole register.
    auto command = [](Rig& r, uint32_t line, uint16_t value, bool seq) {
        const uint32_t b = r.Base();
        return RunOps(r,
                      {{b + NAND_CTRL, 4, hw::BusOp::Set, 0, line},
                       {b + GANG_SKT, 2, hw::BusOp::Write, 0, value},
                       {b + NAND_CTRL, 4, hw::BusOp::Clear, 0, line}},
                      seq);
    };
    auto run = [command](bool seq) {
        return [command, seq](Rig& r) {
            std::vector<uint32_t> v = command(r, 0x10, 0x90, seq);
            for (uint32_t x : command(r, 0x20, 0x00, seq)) v.push_back(x);
            // Four gang reads step through the first four ID bytes; the read-back registers below
            // then hold what each socket gave on the last of them.
            for (uint32_t d = 0; d < 4; ++d) v.push_back(r.Rd(GANG_SKT, 2));
            for (uint32_t d = 0; d < 4; ++d) v.push_back(r.Rd(DUT_READ1 + 2 * d, 2));
            v.push_back(r.Rd(NAND_CTRL, 4));
            return v;
        };
    };
    return Case{name, 0x0100, 0, setUp, run(true), run(false)};
}

// A sequence that leaves the FPGA: the tick counter, an unmapped address, a 16-bit set and
// clear, and a write-back.
Case MixedSequenceCase(const std::string& name) {
    auto ops = [](Rig& r) {
        const uint32_t b = r.Base();
        // The first write carries more bits than its width, and the write-back later reuses that
        // same operand, so both forms must cut it alike. The tick counter is read near the start
        // and again at the end, which shows whether time moves on inside a sequence as it does
        // between single accesses.
        return std::vector<hw::BusOp>{
            {b + COMPARE_MASK, 2, hw::BusOp::Write, 0, 0x12345},
            {board::kTickCounterAddr, 2, hw::BusOp::Read, 0, 0},
            {0xF0000000u, 2, hw::BusOp::Read, 0, 0},
            {0xF0000000u, 4, hw::BusOp::Write, 0, 7},
            {b + COMPARE_MASK, 2, hw::BusOp::Set, 0, 0xF000},
            {b + COMPARE_MASK, 2, hw::BusOp::Clear, 0, 0x0F},
            {b + COMPARE, 2, hw::BusOp::WriteBack, 0, 0},
            {b + SOCKET_CTRL, 2, hw::BusOp::Set, 0, 0x800},
            {b + GANG_SKT, 2, hw::BusOp::Read, 0, 0},
            {b + 0x3, 2, hw::BusOp::Read, 0, 0},  // misaligned
            {board::kTickCounterAddr, 2, hw::BusOp::Read, 0, 0},
        };
    };
    auto run = [ops](bool seq) {
        return [ops, seq](Rig& r) {
            std::vector<uint32_t> v = RunOps(r, ops(r), seq);
            // A write's op reports only its operand, so the registers are read afterwards to see
            // what was actually stored.
            v.push_back(r.Rd(COMPARE, 2));
            v.push_back(r.Rd(COMPARE_MASK, 2));
            v.push_back(r.Rd(SOCKET_CTRL, 2));
            return v;
        };
    };
    return Case{name, 0x0100, 0, [](Rig& r) { r.FpgaPins(); }, run(true), run(false)};
}

// A sequence within the FPGA's window over registers that are more than storage: the mode
// word, the version, the read-back registers, a 32-bit word over the mode word, the ports.
Case FpgaSequenceCase(const std::string& name) {
    auto ops = [](Rig& r) {
        const uint32_t b = r.Base();
        // Writes are followed by reads within the same sequence, so each read must already see the
        // effect of the ops before it. The write-back takes its value from op 1, the mode word as
        // read after the set, and not from the set's operand.
        return std::vector<hw::BusOp>{
            {b + MODE, 2, hw::BusOp::Set, 0, 0xFFFF},
            {b + MODE, 2, hw::BusOp::Read, 0, 0},
            {b + SCOPE_PIN, 4, hw::BusOp::Read, 0, 0},
            {b + SCOPE_PIN, 4, hw::BusOp::Clear, 0, 0x80},
            {b + VERSION, 4, hw::BusOp::Write, 0, 0x1234},
            {b + VERSION + 2, 2, hw::BusOp::Read, 0, 0},
            {b + DUT_READ1 + 2, 2, hw::BusOp::Write, 0, 0x55},
            {b + DUT_READ1 + 2, 2, hw::BusOp::Read, 0, 0},
            {b + NAND_CTRL, 4, hw::BusOp::Set, 0, 0x10},
            {b + GANG_SKT, 2, hw::BusOp::Write, 0, 0x90},
            {b + NAND_CTRL, 4, hw::BusOp::Clear, 0, 0x10},
            {b + NAND_CTRL, 4, hw::BusOp::Set, 0, 0x20},
            {b + GANG_SKT, 2, hw::BusOp::Write, 0, 0x00},
            {b + NAND_CTRL, 4, hw::BusOp::Clear, 0, 0x20},
            {b + GANG_SKT, 2, hw::BusOp::Read, 0, 0},
            {b + DUT_READ1 + 6, 2, hw::BusOp::Read, 0, 0},
            {b + SINGLE_SKT, 2, hw::BusOp::Read, 0, 0},
            {b + PIN_CFG2, 2, hw::BusOp::WriteBack, 1, 0},
            {b + PIN_CFG2, 2, hw::BusOp::Read, 0, 0},
            {b + SM_CTRL, 4, hw::BusOp::Read, 0, 0},  // not on this FPGA
        };
    };
    auto run = [ops](bool seq) { return [ops, seq](Rig& r) { return RunOps(r, ops(r), seq); }; };
    return Case{name, 0x0100, 0, [](Rig& r) { r.FpgaPins(); }, run(true), run(false)};
}

// Polls the state machine's control register until its low byte is zero. A generous `maxReads`
// lets the program finish; a small one makes the poll give up while it is still running.
Case SmPollCase(const std::string& name, std::size_t maxReads) {
    auto setUp = [](Rig& r) {
        r.FpgaPins();
        r.StartSmProgram(2112, 5 * 64);
    };
    auto block = [maxReads](Rig& r) {
        std::size_t reads = 0;
        // Reads until the value under mask 0xFF equals 0, or `maxReads` reads have been made. The
        // read count is returned with the last value, so stopping one read early or late is a
        // difference even when the value is the same.
        uint32_t v = r.sim.board.ReadPoll(r.Base() + SM_CTRL, 4, 0xFF, 0, maxReads, &reads);
        return std::vector<uint32_t>{v, static_cast<uint32_t>(reads)};
    };
    auto single = [maxReads](Rig& r) {
        uint32_t v = 0;
        std::size_t reads = 0;
        // At least one read is always made, and the read that ends the poll is counted. On giving
        // up, the last busy value is returned.
        do {
            v = r.Rd(SM_CTRL, 4);
            ++reads;
        } while (reads < maxReads && (v & 0xFF) != 0);
        return std::vector<uint32_t>{v, static_cast<uint32_t>(reads)};
    };
    return Case{name, 0xF111, 6, setUp, block, single};
}

Case StreamPollCase(const std::string& name, std::size_t maxReads) {
    // The board gets a plain pointer to this buffer, so the lambdas share its ownership and keep
    // it alive as long as the case exists. That is also why forms that never touch its contents
    // capture it.
    auto medium = std::make_shared<std::vector<uint8_t>>(4224, 0x5A);
    auto setUp = [medium](Rig& r) {
        r.sim.board.SetMassStorage(medium.get());
        r.sim.board.Access(board::kTurboLaneBase + tl::MS_LEN, 4, true, 2112);
        r.Wr(TL_MS_BRAM_ADDR, 4, 0);
        // Written after length and target address, since this starts the transfer that the poll
        // waits for. Bit 0x100 of the same register reads as set while it runs.
        r.sim.board.Access(board::kTurboLaneBase + tl::MS_CTRL, 4, true, 0x1);
    };
    const uint32_t reg = board::kTurboLaneBase + tl::MS_CTRL;
    auto block = [maxReads, reg, medium](Rig& r) {
        std::size_t reads = 0;
        uint32_t v = r.sim.board.ReadPoll(reg, 4, 0x100, 0, maxReads, &reads);
        // Detaches the buffer once the poll is over, in both forms, including when the poll gave
        // up with the transfer still running.
        r.sim.board.SetMassStorage(nullptr);
        return std::vector<uint32_t>{v, static_cast<uint32_t>(reads)};
    };
    auto single = [maxReads, reg, medium](Rig& r) {
        uint32_t v = 0;
        std::size_t reads = 0;
        do {
            v = r.sim.board.Access(reg, 4, false, 0);
            ++reads;
        } while (reads < maxReads && (v & 0x100) != 0);
        r.sim.board.SetMassStorage(nullptr);
        return std::vector<uint32_t>{v, static_cast<uint32_t>(reads)};
    };
    return Case{name, 0xF112, 2, setUp, block, single};
}

// The sockets' status after a page program, polled with a pause of 20 tick-counter reads
// between tries, as the engine's busy wait does. `prepare` gives the devices their faults
// and busy times.
Case PacedPollCase(const std::string& name, std::size_t maxReads, std::function<void(Rig&)> prepare,
                   bool readInstead = false) {
    auto setUp = [prepare, readInstead](Rig& r) {
        // Faults and busy times must be in place before the program command below, because that is
        // when the devices begin the operation they affect.
        prepare(r);
        r.FpgaPins();
        if (readInstead) {
            r.ReadPage(64);
        } else {
            // Programs one byte of 0x00 at row 0x40, which is block 1 page 0: command 0x80, five
            // address bytes, the data with neither CLE nor ALE, then 0x10 to start. The 0x70 that
            // follows makes the devices answer reads with their status.
            r.Gang(0x10, 0x80);
            for (uint8_t a : {0, 0, 0x40, 0, 0}) r.Gang(0x20, a);
            r.Gang(0, 0x00);
            r.Gang(0x10, 0x10);
            r.Gang(0x10, 0x70);
        }
        r.Wr(NAND_CTRL, 4, 0);
        r.Wr(COMPARE, 2, 0xC0);
        // Leaves bits 7, 6 and 0 to be compared with 0xC0, that is ready and not failed. A busy
        // device differs in bit 6, and a failed one, at 0xC1, in bit 0, so its flag never clears
        // and the poll runs to its limit.
        r.Wr(COMPARE_MASK, 2, 0xFF3E);
    };
    auto dutReads = [](Rig& r, std::vector<uint32_t> v) {
        for (int d = 0; d < 4; ++d) v.push_back(r.Rd(DUT_READ1 + 2u * static_cast<uint32_t>(d), 2));
        return v;
    };
    auto block = [maxReads, dutReads](Rig& r) {
        std::size_t reads = 0;
        // Waits for all four flags to be 0, with 20 reads of the tick counter after each try that
        // does not succeed.
        uint16_t v = r.sim.board.ReadPollPaced(r.Base() + GANG_SKT, 0xF, 0, maxReads, board::kTickCounterAddr, 20,
                                               &reads);
        return dutReads(r, {v, static_cast<uint32_t>(reads)});
    };
    auto single = [maxReads, dutReads](Rig& r) {
        uint16_t pause[20];
        uint32_t v = 0;
        std::size_t reads = 0;
        while (true) {
            v = r.Rd(GANG_SKT, 2);
            ++reads;
            if ((v & 0xF) == 0) break;
            // The pause comes before the limit is checked, so giving up after 30 tries still makes
            // 30 * 20 = 600 tick reads, while success on the third try makes only 40. The pause
            // itself uses ReadRep even in this form, so the case checks the pacing and the stop,
            // not the tick reads one by one.
            r.sim.board.ReadRep(board::kTickCounterAddr, 2, pause, 20);
            if (reads >= maxReads) break;
        }
        return dutReads(r, {v, static_cast<uint32_t>(reads)});
    };
    return Case{name, 0x0100, 0, setUp, block, single};
}

void StaggeredBusyTimes(Rig& r) {
    for (int d = 0; d < 4; ++d) {
        board::NandTiming t;
        // Program times of 150, 190, 230 and 270 microseconds, so the sockets become ready one
        // after another and the flags go from 0xF through 0xE, 0xC and 0x8 to 0.
        t.tPROG = 150'000 + 40'000 * static_cast<uint64_t>(d);
        r.sim.Dut(d).SetTiming(t);
    }
}

std::vector<uint32_t> Words(std::size_t n) {
    std::vector<uint32_t> w(n);
    // Each word and each of the first word's bytes is different, so a swapped byte order or a
    // shifted word is noticed: 0x01020304, then 0x02040608. For larger i the product wraps modulo
    // 2^32, which is well defined for unsigned numbers.
    for (std::size_t i = 0; i < n; ++i) w[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
    return w;
}

Case BlockWriteCase(const std::string& name, uint32_t offset, std::size_t n) {
    auto readBack = [offset, n](Rig& r) {
        std::vector<uint32_t> v;
        for (std::size_t i = 0; i < n; ++i) {
            uint32_t at = offset + 4 * static_cast<uint32_t>(i);
            // Words past the window's end are not read back; a 0 holds their place. For the copy
            // starting 8 bytes before the end, the first two words are checked by value, and the
            // other two only through the bus counters and time.
            v.push_back(at + 4 <= kFpgaWindowBytes ? r.Rd(at, 4) : 0);
        }
        return v;
    };
    auto block = [offset, n, readBack](Rig& r) {
        std::vector<uint32_t> w = Words(n);
        // The count is in 32-bit words, not bytes: 528 words fill 2112 bytes.
        r.sim.board.WriteBlock(r.Base() + offset, w.data(), n);
        return readBack(r);
    };
    auto single = [offset, n, readBack](Rig& r) {
        std::vector<uint32_t> w = Words(n);
        for (std::size_t i = 0; i < n; ++i) r.Wr(offset + 4 * static_cast<uint32_t>(i), 4, w[i]);
        return readBack(r);
    };
    return Case{name, 0xF111, 6, [](Rig&) {}, block, single};
}

TEST(BlockForms, EachGivesWhatItsSingleAccessesGive) {
    const std::vector<Case> cases = {
        CompareCase("compare feed over a whole page", 2112, 0x4),
        CompareCase("compare feed shorter than the page", 300, 0x4),
        CompareCase("compare feed past the page's end", 2200, 0x4),
        CompareCase("compare feed with ALE active (protocol errors)", 10, 0x4 | 0x20),
        CompareCase("compare feed, two sockets holding one stored page", 2112, 0),
        CompareCase("compare feed, two sockets holding one stored page that differs", 2112, 0, 50),
        GangReadCase("gang reads over a whole page", 2112, 0x4, false),
        GangReadCase("gang reads over erased and zero pages", 2112, 0x4, true),
        GangReadCase("gang reads past the page's end", 2200, 0x4, false),
        GangReadCase("gang reads, every socket selected", 2112, 0, false),
        GangReadCase("gang reads, every socket selected, erased and zero pages", 2112, 0, true),
        GangReadCase("gang reads comparing the high byte a byte-wide device leaves open", 2112, 0, true, 0x0000),
        GangReadCase("gang reads ignoring every bit", 2112, 0, true, 0xFFFF),
        GangReadCase("gang reads with CLE active (protocol errors)", 10, 0x4 | 0x10, false),
        GangBurstCase("gang-read bursts over a blank page", 2112, 256, 0xF, SIZE_MAX),
        GangBurstCase("gang-read bursts stopping after the burst with the first word not blank", 2112, 256, 0xF, 700),
        GangBurstCase("gang-read bursts, the word not blank in the last, short burst", 2112, 256, 0xF, 2100),
        GangBurstCase("gang-read bursts past a socket already reported", 2112, 256, 0xD, 700),
        GangBurstCase("gang-read bursts from the middle of the page, one burst", 900, 1000, 0xF, 1500,
                      [](Rig& r) {
                          // Skips 1212 of the page's 2112 words, leaving exactly the 900 that the
                          // case reads. The burst of 1000 is therefore cut to 900, and the word at
                          // 1500 turns up as number 288 of the run.
                          std::vector<uint16_t> skip(1212);
                          r.sim.board.ReadRep(r.Base() + GANG_SKT, 2, skip.data(), skip.size());
                      }),
        GangBurstCase("gang-read bursts past the page's end", 2200, 256, 0xF, SIZE_MAX),
        GangBurstCase("gang-read bursts stopping at the empty socket", 2112, 256, 0xF, SIZE_MAX,
                      [](Rig& r) { r.Wr(COMPARE, 2, 0x00FE); }),
        GangBurstCase("gang-read bursts comparing the high byte", 2112, 256, 0xF, SIZE_MAX,
                      [](Rig& r) { r.Wr(COMPARE_MASK, 2, 0x0000); }),
        GangBurstCase("gang-read bursts with one socket deselected", 2112, 100, 0xF, 700,
                      [](Rig& r) { r.Wr(NAND_CTRL, 4, 0x2); }),
        GangBurstCase("gang-read bursts with DUT3 just reset (busy, not giving data)", 2112, 256, 0xF, 700,
                      [](Rig& r) {
                          // 0xB deselects DUT1, DUT2 and DUT4, so only DUT3 takes the reset. The
                          // next write selects all of them again while DUT3 is still busy.
                          r.Gang(0xB | 0x10, 0xFF);
                          r.Wr(NAND_CTRL, 4, 0);
                      }),
        GangBurstCase("gang-read bursts with CLE active (protocol errors)", 40, 16, 0xF, 3,
                      [](Rig& r) { r.Wr(NAND_CTRL, 4, 0x10); }),
        SingleReadCase("single-socket reads of DUT2's page", 2112, [](Rig& r) { SingleSocket(r, 1); }),
        SingleReadCase("single-socket reads past the page's end", 2150, [](Rig& r) { SingleSocket(r, 0); }),
        SingleReadCase("single-socket reads of the first active socket", 700, [](Rig&) {}),
        SingleReadCase("single-socket reads of an empty socket", 40, [](Rig& r) { SingleSocket(r, 3); }),
        SingleReadCase("single-socket reads of a deselected socket", 40,
                       [](Rig& r) {
                           SingleSocket(r, 2);
                           // Bit 0x4 is DUT3's chip enable, the very socket that was just chosen
                           // as the single one.
                           r.Wr(NAND_CTRL, 4, 0x4);
                       }),
        SingleReadCase("single-socket reads with the pins not driven (protocol errors)", 30,
                       [](Rig& r) { r.Wr(PIN_CFG, 4, 0); }),
        SingleReadCase("single-socket reads of a device giving its status", 30,
                       [](Rig& r) {
                           SingleSocket(r, 0);
                           r.Gang(0x10, 0x70);
                           r.Wr(NAND_CTRL, 4, 0);
                       }),
        AddressSequenceCase("per-socket address cycles as sequences", 0),
        AddressSequenceCase("per-socket address cycles with CLE also active (protocol errors)", 0x10),
        AddressSequenceCase("per-socket address cycles as the devices become ready (protocol errors)", 0, true),
        AddressSequenceCase("a page address's cycles and its command as one sequence", 0, false, true),
        AddressSequenceCase("a page address as one sequence with CLE also active (protocol errors)", 0x10, false, true),
        AddressSequenceCase("a page address as one sequence as the devices become ready", 0, true, true),
        CommandSequenceCase("command cycles as sequences, the first as the devices become ready", 0),
        CommandSequenceCase("command cycles as sequences, the first a cycle before the devices are ready", -120),
        MixedSequenceCase("a sequence over the tick counter, an unmapped address and set/clear"),
        FpgaSequenceCase("a sequence over the FPGA's mode, version, read-back registers and ports"),
        SmPollCase("state-machine poll until done", 1'000'000),
        SmPollCase("state-machine poll giving up while busy", 100),
        StreamPollCase("stream poll until done", 750'000),
        StreamPollCase("stream poll giving up while busy", 10),
        PacedPollCase("paced poll until sockets with staggered busy times are ready", 1000, StaggeredBusyTimes),
        PacedPollCase("paced poll giving up while sockets are busy", 30, StaggeredBusyTimes),
        PacedPollCase("paced poll giving up on a socket whose program failed", 400,
                      [](Rig& r) { r.sim.Dut(1).AddFault(board::NandFault{board::NandFaultKind::ProgramFail}); }),
        PacedPollCase("paced poll with a socket stuck busy and an empty one", 400,
                      [](Rig& r) {
                          r.sim.Dut(2).AddFault(board::NandFault{board::NandFaultKind::StuckBusy});
                          r.sim.fpga.Insert(0, nullptr);
                      }),
        PacedPollCase("paced poll of sockets giving data, not status", 50, [](Rig&) {}, true),
        BlockWriteCase("copy into the first page-RAM bank", BRAM1, 528),
        BlockWriteCase("copy into the address words", SM_ADDR, 5),
        BlockWriteCase("copy running off the window's end", kFpgaWindowBytes - 8, 4),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome block = RunCase(c, true);
        Outcome single = RunCase(c, false);
        // Not an assertion that ends the test: the remaining cases still run, and the trace above
        // names the one that failed.
        EXPECT_EQ(block, single);
    }
}

// Checks the flags against values worked out by hand. The comparison of the two forms would not
// notice if both were wrong in the same way.
TEST(BlockForms, CompareFeedFlagsTheDifferingSocketAndTheEmptyOneAtTheirBytes) {
    Case c = CompareCase("page", 2112, 0x4);
    Outcome o = RunCase(c, true);
    // The outcome also holds the five register reads after the flags. The size check must abort on
    // failure, since the loop below indexes without one.
    ASSERT_GE(o.values.size(), 2112u);
    for (std::size_t i = 0; i < 2112; ++i) {
        // DUT3 is deselected (CE), DUT4's socket is empty and answers 0xFF.
        uint32_t expect = 0x8u | (i == 100 || i == 2000 ? 0x2u : 0u);
        // Where the expected byte is itself 0xFF, the empty socket's answer matches and its flag
        // drops. That first happens at i = 102, where 102 * 5 + 1 = 511, and then every 256 bytes.
        if (((i * 5 + 1) & 0xFF) == 0xFF) expect &= ~0x8u;
        ASSERT_EQ(o.values[i], expect) << i;
    }
}

TEST(BlockForms, ChangingTheChipSelectsIsSeenByTheNextCycle) {
    board::SimProgrammer sim(0xF111, 6);
    board::Board& b = sim.board;
    const uint32_t base = b.FpgaBase();
    // The register is used once while mapped, so that anything the board remembers about the
    // address is already in place when the mapping changes below.
    b.Access(base + SM_SWITCH_MASK1, 4, true, 0x12);
    EXPECT_EQ(b.Access(base + SM_SWITCH_MASK1, 4, false, 0), 0x12u);
    const int cs = b.FpgaChipSelect();
    const uint32_t br = b.BR(cs);
    b.SetBR(cs, br & ~board::kBrValid);
    // With the valid bit cleared, the very next read must find no target: all ones come back and
    // one bus error is counted. A board still using the old mapping would return 0x12.
    EXPECT_EQ(b.Access(base + SM_SWITCH_MASK1, 4, false, 0), 0xFFFFFFFFu);
    EXPECT_EQ(b.Stats().busErrors, 1u);
    // Through the memory controller's own registers, as the platform writes them.
    b.Access(board::kImmrBase + board::BrOffset(cs), 4, true, br);
    // The old value is back, so the register kept its content while it was unmapped and only the
    // way to it was cut.
    EXPECT_EQ(b.Access(base + SM_SWITCH_MASK1, 4, false, 0), 0x12u);
    b.Attach(cs, nullptr);
    // The chip select is valid again this time, but no device is attached to it, and the answer is
    // the same all ones.
    EXPECT_EQ(b.Access(base + SM_SWITCH_MASK1, 4, false, 0), 0xFFFFFFFFu);
    b.AttachFpga(&sim.fpga);
}

}  // namespace

namespace {

// Tests the sequence form alone. The refused ops must not end the sequence: the read after them
// still has to return what the first op wrote.
TEST(BlockForms, ASequenceAnswersAnOpItCannotMakeAsABusError) {
    Rig r(0x0100, 0);
    const uint32_t b = r.Base();
    std::vector<hw::BusOp> ops = {
        {b + COMPARE, 2, hw::BusOp::Write, 0, 0x1234},
        {b + COMPARE, 3, hw::BusOp::Read, 0, 0},           // no such width
        {b + COMPARE_MASK, 2, hw::BusOp::WriteBack, 3, 0},  // of an op not yet made
        {b + COMPARE, 2, hw::BusOp::Read, 0, 0},
    };
    r.sim.board.AccessSeq(ops.data(), ops.size());
    // A copy taken before the register read at the end of the test, so that read does not disturb
    // the counts. Refused ops count as bus errors and not as reads or writes.
    const board::BusStats s = r.sim.board.Stats();
    EXPECT_EQ(s.busErrors, 2u);
    EXPECT_EQ(s.reads, 1u);
    EXPECT_EQ(s.writes, 1u);
    EXPECT_EQ(ops[1].value, 0xFFFFFFFFu);
    EXPECT_EQ(ops[3].value, 0x1234u);
    // The refused write-back must not have stored anything, neither the value of the later op nor
    // all ones.
    EXPECT_EQ(r.Rd(COMPARE_MASK, 2), 0u);
}

}  // namespace
