/*
 * Checks a simulated NAND chip by driving its command, address and data cycles, with the time of
 * each cycle passed in by the caller. Pins owns the clock and turns page reads, programs and
 * erases into cycle sequences; the tests then look into the array directly through PageGet,
 * PageErased or the counters. An operation's data and result are valid only once its busy time has
 * passed, so the helpers poll for ready before they go on. The device collects protocol errors in
 * a list instead of throwing them, and many tests end by requiring that list to be empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/NandDevice.h"

namespace {

using board::kNandPageBytes;
using board::NandDevice;
using board::NandFault;
using board::NandFaultKind;
using board::NandPage;

constexpr uint64_t kCycleNs = 100;

// Drives one device's pins with a time cursor, as a bus would.
class Pins {
public:
    // Keeps a reference only, so the device must outlive this object; the tests declare the device
    // first.
    explicit Pins(NandDevice& d) : m_d(d) {}
    void Cmd(uint8_t c) { m_d.Command(c, Tick()); }
    void Addr(uint8_t a) { m_d.Address(a, Tick()); }
    // Five address cycles, low byte first: two for the column, three for the row. Block 7, page 3
    // is row 7 * 64 + 3 = 451 = 0x1C3, sent as 00 00 C3 01 00.
    void Row(uint32_t block, uint32_t page, uint32_t column = 0) {
        // The page takes the low six bits, so it must stay below 64 or it would spill into the
        // next block.
        uint32_t row = block * 64 + page;
        for (uint8_t a : {uint8_t(column), uint8_t(column >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)})
            Addr(a);
    }
    // Narrows to one byte; the x16 test calls ReadData itself to see whole words.
    uint8_t Read() { return m_d.ReadData(Tick()); }
    void Write(const std::vector<uint8_t>& v) {
        for (uint8_t b : v) m_d.WriteData(b, Tick());
    }
    // Leaves the device giving out status, so page data needs another 0x00 before it can be read
    // again.
    uint8_t Status() {
        Cmd(0x70);
        return Read();
    }
    // Waits for R/B by polling the status as the engine does; false after `limit` polls.
    bool WaitReady(int limit = 100000) {
        // One 0x70 is enough: every read after it gives the status at that moment.
        Cmd(0x70);
        for (int i = 0; i < limit; ++i) {
            if (Read() & board::kStatusReady) return true;
            // With the read cycle's own 100 ns a failed poll costs 1100 ns, so the default limit
            // covers about 110 ms of simulated time.
            t += 1000;
        }
        return false;
    }
    // With n below the page size the register keeps its position, and a later Read goes on at byte
    // n.
    std::vector<uint8_t> ReadPage(uint32_t block, uint32_t page, uint32_t n = kNandPageBytes) {
        Cmd(0x00);
        Row(block, page);
        Cmd(0x30);
        WaitReady();
        // The polling switched the output to status. A 0x00 with no address and no 0x30 switches
        // it back to the loaded page without starting another load.
        Cmd(0x00);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(Read());
        return out;
    }
    // Programs from column 0; data may be shorter than the page. The result is the status byte, so
    // callers mask it with kStatusFail.
    uint8_t Program(uint32_t block, uint32_t page, const std::vector<uint8_t>& data) {
        Cmd(0x80);
        Row(block, page);
        Write(data);
        Cmd(0x10);
        WaitReady();
        return Status();
    }
    // Erase takes the three row cycles only, with no column. The page bits in the row are zero.
    uint8_t Erase(uint32_t block) {
        Cmd(0x60);
        uint32_t row = block * 64;
        Addr(uint8_t(row));
        Addr(uint8_t(row >> 8));
        Addr(uint8_t(row >> 16));
        Cmd(0xD0);
        WaitReady();
        return Status();
    }
    // Moves the clock before returning it, so each cycle has its own, later time and the first one
    // happens at 100 ns.
    uint64_t Tick() { return t += kCycleNs; }
    uint64_t t = 0;

private:
    NandDevice& m_d;
};

// Byte i is the low eight bits of seed + 7 * i, so a short pattern is the start of a longer one
// with the same seed, and two different seeds differ in every byte.
std::vector<uint8_t> Pattern(uint8_t seed, std::size_t n = kNandPageBytes) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST(NandDevice, ReadIdGivesTheTablesIdAndAWrongIdFaultChangesOneByte) {
    NandDevice d;
    Pins p(d);
    p.Cmd(0x90);
    p.Addr(0x00);
    std::vector<uint8_t> id;
    for (int i = 0; i < 5; ++i) id.push_back(p.Read());
    EXPECT_EQ(id, (std::vector<uint8_t>{0x01, 0xDC, 0x90, 0x95, 0x54}));
    // Byte index 1 picks the second ID byte, so 0xDC becomes 0xDA while the first byte stays 0x01.
    d.AddFault(NandFault{NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 1, 0, 0xDA});
    // A new 0x90 starts the ID again at byte 0, although five bytes were already read.
    p.Cmd(0x90);
    p.Addr(0x00);
    EXPECT_EQ(p.Read(), 0x01);
    EXPECT_EQ(p.Read(), 0xDA);
    EXPECT_TRUE(d.ProtocolErrors().empty());
}

TEST(NandDevice, ProgramOnlyClearsBitsAndEraseSetsTheBlockToFF) {
    NandDevice d;
    Pins p(d);
    // A page that was never programmed reads as erased.
    EXPECT_EQ(p.ReadPage(7, 3), std::vector<uint8_t>(kNandPageBytes, 0xFF));
    std::vector<uint8_t> a = Pattern(0x5A), b = Pattern(0xC3);
    EXPECT_EQ(p.Program(7, 3, a) & board::kStatusFail, 0);
    // Programming again without an erase is no failure, but it can only turn ones into zeros. Byte
    // 0 ends as 0x5A & 0xC3 = 0x42.
    EXPECT_EQ(p.Program(7, 3, b) & board::kStatusFail, 0);
    std::vector<uint8_t> expect(kNandPageBytes);
    for (std::size_t i = 0; i < expect.size(); ++i) expect[i] = a[i] & b[i];
    EXPECT_EQ(p.ReadPage(7, 3), expect);
    // A partial program leaves the rest of the page as it was (0xFF in the register).
    p.Program(7, 4, std::vector<uint8_t>(10, 0x00));
    auto part = p.ReadPage(7, 4);
    EXPECT_EQ(part[9], 0x00);
    EXPECT_EQ(part[10], 0xFF);
    EXPECT_EQ(p.Erase(7) & board::kStatusFail, 0);
    EXPECT_TRUE(d.PageErased(7, 3));
    EXPECT_TRUE(d.PageErased(7, 4));
    // Erased pages take no storage: the count falls back to zero rather than keeping pages full of
    // 0xFF.
    EXPECT_EQ(d.StoredPages(), 0u);
    EXPECT_TRUE(d.ProtocolErrors().empty());
}

TEST(NandDevice, ResetAndRandomDataInputAndOutputBehaveAsOnTheDevice) {
    NandDevice d;
    Pins p(d);
    // Reset abandons an open program: the later confirm has nothing to program.
    p.Cmd(0x80);
    p.Row(1, 0);
    p.Write({0x00});
    p.Cmd(0xFF);
    // Reset may keep the device busy too, so the next command waits for ready.
    EXPECT_TRUE(p.WaitReady());
    p.Cmd(0x10);
    EXPECT_TRUE(d.PageErased(1, 0));
    // The one error is the stray 0x10. It is cleared below so that the check at the end covers
    // only the steps that follow.
    EXPECT_EQ(d.ProtocolErrors().size(), 1u);
    d.ClearProtocolErrors();
    // Random data input moves the column within the open program.
    p.Cmd(0x80);
    p.Row(1, 1, 4);
    p.Write({0x11});
    // Only two column cycles follow 0x85; the row given after 0x80 stays in force.
    p.Cmd(0x85);
    p.Addr(0x00);
    p.Addr(0x08);  // column 0x800: the spare area
    p.Write({0x22});
    p.Cmd(0x10);
    p.WaitReady();
    NandPage pg = d.PageGet(1, 1);
    EXPECT_EQ(pg[4], 0x11);
    EXPECT_EQ(pg[0x800], 0x22);
    // Bytes skipped by the column jump keep 0xFF in the register and so program nothing.
    EXPECT_EQ(pg[5], 0xFF);
    // Random data output reads from another column of the loaded page.
    p.Cmd(0x00);
    p.Row(1, 1);
    p.Cmd(0x30);
    p.WaitReady();
    p.Cmd(0x00);
    EXPECT_EQ(p.Read(), 0xFF);
    // 0x05, two column cycles and 0xE0 move the read position inside the register. The array is
    // not read again, so no wait is needed.
    p.Cmd(0x05);
    p.Addr(0x00);
    p.Addr(0x08);
    p.Cmd(0xE0);
    EXPECT_EQ(p.Read(), 0x22);
    // The fail bit of a failed program stays until the next operation starts.
    d.AddFault(NandFault{NandFaultKind::ProgramFail, 2, 0});
    EXPECT_NE(p.Program(2, 0, {0x00}) & board::kStatusFail, 0);
    // Reading the status does not clear the fail bit.
    EXPECT_NE(p.Status() & board::kStatusFail, 0);
    // The fault names page 0 only, so starting a program on page 1 clears the old fail bit and
    // then succeeds.
    EXPECT_EQ(p.Program(2, 1, {0x00}) & board::kStatusFail, 0);
    EXPECT_TRUE(d.ProtocolErrors().empty());
}

TEST(NandDevice, ReadyBusyFollowsSimulatedTimeWithTheDocumentedBusyTimes) {
    board::NandTiming tm;
    NandDevice d(nullptr, tm);
    struct Case {
        const char* what;
        uint64_t busy;
    };
    uint64_t t = 0;
    for (const Case& c : {Case{"read", tm.tR}, Case{"program", tm.tPROG}, Case{"erase", tm.tBERS}}) {
        SCOPED_TRACE(c.what);
        // A full second between cases puts each one well past the busy time of the case before.
        t += 1'000'000'000ull;
        std::string w = c.what;
        // Row 320 = 0x140 goes out as 0x40, 0x01, 0x00. All cycles carry the same time t, so the
        // busy time counts exactly from the confirm command.
        uint32_t row = 5 * 64;
        if (w == "read") {
            d.Command(0x00, t);
            for (uint8_t a : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(0)}) d.Address(a, t);
            d.Command(0x30, t);
        } else if (w == "program") {
            d.Command(0x80, t);
            for (uint8_t a : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(0)}) d.Address(a, t);
            d.WriteData(0x12, t);
            d.Command(0x10, t);
        } else {
            d.Command(0x60, t);
            for (uint8_t a : {uint8_t(row), uint8_t(row >> 8), uint8_t(0)}) d.Address(a, t);
            d.Command(0xD0, t);
        }
        // The device is busy from t up to but not including t + busy: the last nanosecond before
        // is still busy, and t + busy itself is ready.
        EXPECT_FALSE(d.Ready(t + c.busy - 1));
        // The status command is allowed while busy and must leave no protocol error. The later
        // read at t + busy needs no second 0x70, as the status is worked out anew on each read.
        d.Command(0x70, t + 1);
        EXPECT_EQ(d.ReadData(t + 2) & board::kStatusReady, 0);
        EXPECT_NE(d.ReadData(t + c.busy) & board::kStatusReady, 0);
        EXPECT_TRUE(d.Ready(t + c.busy));
    }
    EXPECT_TRUE(d.ProtocolErrors().empty());
}

TEST(NandDevice, WriteProtectFailsProgramAndEraseAndKeepsTheContents) {
    NandDevice d;
    Pins p(d);
    // Programmed before the protection goes on, so that there are contents to keep.
    p.Program(2, 0, Pattern(1));
    d.SetWriteProtect(true);
    uint8_t s = p.Program(2, 1, Pattern(2));
    EXPECT_NE(s & board::kStatusFail, 0);
    // This bit is set when writing is allowed, so protection shows as a zero.
    EXPECT_EQ(s & board::kStatusNotProtected, 0);
    EXPECT_NE(p.Erase(2) & board::kStatusFail, 0);
    EXPECT_TRUE(d.PageErased(2, 1));
    // Reading still works under write protection.
    EXPECT_EQ(p.ReadPage(2, 0), Pattern(1));
}

// Each fault kind, as a test or job fills the socket's fault record.
TEST(NandDevice, InjectedFaultsActWhereAndWhenTheirRecordSays) {
    struct Case {
        const char* name;
        NandFault fault;
    };
    // Fields left out take the record's defaults. The seventh value is the number of operations
    // that still succeed first: 1 lets one through before the device sticks, 2 lets two through
    // before block 3 goes bad.
    const Case cases[] = {
        {"program fail at 3/5", NandFault{NandFaultKind::ProgramFail, 3, 5}},
        {"erase fail at 3", NandFault{NandFaultKind::EraseFail, 3}},
        {"bit 2 of byte 100 flips in 3/5", NandFault{NandFaultKind::BitFlip, 3, 5, 100, 2}},
        {"stuck busy from the second busy operation", NandFault{NandFaultKind::StuckBusy, board::kAnyBlock, board::kAnyPage, 0, 0, 0, 1}},
        {"absent", NandFault{NandFaultKind::Absent}},
        {"block 3 goes bad after two good operations", NandFault{NandFaultKind::GoesBad, 3, board::kAnyPage, 0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case keeps faults and operation counts from carrying over.
        NandDevice d;
        d.AddFault(c.fault);
        Pins p(d);
        std::vector<uint8_t> data = Pattern(9);
        switch (c.fault.kind) {
            case NandFaultKind::ProgramFail:
                EXPECT_EQ(p.Program(3, 4, data) & board::kStatusFail, 0);
                EXPECT_NE(p.Program(3, 5, data) & board::kStatusFail, 0);
                // A program failed by the fault leaves the page erased, with no part of the data
                // stored.
                EXPECT_TRUE(d.PageErased(3, 5));
                EXPECT_FALSE(d.PageErased(3, 4));
                break;
            case NandFaultKind::EraseFail:
                EXPECT_EQ(p.Erase(2) & board::kStatusFail, 0);
                EXPECT_NE(p.Erase(3) & board::kStatusFail, 0);
                break;
            case NandFaultKind::BitFlip: {
                p.Program(3, 5, data);
                auto back = p.ReadPage(3, 5);
                std::vector<uint8_t> expect = data;
                // Bit 2 is the mask 0x04. The flip happens on the way out of the array, so only
                // the read data differs.
                expect[100] ^= 0x04;
                EXPECT_EQ(back, expect);
                EXPECT_EQ(d.PageGet(3, 5)[100], data[100]);  // the array itself holds the data
                EXPECT_EQ(p.ReadPage(3, 4), std::vector<uint8_t>(kNandPageBytes, 0xFF));
                break;
            }
            case NandFaultKind::StuckBusy:
                // This is the one operation the record lets through; the next one never finishes.
                EXPECT_EQ(p.Program(3, 4, data) & board::kStatusFail, 0);
                // Sent by hand because Program would poll 100000 times before giving up.
                p.Cmd(0x80);
                p.Row(3, 5);
                p.Cmd(0x10);
                EXPECT_FALSE(p.WaitReady(50));
                // Even a reset does not free a stuck device.
                p.Cmd(0xFF);
                EXPECT_FALSE(p.WaitReady(50));
                break;
            case NandFaultKind::Absent:
                p.Cmd(0x90);
                p.Addr(0);
                EXPECT_EQ(p.Read(), 0xFF);
                // An empty socket reads 0xFF, which has the ready bit and the fail bit both set.
                // WaitReady therefore returns at once and the program looks failed.
                EXPECT_EQ(p.Program(3, 5, data), 0xFF);
                EXPECT_TRUE(d.PageErased(3, 5));
                EXPECT_TRUE(d.Counters().commands.empty());
                break;
            case NandFaultKind::GoesBad:
                // The program and the erase use up the two good operations, so the third and
                // fourth on this block fail. Block 4 is not named by the fault and goes on
                // working.
                EXPECT_EQ(p.Program(3, 0, data) & board::kStatusFail, 0);
                EXPECT_EQ(p.Erase(3) & board::kStatusFail, 0);
                EXPECT_NE(p.Program(3, 1, data) & board::kStatusFail, 0);
                EXPECT_NE(p.Erase(3) & board::kStatusFail, 0);
                EXPECT_EQ(p.Erase(4) & board::kStatusFail, 0);
                break;
            default:
                break;
        }
    }
}

TEST(NandDevice, SeededRandomFlipsAreReproducible) {
    // Each run has its own device and reads a page that was never programmed, so every zero bit in
    // the result is a flip.
    auto run = [](uint32_t seed) {
        NandDevice d;
        // The last two values are the rate in parts per million and the seed.
        d.AddFault(NandFault{NandFaultKind::RandomFlips, board::kAnyBlock, board::kAnyPage, 0, 0, 0, 0, 2000, seed});
        Pins p(d);
        return p.ReadPage(1, 1);
    };
    auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    int flipped = 0;
    for (uint8_t v : a)
        for (int i = 0; i < 8; ++i) flipped += ((v >> i) & 1) == 0;
    // At 2000 ppm about 34 of the bits flip. The bounds are wide, so the test does not depend on
    // one exact sequence.
    EXPECT_GT(flipped, 0);
    EXPECT_LT(flipped, 200);  // about 2000 ppm of 16896 bits
}

TEST(NandDevice, ProtocolErrorsAreRecorded) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*drive)(Pins&);
    };
    const Case cases[] = {
        {"unknown command", [](Pins& p) { p.Cmd(0x23); }},
        {"program confirm without 0x80", [](Pins& p) { p.Cmd(0x10); }},
        {"read confirm without an address", [](Pins& p) { p.Cmd(0x00); p.Cmd(0x30); }},
        {"address without a command", [](Pins& p) { p.Addr(1); }},
        {"data input outside a program", [](Pins& p) { p.Write({1}); }},
        {"data read while busy", [](Pins& p) { p.Cmd(0x00); p.Row(1, 1); p.Cmd(0x30); p.Read(); }},
        {"erase confirm with two address cycles", [](Pins& p) { p.Cmd(0x60); p.Addr(0); p.Addr(0); p.Cmd(0xD0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NandDevice d;
        Pins p(d);
        c.drive(p);
        // Exactly one error is required: a rejected cycle must not set off a second one. The read
        // while busy comes 100 ns after its confirm, with no polling between.
        EXPECT_EQ(d.ProtocolErrors().size(), 1u);
    }
}

TEST(NandDevice, FactoryBadBlocksCarryTheirMarksInTheFirstPagesSpare) {
    NandDevice d;
    d.SetFactoryBad(9);
    Pins p(d);
    // Byte 2048 is the first of the spare area. The mark is a single zero byte in pages 0 and 1,
    // and the data area stays 0xFF.
    for (uint32_t page : {0u, 1u}) {
        auto pg = p.ReadPage(9, page);
        EXPECT_EQ(pg[2048], 0x00) << page;
        EXPECT_EQ(pg[2049], 0xFF) << page;
        EXPECT_EQ(pg[0], 0xFF) << page;
    }
    // Neither the third page of the bad block nor the next block carries a mark.
    EXPECT_EQ(p.ReadPage(9, 2)[2048], 0xFF);
    EXPECT_EQ(p.ReadPage(10, 0)[2048], 0xFF);
}

TEST(NandDevice, SocketsHoldingTheSamePageShareOneCopyUntilOneChangesIt) {
    // Declared before the devices that point to it, so it is destroyed after them.
    board::PagePool pool;
    std::vector<std::unique_ptr<NandDevice>> devs;
    for (int i = 0; i < 4; ++i) devs.push_back(std::make_unique<NandDevice>(&pool));
    NandPage page;
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    for (auto& d : devs) d->PageSet(100, 1, page);
    EXPECT_EQ(pool.DistinctPages(), 1u);
    Pins p(*devs[2]);
    // 0xFF clears no bits, so byte 0 stays; 0x00 turns byte 1 from 0x01 to zero. The bytes after
    // these two keep their old values.
    p.Program(100, 1, std::vector<uint8_t>{0xFF, 0x00});
    // One copy is still shared by the other three sockets, the second belongs to the changed one.
    EXPECT_EQ(pool.DistinctPages(), 2u);
    EXPECT_EQ(devs[0]->PageGet(100, 1), page);
    EXPECT_EQ(devs[2]->PageGet(100, 1)[1], 0x00);
    EXPECT_EQ(devs[2]->PageGet(100, 1)[2], 0x02);
}

// A layout that jumps over part of the image (padding, blocks left out) must still refer to
// the image's pages rather than copy every later page once per socket.
TEST(NandDevice, PagesOfTheImageAreSharedWhereverTheLayoutJumpsTo) {
    constexpr std::size_t kPages = 4 * board::kNandPagesPerBlock;
    auto medium = std::make_shared<std::vector<uint8_t>>(kPages * kNandPageBytes);
    // The i / 4099 term keeps pages apart. With i * 7 alone the bytes repeat every 256, and 4 *
    // 2112 is a multiple of 256, so every fourth page would be the same.
    for (std::size_t i = 0; i < medium->size(); ++i) (*medium)[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    board::PagePool pool;
    pool.ShareWith(medium);
    NandDevice d(&pool);
    auto imagePage = [&](std::size_t k) {
        NandPage page;
        std::memcpy(page.data(), medium->data() + k * kNandPageBytes, kNandPageBytes);
        return page;
    };
    // Far past the cursor, then back to the start, then a page the image does not hold.
    for (uint32_t p = 0; p < 8; ++p) d.PageSet(0, p, imagePage(3 * board::kNandPagesPerBlock + p));
    for (uint32_t p = 0; p < 8; ++p) d.PageSet(1, p, imagePage(p));
    // Pages found in the image are referred to there and do not count as copies in the pool.
    EXPECT_EQ(pool.DistinctPages(), 0u);
    NandPage own = imagePage(5);
    // One changed bit is enough to stop the page matching the image, so it needs its own copy.
    own[100] ^= 1;
    d.PageSet(2, 0, own);
    EXPECT_EQ(pool.DistinctPages(), 1u);
    EXPECT_EQ(d.PageGet(0, 3), imagePage(3 * board::kNandPagesPerBlock + 3));
    EXPECT_EQ(d.PageGet(2, 0), own);
}

TEST(NandDevice, ThePageRegisterKeepsWhatAReadLoadedWhileTheArrayChanges) {
    NandDevice d;
    Pins p(d);
    ASSERT_EQ(p.Program(3, 0, Pattern(1)) & board::kStatusFail, 0);
    // Stops after ten bytes, leaving the read position at byte 10.
    auto head = p.ReadPage(3, 0, 10);
    EXPECT_EQ(head, Pattern(1, 10));
    // Another socket's view of the same array changing does not reach this register:
    // the rest of the page still reads as loaded.
    NandPage other;
    other.fill(0x00);
    d.PageSet(3, 0, other);
    // No command comes between, so this continues the first read: 1 + 10 * 7 = 71, although the
    // array now holds zeros.
    EXPECT_EQ(p.Read(), Pattern(1)[10]);
    // A program in between takes the register over; a new read loads the array as it is now.
    p.Cmd(0x80);
    p.Row(5, 0);
    p.Write({0x12, 0x34});
    p.Cmd(0x10);
    p.WaitReady();
    EXPECT_EQ(d.PageGet(5, 0)[1], 0x34);
    EXPECT_EQ(p.ReadPage(3, 0, 1)[0], 0x00);
}

TEST(NandDevice, RawExportAndImportArePagesOf2112BytesInOrder) {
    NandDevice d;
    NandPage a;
    a.fill(0x11);
    a[2111] = 0x22;
    d.PageSet(1, 63, a);
    auto raw = d.Export(0, 3);
    ASSERT_EQ(raw.size(), 3u * 64 * 2112);
    // Page 63 of block 1 is page 127 of the export, so it starts at 127 * 2112 = 268224. The byte
    // before it ends a page never stored, which exports as 0xFF.
    std::size_t at = (1 * 64 + 63) * 2112;
    EXPECT_EQ(raw[at], 0x11);
    EXPECT_EQ(raw[at + 2111], 0x22);
    EXPECT_EQ(raw[at - 1], 0xFF);
    NandDevice e;
    // The export began at block 0 and goes in at block 5, so its block 1 lands in block 6.
    e.Import(raw, 5);
    EXPECT_EQ(e.PageGet(6, 63), a);
    // Of the 192 pages imported only the one that is not blank is stored.
    EXPECT_EQ(e.StoredPages(), 1u);
    // A size of 100 bytes is less than one page. The next call has a good size, but three blocks
    // from 4095 run past the end of the device.
    EXPECT_THROW(e.Import(std::vector<uint8_t>(100), 0), std::invalid_argument);
    EXPECT_THROW(e.Import(raw, 4095), std::out_of_range);
}

TEST(NandDevice, X16DevicesCarryWordsAndCountTheirColumnsInWords) {
    NandDevice d(nullptr, board::NandTiming{}, 16);
    Pins p(d);
    p.Cmd(0x80);
    p.Row(4, 2, 10);  // word 10 = byte 20
    // Pins::Write sends bytes, so the words go straight to the device, still timed by the same
    // clock.
    d.WriteData(0x1234, p.Tick());
    d.WriteData(0xABCD, p.Tick());
    p.Cmd(0x10);
    p.WaitReady();
    NandPage pg = d.PageGet(4, 2);
    EXPECT_EQ(pg[19], 0xFF);
    // Words are stored low byte first: 0x1234 becomes 0x34, 0x12.
    EXPECT_EQ(pg[20], 0x34);
    EXPECT_EQ(pg[21], 0x12);
    EXPECT_EQ(pg[22], 0xCD);
    EXPECT_EQ(pg[23], 0xAB);
    p.Cmd(0x00);
    p.Row(4, 2, 11);
    p.Cmd(0x30);
    p.WaitReady();
    p.Cmd(0x00);
    EXPECT_EQ(d.ReadData(p.Tick()), 0xABCD);
    EXPECT_EQ(d.ReadData(p.Tick()), 0xFFFF);
    p.Cmd(0x90);
    p.Addr(0);
    // The ID comes in the low half of the word with the high half zero.
    EXPECT_EQ(d.ReadData(p.Tick()), 0x0001);
    d.SetFactoryBad(7);
    EXPECT_EQ(d.PageGet(7, 0)[2048], 0x00);
    // On x16 the bad block mark fills a whole word, so byte 2049 is zero too, unlike on x8.
    EXPECT_EQ(d.PageGet(7, 0)[2049], 0x00);
    EXPECT_TRUE(d.ProtocolErrors().empty());
}

TEST(NandDevice, CountersCountCommandsCyclesAndOperations) {
    NandDevice d;
    Pins p(d);
    p.Program(0, 0, Pattern(3, 16));
    p.ReadPage(0, 0, 16);
    const auto& c = d.Counters();
    EXPECT_EQ(c.commands.at(0x80), 1u);
    EXPECT_EQ(c.commands.at(0x10), 1u);
    EXPECT_EQ(c.commands.at(0x30), 1u);
    // Five cycles for the program and five for the read. The second 0x00 in ReadPage carries no
    // address and adds none.
    EXPECT_EQ(c.addressCycles, 10u);
    EXPECT_EQ(c.dataIn, 16u);
    EXPECT_EQ(c.programs, 1u);
    EXPECT_EQ(c.reads, 1u);
}

// The oracle of the whole-job tests: every program and erase of a block that is bad when
// it comes, factory-bad or made bad by a fault, and none of a good block.
TEST(NandDevice, CountsProgramsAndErasesOfBadBlocksOnly) {
    NandDevice d;
    Pins p(d);
    d.SetFactoryBad(7);
    // Block 9 goes bad at its second operation; that failing one is not yet of a bad block.
    d.AddFault(NandFault{NandFaultKind::GoesBad, 9, board::kAnyPage, 0, 0, 0, 1});
    p.Program(2, 0, Pattern(1, 16));
    p.Erase(2);
    p.Program(9, 0, Pattern(2, 16));
    EXPECT_EQ(d.Counters().badBlockPrograms, 0u);
    EXPECT_EQ(d.Counters().badBlockErases, 0u);
    EXPECT_NE(p.Program(9, 1, Pattern(3, 16)) & 0x01, 0);  // fails and makes it bad
    EXPECT_EQ(d.Counters().badBlockPrograms, 0u);
    p.Program(7, 3, Pattern(4, 16));
    p.Program(9, 2, Pattern(5, 16));
    p.Erase(7);
    p.Erase(9);
    p.Erase(7);  // still bad after an erase
    // The programs counted are 7/3 and 9/2; the erases are block 7 twice and block 9 once.
    EXPECT_EQ(d.Counters().badBlockPrograms, 2u);
    EXPECT_EQ(d.Counters().badBlockErases, 3u);
    // The totals include operations that failed and those on bad blocks: programs of 2/0, 9/0,
    // 9/1, 7/3 and 9/2, and erases of 2, 7, 9 and 7.
    EXPECT_EQ(d.Counters().programs, 5u);
    EXPECT_EQ(d.Counters().erases, 4u);
}

}  // namespace
