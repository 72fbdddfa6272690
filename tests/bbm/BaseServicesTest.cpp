/*
 * Checks the services that bad-block schemes share, run through a Skip scheme against a test rig
 * and its host. The fixture builds the rig from a geometry, takes the construction parameters from
 * it and constructs the scheme; the tests call Initialize themselves where they need it. Bad
 * blocks are then reported by DUT mask after NewDevicesNotify has emptied the lists. Results are
 * read from return values and from the host: its event log, its failure reports and the errors it
 * throws. DUT and socket numbers run in opposite directions, so DUT 0 appears in the texts as Skt4
 * and DUT 3 as Skt1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

// The base with its geometry in view.
class Probe : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    uint32_t MainBytes() const { return m_main_bytes; }
    uint32_t SpareBytes() const { return m_spare_bytes; }
    uint32_t PageBytes() const { return m_page_bytes; }
    uint32_t WordSize() const { return m_dev_word_size; }
    uint32_t ReqGoodStart() const { return m_req_good_start; }
    uint32_t ReqGoodNum() const { return m_req_good_num; }
};

// A rig with a Skip scheme as the base under test, initialised.
class Base : public ::testing::Test {
protected:
    // The parameters come from the rig, so it has to exist first. Initialize is left to the tests,
    // because some of them check the state before it.
    void Make(const Geometry& g) {
        m_rig = std::make_unique<Rig>(g);
        m_params = m_rig->Params();
        m_s = static_cast<Probe*>(bbm::ConstructScheme<Probe>(&m_params));
    }
    // Tests count on these numbers: with 4096 blocks the last one is 4095, and the maximum of 80
    // bad blocks decides where an overfull list is cut.
    void SetUp() override {
        Geometry g;
        g.devBlocks = 4096;
        g.imgBlocks = 64;
        g.badMax = 80;
        Make(g);
    }
    // The scheme goes before the rig it was built on. Clearing both pointers lets a test call this
    // midway to change the geometry, and the framework's own call afterwards still works.
    void TearDown() override {
        if (m_s != nullptr) BadBlockMgr::DeleteObj(m_s);
        m_s = nullptr;
        m_rig.reset();
    }
    host::RefHost& H() { return m_rig->Host(); }

    std::unique_ptr<Rig> m_rig;
    BadBlockMgr::BB_SCHEME_PARAMS m_params{};
    Probe* m_s = nullptr;
};

TEST_F(Base, SizesFollowTheBusWidth) {
    struct Case {
        uint32_t width, mainWords, spareWords, wordSize;
    };
    // Both widths describe the same page: 1024 words of 2 bytes or 2048 of 1 byte make 2048 main
    // bytes, and 32 or 64 spare words make 64, so 2112 in all.
    for (const Case& c : {Case{16, 1024, 32, 2}, Case{8, 2048, 64, 1}}) {
        TearDown();
        Geometry g;
        g.width = c.width;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        Make(g);
        EXPECT_EQ(m_s->MainBytes(), 2048u);
        EXPECT_EQ(m_s->SpareBytes(), 64u);
        EXPECT_EQ(m_s->PageBytes(), 2112u);
        EXPECT_EQ(m_s->WordSize(), c.wordSize);
        // The spare area is programmed only once the scheme is initialised.
        EXPECT_EQ(m_s->NumWordsProgPerPageGet(0, 0), c.mainWords);
        m_s->Initialize();
        EXPECT_EQ(m_s->NumWordsProgPerPageGet(0, 0), c.mainWords + c.spareWords);
        EXPECT_EQ(m_s->NumWordsReadPerPageGet(3, 1), c.mainWords + c.spareWords);
    }
}

TEST_F(Base, FrameworkDefaults) {
    // Asked before Initialize, these answers must not depend on it. The null arguments work as
    // long as the defaults do not read through them.
    BadBlockMgr* b = m_s;
    unsigned long blk = 0;
    int i = 0, j = 0;
    EXPECT_EQ(b->GetPreProgBlock(0, &blk), -1);
    EXPECT_EQ(b->ErrorBitsAllowedPerSector(0), -1);
    EXPECT_EQ(b->TotallyErrorBitsAllowedInBlock(0), -1);
    EXPECT_EQ(b->BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00u);
    EXPECT_EQ(b->GetBlocksToMarkBad(nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_TRUE(b->BB_InitialHandleBBMark());
    EXPECT_EQ(b->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_FALSE(b->HasSpecialBBmark());
    EXPECT_EQ(b->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(b->GetBadBlockMarkOffset(), 0u);
    EXPECT_EQ(b->BB_TableQueryPage(0, i, j), 0);
    EXPECT_FALSE(b->BB_GetBadBlockInfo(nullptr));
    EXPECT_FALSE(b->FillBadBlocksWithZeros());
    EXPECT_FALSE(b->NeedBBMStyleErase());
    EXPECT_EQ(b->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(b->GetNumBlocksPreProg(), 0u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

TEST_F(Base, ListsNeedInitialize) {
    ExpectHostError([&] { m_s->ReportBadBlock(1, 5); }, 32, "not intialized");
    ExpectHostError([&] { m_s->NewDevicesNotify(); }, 32, "not intialized");
}

TEST_F(Base, InitializeReadsTheRequiredGoodAreaAndEchoesTheSpareSetting) {
    H().SetValue("Required good block area: Start block", 4000);
    // 4000 + 97 = 4097 is one more than the device's 4096 blocks; the 96 set further down ends
    // exactly at the last block and is accepted.
    H().SetValue("Required good block area: Number of blocks", 97);
    ExpectHostError([&] { m_s->Initialize(); }, 553, "NeededGoodBlock area exceeds device size.");
    // In 32 bits this start plus 2 wraps round to 1, which would pass for a small area; the check
    // has to reject it all the same.
    H().SetValue("Required good block area: Start block", 0xFFFFFFFFul);
    H().SetValue("Required good block area: Number of blocks", 2);
    ExpectHostError([&] { m_s->Initialize(); }, 553, "NeededGoodBlock area exceeds device size.");
    H().SetValue("Required good block area: Start block", 4000);
    H().SetValue("Required good block area: Number of blocks", 96);

    const char* names[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31", "unkonw option"};
    for (unsigned long v = 0; v < 7; ++v) {
        H().SetValue("Spare area", v);
        H().ClearEventLog();
        // Reading the console here drops earlier output, so the comparison below sees the text of
        // this one Initialize.
        Rig::Console();
        m_s->Initialize();
        EXPECT_EQ(H().EventLog(), std::vector<std::string>{std::string("Spare Area settings = ") + names[v]});
        EXPECT_EQ(Rig::Console(),
                  "Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\nBadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    }
    EXPECT_EQ(m_s->ReqGoodStart(), 4000u);
    EXPECT_EQ(m_s->ReqGoodNum(), 96u);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, m_s);
}

// The text of a DUT's posted lines joined back, with each piece's bounds checked.
std::string Joined(const std::vector<std::string>& log, const std::string& head) {
    std::string all;
    // Pieces that continue a socket's report carry no Skt head, so they belong to the last head
    // seen.
    bool in = false;
    for (const std::string& l : log) {
        if (l.rfind("Skt", 0) == 0) in = l.rfind(head, 0) == 0;
        if (!in) continue;
        EXPECT_LE(l.size(), 85u);
        all += l;
    }
    return all;
}

TEST_F(Base, OverfullListIsCountedPostedAndCut) {
    m_s->Initialize();
    m_s->NewDevicesNotify();
    // The limit is 80 bad blocks. The list takes one more, 81, which tells an overfull socket from
    // a full one, while the found count runs on to 85.
    for (uint32_t b = 100; b < 185; ++b) m_s->ReportBadBlock(1, b);
    m_s->ReportBadBlock(2, 7);
    EXPECT_EQ(m_s->BadListed(0), 81u);
    EXPECT_EQ(m_s->BadFound(0), 85u);
    m_rig->SetActive(0x7);  // DUT 3 left the gang
    H().ClearEventLog();
    m_s->PostBadBlockInfo();
    // Blocks 100 to 180 are the first 81 reported; 181 to 184 are counted but not listed. Joining
    // the pieces without separators shows that the cuts lose no character.
    std::string want = "Skt4 bad blocks= <85> found(only 81 listed)";
    for (uint32_t b = 100; b < 181; ++b) want += " " + std::to_string(b) + ",";
    EXPECT_EQ(Joined(H().EventLog(), "Skt4"), want);
    for (const std::string& l : H().EventLog()) {
        if (l.rfind("Skt", 0) != 0) {
            EXPECT_EQ(l.back(), ',') << l;
        }
    }
    EXPECT_TRUE(Logged(H(), "Skt3 bad blocks= < 1> 7,"));
    EXPECT_TRUE(Logged(H(), "Skt2 bad blocks= < 0>"));
    EXPECT_TRUE(Logged(H(), "Skt1 bad blocks= <disabled> "));

    H().ClearEventLog();
    // False lets the job go on, as the host accepted the failure. The call also trims the socket's
    // list from 81 to the allowed 80.
    EXPECT_FALSE(m_s->BadBlocksReadNotify());
    EXPECT_EQ(H().EventLog(), std::vector<std::string>{"To many bad blocks on Skt4, need:82 blocks"});
    ASSERT_EQ(H().FailReports().size(), 1u);
    EXPECT_EQ(H().FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(H().FailReports()[0].socketMask, 1u);
    EXPECT_EQ(H().FailReports()[0].address, 0u);
    EXPECT_EQ(H().FailReports()[0].data, 1u);
    EXPECT_EQ(m_s->BadListed(0), 80u);

    m_s->NewDevicesNotify();
    for (int d = 0; d < 4; ++d) EXPECT_EQ(m_s->BadListed(d) + m_s->BadFound(d), 0u);
}

TEST_F(Base, BadBlocksReadNotifyChecksEverySocket) {
    struct Case {
        const char* what;
        int dut;
        std::vector<uint32_t> blocks;
        std::vector<std::string> log;
    };
    // The required good area is blocks 10 to 19. A socket gives at most one message here: bad
    // block 0 hides the bad block 15 inside the area, and 10 and 11 together give one line.
    const std::vector<Case> cases = {
        {"block 0", 3, {0, 15}, {"Block 0 is bad on Skt1"}},
        {"last block of the area", 0, {19}, {"Bad block in Required good block area on Skt4"}},
        {"first block of the area", 1, {3, 10, 11}, {"Bad block in Required good block area on Skt3"}},
        {"just past the area", 2, {9, 20}, {}},
    };
    H().SetValue("Required good block area: Start block", 10);
    H().SetValue("Required good block area: Number of blocks", 10);
    m_s->Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        H().ClearEventLog();
        // Reports pile up over the cases, so each case compares against the count before it.
        std::size_t reports = H().FailReports().size();
        m_s->NewDevicesNotify();
        for (uint32_t b : c.blocks) m_s->ReportBadBlock(static_cast<unsigned short>(1u << c.dut), b);
        EXPECT_FALSE(m_s->BadBlocksReadNotify());
        EXPECT_EQ(H().EventLog(), c.log);
        ASSERT_EQ(H().FailReports().size(), reports + c.log.size());
        if (!c.log.empty()) {
            EXPECT_EQ(H().FailReports().back().socketMask, 1u << c.dut);
        }
    }
}

TEST_F(Base, AHostThatRefusesStopsTheJobAfterCheckingTheOthers) {
    m_s->Initialize();
    m_s->NewDevicesNotify();
    // Mask 0x9 is DUTs 0 and 3. The host refuses the failure of DUT 0, yet DUT 3 must still be
    // reported before the result says stop.
    m_s->ReportBadBlock(0x9, 0);
    H().failPolicy = [](const host::FailReport& r) { return r.socketMask != 1; };
    EXPECT_TRUE(m_s->BadBlocksReadNotify());
    ASSERT_EQ(H().FailReports().size(), 2u);
    EXPECT_EQ(H().FailReports()[1].socketMask, 8u);
}

TEST_F(Base, SkipFromAStartBlock) {
    m_s->Initialize();
    m_s->NewDevicesNotify();
    m_s->ReportBadBlock(0xF, 5);  // out of order on purpose: the lists need not be sorted
    m_s->ReportBadBlock(0xF, 3);
    struct Case {
        unsigned long start, logical, phys;
    };
    // With 3 and 5 bad, the good blocks from 0 are 0, 1, 2, 4, 6, so logical 3 lands on 4 and
    // logical 4 on 6. From start block 4, bad block 3 no longer counts: logical 5 is the second
    // good block, 6, and a logical number below the start comes back unchanged.
    for (const Case& c : {Case{0, 3, 4}, Case{0, 4, 6}, Case{0, 2, 2}, Case{4, 3, 3}, Case{4, 4, 4}, Case{4, 5, 6}}) {
        unsigned long phys[4] = {};
        m_s->BlockNumTranslate_Skip(c.logical, phys, c.start);
        for (unsigned long p : phys) EXPECT_EQ(p, c.phys) << c.start << "/" << c.logical;
    }
    // Past the device end: an error on a socket that takes part only.
    m_s->NewDevicesNotify();
    // The last two blocks are bad on DUT 3, so logical 4094 moves to 4096, one past the last
    // block. Once DUT 3 is inactive the same result is stored without an error.
    m_s->ReportBadBlock(0x8, 4095);
    m_s->ReportBadBlock(0x8, 4094);
    unsigned long phys[4] = {};
    ExpectHostError([&] { m_s->BlockNumTranslate_Skip(4094, phys, 0); }, 40, "");
    m_rig->SetActive(0x7);
    m_s->BlockNumTranslate_Skip(4094, phys, 0);
    EXPECT_EQ(phys[0], 4094u);
    EXPECT_EQ(phys[3], 4096u);
}

TEST_F(Base, LongLogTextsAreCutAfterTheLastComma) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    std::string commas;
    for (int i = 0; commas.size() < 200; ++i) commas += "word" + std::to_string(i % 10) + ",";
    commas.resize(200);
    std::vector<std::string> cut;
    for (std::size_t at = 0; at < commas.size();) {
        // A piece holds up to 85 characters, so at + 84 is the last place its comma may stand. The
        // words are six characters long, so each window has a comma, and the pieces come out as
        // 84, 84 and 32 characters.
        std::size_t end = commas.size() - at <= 85 ? commas.size() : commas.rfind(',', at + 84) + 1;
        cut.push_back(commas.substr(at, end - at));
        at = end;
    }
    const std::string plain(200, 'x');
    const std::string edge = "a," + std::string(82, 'a') + "," + std::string(50, 'b');  // a comma at the 85th place
    // Without a comma the cut falls at 85 exactly, and a text of 85 stays whole. In the last case
    // the later comma wins over the one in second place.
    for (const Case& c : {Case{commas, cut}, Case{plain, {plain.substr(0, 85), plain.substr(85, 85), plain.substr(170)}},
                          Case{std::string(85, 'y'), {std::string(85, 'y')}},
                          Case{edge, {edge.substr(0, 85), edge.substr(85)}}}) {
        H().ClearEventLog();
        m_s->MgrLogMsg(c.text.c_str(), static_cast<int>(c.text.size()));
        EXPECT_EQ(H().EventLog(), c.pieces);
    }
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].back(), ',');
    EXPECT_EQ(cut[1].back(), ',');
    H().ClearEventLog();
    m_s->MgrLogMsg("abc,def", 4);
    EXPECT_EQ(H().EventLog(), std::vector<std::string>{"abc,"});
}

TEST_F(Base, PageDataComesFromTheImageBuffer) {
    TearDown();
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 8;
    g.pagesPerBlock = 4;
    g.badMax = 4;
    Make(g);
    m_s->Initialize();
    std::vector<uint8_t> img = bbmtest::MakeImage(g, 8);
    const uint32_t pb = g.PageBytes();
    // A buffer holding image blocks 2 to 5.
    ImagePageInfo info{};
    info.beg_data_p = img.data() + 2 * 4 * pb;
    // The end pointer is the last byte itself, not one past it. With 4 pages a block the buffer
    // covers image pages 8 to 23.
    info.end_data_p = img.data() + 6 * 4 * pb - 1;
    info.offset_lo = 2 * 4 * pb;
    struct Case {
        unsigned long block, page;
        long imagePage;  // -1: error 40
    };
    // The image page is block * 4 + page: 5 and 3 give 23, the last in the buffer, and 3 and 4
    // give 16. Of the refused ones, 1 and 3 give 7, 6 and 0 give 24, and 7 and 4 give 32, one past
    // the image's last page.
    const Case cases[] = {
        {2, 0, 8},   {5, 3, 23}, {3, 4, 16},  // page = pages per block passes: the next block's first page
        {3, 5, -1},  {1, 3, -1},              // beyond the pages of a block; before the buffer
        {6, 0, -1},  {7, 4, -1},              // beyond the buffer; beyond the image
    };
    for (const Case& c : cases) {
        // Starts as the other mode, so the check below proves that the call sets it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        unsigned char* data[4] = {};
        if (c.imagePage < 0) {
            ExpectHostError([&] { m_s->PageDataGet(c.block, c.page, mode, data, info); }, 40, "");
            continue;
        }
        m_s->PageDataGet(c.block, c.page, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        // All four sockets get the same address inside the image: the data is shared, not copied.
        for (unsigned char* p : data) EXPECT_EQ(p, img.data() + c.imagePage * pb) << c.block << "/" << c.page;
        unsigned char* r = nullptr;
        m_s->PageDataGetRead(c.block, c.page, r, info);
        EXPECT_EQ(r, data[0]);
    }
}

TEST_F(Base, SwapEndianAndFlexCopy) {
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        unsigned char width;
        std::vector<uint8_t> out;
    };
    for (const Case& c : {Case{8, {1, 2, 3, 4, 5, 6, 7, 8}}, Case{16, {2, 1, 4, 3, 6, 5, 8, 7}},
                          Case{32, {4, 3, 2, 1, 8, 7, 6, 5}}, Case{0, {1, 2, 3, 4, 5, 6, 7, 8}}}) {
        std::vector<uint8_t> in = src, out(8, 0);
        m_s->BBMgr_SwapEndian(in.data(), 8, out.data(), c.width);
        EXPECT_EQ(out, c.out) << int(c.width);
        // A null output swaps in place. The call before it must have left its input alone, or this
        // one would start from swapped bytes.
        m_s->BBMgr_SwapEndian(in.data(), 8, nullptr, c.width);
        EXPECT_EQ(in, c.out) << int(c.width);
    }
    std::vector<uint8_t> page(2112);
    std::iota(page.begin(), page.end(), 0);
    std::vector<uint8_t> swapped = page;
    m_s->BBMgr_SwapEndian(swapped.data(), 0, nullptr, 16);  // 0 bytes: the whole page
    EXPECT_EQ(swapped[0], page[1]);
    EXPECT_EQ(swapped[2111], page[2110]);

    // The refused calls must leave buf unchanged, since the 16-bit copy further down reads 1 to 6
    // from it. A length has to be a multiple of the swap width, so 7 fails at 16 and 6 at 32.
    std::vector<uint8_t> buf = src;
    ExpectHostError([&] { m_s->BBMgr_SwapEndian(nullptr, 8, nullptr, 16); }, 553, "wrong parameters 1\n");
    ExpectHostError([&] { m_s->BBMgr_SwapEndian(buf.data(), 7, nullptr, 16); }, 553, "wrong parameters A\n");
    ExpectHostError([&] { m_s->BBMgr_SwapEndian(buf.data(), 6, nullptr, 32); }, 553, "wrong parameters A\n");
    ExpectHostError([&] { m_s->BBMgr_SwapEndian(buf.data(), 8, nullptr, 24); }, 553, "wrong parameters 2\n");

    std::vector<uint8_t> dst(8, 0);
    // The data byte of each 16-bit read word is its low byte, as the engine reads the bus.
    std::vector<uint16_t> read = {0x0102, 0x0304, 0x0506, 0x0708};
    m_s->BBTable_Flexmemcpy(dst.data(), reinterpret_cast<unsigned char*>(read.data()), 4, 8);
    EXPECT_EQ(dst, (std::vector<uint8_t>{2, 4, 6, 8, 0, 0, 0, 0}));
    // The count is in words: 3 words of 16 bits write 6 bytes, and the last two of dst stay 0.
    m_s->BBTable_Flexmemcpy(dst.data(), buf.data(), 3, 16);
    EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    std::vector<uint16_t> words(2112, 0x5A5A);
    std::vector<uint8_t> bytes(2112, 0);
    words[2111] = 0x0077;
    m_s->BBTable_Flexmemcpy(bytes.data(), reinterpret_cast<unsigned char*>(words.data()), 0, 0);  // 0: a page of words, the device's width
    EXPECT_EQ(bytes[2111], 0x77);
    ExpectHostError([&] { m_s->BBTable_Flexmemcpy(dst.data(), buf.data(), 2, 32); }, 553, "BBTable_Flexmemcpy Error\n");
}

TEST_F(Base, UserDataSizeAgainstTheConstructionLimits) {
    struct Case {
        uint32_t availStart, dataStart, availEnd, dataEnd, devMax;
        const char* provided;
        unsigned long max;
        std::string error;  // empty: passes
    };
    // A limit met exactly passes. With the five fields at 0, the provided size is held against
    // max, 99. With them set it is held against devMax, so 1000 passes although max is 400. The
    // fifth case fails because dataEnd - dataStart = 500 exceeds availEnd - availStart = 400, the
    // last because that available length of 400 exceeds max, 300.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, "99", 99, ""},
        {0, 0, 0, 0, 0, "100", 99, "User data image size exceeds maximum available size (100 bytes provided, 99 bytes max)"},
        {0, 0, 400, 300, 1000, "1000", 400, ""},
        {0, 0, 400, 300, 1000, "1001", 400,
         "Whole user data image size exceeds whole maximum available size on the devic (1001 bytes provided, 1000 "
         "bytes max)"},
        {100, 0, 500, 500, 1000, "10", 400,
         "User data image size for the Die exceeds maximum available size on the Die (500 bytes provided, 400 bytes "
         "max)"},
        {0, 0, 400, 300, 1000, "10", 300,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
         "(400 bytes provided, 300 bytes max)"},
    };
    for (const Case& c : cases) {
        BadBlockMgr::BB_SCHEME_PARAMS p = m_rig->Params();
        p.die_avail_start = c.availStart;
        p.die_data_start = c.dataStart;
        p.die_avail_end = c.availEnd;
        p.die_data_end = c.dataEnd;
        p.dev_data_max = c.devMax;
        // The limits are handed over at construction, so each case needs a scheme of its own; it
        // lives beside the fixture's and is deleted before the next is made.
        BadBlockMgr* s = bbm::ConstructScheme<Probe>(&p);
        H().SetJobString(18, c.provided);
        if (c.error.empty())
            s->UserDataSizeCheck(c.max);
        else
            ExpectHostError([&] { s->UserDataSizeCheck(c.max); }, 41, c.error);
        BadBlockMgr::DeleteObj(s);
    }
}

TEST_F(Base, RequiredSettingsAndTheBadBlockTable) {
    unsigned long v = 5;
    H().SetValue("Present", 9);
    m_s->SFValueGetPrivate("Present", &v, 12, "Caller");
    EXPECT_EQ(v, 9u);
    // The line and caller passed in must come back in the error, so it is caught here to look at
    // all four fields.
    try {
        m_s->SFValueGetPrivate("Absent", &v, 321, "Caller");
        ADD_FAILURE();
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Missing parameter: Absent");
        EXPECT_EQ(e.line, 321);
        EXPECT_EQ(e.file, "Caller");
    }

    m_s->Initialize();
    m_s->NewDevicesNotify();
    m_s->ReportBadBlock(0x4, 17);
    m_s->ReportBadBlock(0x4, 30);
    unsigned long* table = nullptr;
    // The argument is a DUT number, not a mask: DUT 2 was reported with mask 0x4. The entry after
    // the last listed block reads 0.
    EXPECT_EQ(m_s->GetBadBlockTable(2, &table), 2u);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 17u);
    EXPECT_EQ(table[1], 30u);
    EXPECT_EQ(table[2], 0u);
    ExpectHostError([&] { m_s->GetBadBlockTable(4, &table); }, 32, "assert failed: nDUT < MAX_SOCKET_NUM");
    ExpectHostError([&] { m_s->GetBadBlockTable(0, nullptr); }, 32, "assert failed: pBBTable != NULL");
}

}  // namespace
