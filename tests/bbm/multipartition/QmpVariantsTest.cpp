// What the copies of the 16-partition body differ in, at the harness: their special-mark
// lists and whether they hand them out, their settings' labels, the gap walk's tail and
// commits, blank pages, the on-chip ECC split, and what they print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Part;
using bbmtest::Rig;

// Callers that ask for 16 bits also halve the word counts, 1024 + 32, so the page stays at 2112
// bytes. Dev(32) leaves them as they are, because those tests expect Build to refuse the width.
Geometry Dev(uint32_t width = 8, uint32_t mainWords = 2048, uint32_t spareWords = 64) {
    Geometry g;
    g.devBlocks = 512;
    g.imgBlocks = 512;
    g.badMax = 16;
    g.width = width;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    return g;
}

// Swaps the first three characters of each label for the given family: with "IMP", a label "QMP
// Partition 1 Start" becomes "IMP Partition 1 Start" and keeps its value. The family must
// therefore be written without the space that follows it.
bbmtest::Settings Labels(const std::string& family, const std::vector<Part>& parts) {
    bbmtest::Settings s;
    for (const auto& kv : bbmtest::QmpSettings(parts)) s[family + kv.first.substr(3)] = kv.second;
    return s;
}

// code -> positions, up to and including the end code
std::vector<unsigned short> List(BadBlockMgr* s) {
    std::vector<unsigned short> v;
    // The scheme returns a bare pointer with no length, so the end code 15 is the one sign of
    // where the list stops. A null pointer comes back as an empty vector, which is what the mixed
    // ECC case expects.
    const unsigned short* l = s->GetSpecialBBmark();
    if (l == nullptr) return v;
    // The bound ends the walk when no 15 turns up. The result then has 512 entries and fails the
    // comparison with the expected list.
    for (int k = 0; k < 512; ++k) {
        v.push_back(l[k]);
        if (l[k] == 15) break;
    }
    return v;
}

// Builds an expected list of n codes, where n counts the end code: Codes(55, {{0, 3}, {53, 3}})
// has 3 at positions 0 and 53, 15 at position 54 and 0 elsewhere. n must be at least 1, and
// positions must stay below n - 1, since they are written after the end code and would replace it.
std::vector<unsigned short> Codes(std::size_t n, std::vector<std::pair<std::size_t, unsigned short>> at) {
    std::vector<unsigned short> v(n, 0);
    v.back() = 15;
    for (auto& a : at) v[a.first] = a.second;
    return v;
}

// The flag and the list are checked apart because they can disagree: Infinion on small pages and
// X-Loader still return a list from GetSpecialBBmark() while HasSpecialBBmark() is false. In these
// cases the non-zero codes before the end are 3 on 8-bit devices and 1 on 16-bit ones.
TEST(QmpVariants, SpecialMarkLists) {
    struct Case {
        const char* what;
        unsigned long id;
        Geometry geo;
        bbmtest::Settings extra;
        bool has;
        std::vector<unsigned short> list;
    };
    // Tells the schemes that read the marker offset from those that do not. Harman, the OMAP-boot
    // copy and BRCM gain a second code at position 1, while Marvell, Infinion and NFC give lists
    // without it.
    const bbmtest::Settings offset1 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 1}};
    const std::vector<Case> cases = {
        {"Harman: 64 codes", 190, Dev(), {}, true, Codes(64, {{0, 3}})},
        {"Harman: with a marker offset", 190, Dev(), offset1, true, Codes(64, {{0, 3}, {1, 3}})},
        {"Harman: 64 codes on small pages too", 190, Dev(8, 512, 16), {}, true, Codes(64, {{0, 3}, {5, 3}})},
        {"MLC: 64 codes", 153, Dev(16, 1024, 32), {}, true, Codes(64, {{0, 1}})},
        {"OMAP-boot copy: by spare bytes here", 217, Dev(), offset1, true, Codes(64, {{0, 3}, {1, 3}})},
        {"OMAP-boot copy: 224 codes for 4096 main bytes", 217, Dev(8, 4096, 128), {}, true, Codes(224, {{0, 3}})},
        {"OMAP-boot copy: 16 codes for 512 main bytes", 217, Dev(8, 512, 16), {}, true, Codes(16, {{0, 3}, {5, 3}})},
        {"Marvell: fixed, settings not read", 105, Dev(), offset1, true, {3, 0, 0, 0, 0, 3, 15}},
        {"Marvell: 16-bit", 105, Dev(16, 1024, 32), {}, true, {1, 0, 0, 0, 0, 1, 15}},
        {"Infinion: 8-bit", 136, Dev(), offset1, true, Codes(55, {{0, 3}, {52, 3}, {53, 3}})},
        {"Infinion: 16-bit", 136, Dev(16, 1024, 32), {}, true, Codes(29, {{0, 1}, {26, 1}, {27, 1}})},
        {"Infinion: none on small pages", 136, Dev(8, 512, 16), {}, false, Codes(55, {{0, 3}, {52, 3}, {53, 3}})},
        {"mixed ECC: never handed out", 259, Dev(), {}, false, {}},
        {"BRCM: the base's", 231, Dev(), offset1, true, Codes(64, {{0, 3}, {1, 3}})},
        {"NFC: its own list", 129, Dev(), offset1, true, Codes(55, {{0, 3}, {53, 3}})},
        {"NFC: 16-bit", 129, Dev(16, 1024, 32), {}, true, {1, 0, 0, 0, 0, 1, 15}},
        {"X-Loader: the generic base's", 114, Dev(), {}, false, {3, 0, 0, 0, 0, 3, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.geo);
        // Id 136 looks its partitions up under IMP, so with QMP labels Build would end in a
        // missing-parameter error before any list could be compared.
        rig.Apply(Labels(c.id == 136 ? "IMP" : "QMP", {{1, 99, 90}}));
        rig.Apply(c.extra);
        BadBlockMgr* s = rig.Build(c.id);
        EXPECT_EQ(s->HasSpecialBBmark(), c.has);
        EXPECT_EQ(List(s), c.list);
        // Addresses are compared here, not codes, so a list built again elsewhere with equal codes
        // would fail. For the mixed ECC scheme both pointers are null and the check still holds.
        const unsigned short* first = s->GetSpecialBBmark();
        s->Initialize();  // a second Initialize keeps the list
        EXPECT_EQ(s->GetSpecialBBmark(), first);
    }
}

// A width of 32 is neither of the two supported ones. The partition settings are complete and
// carry the right family's labels, so that the width is the one thing Build can object to.
TEST(QmpVariants, ConstructionOnAnUnknownBusWidth) {
    {
        Rig rig(Dev(32));
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
        ExpectHostError([&] { rig.Build(129); }, 553, "device data width specified niether 16 nor 8!?");
    }
    for (unsigned long id : {105ul, 136ul}) {
        Rig r(Dev(32));
        r.Apply(Labels(id == 136 ? "IMP" : "QMP", {{1, 99, 90}}));
        ExpectHostError([&] { r.Build(id); }, 553, "device data width specified niether 16 nor 8!?");
    }
}

TEST(QmpVariants, InfinionReadsItsOwnLabels) {
    {
        // Only QMP labels are present, and the error names the first label of the IMP family, so
        // there is no fallback from one family to the other.
        Rig rig(Dev());
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
        ExpectHostError([&] { rig.Build(136); }, 553, "Missing parameter: IMP Partition 1 Start");
    }
    Rig other(Dev());
    other.Apply(Labels("IMP", {{1, 99, 90}}));
    // Partition 16 is not in use here, yet removing its length still stops Build: the labels of
    // unused partitions must exist too.
    other.Host().Unset("IMP Partition 16 Length");
    ExpectHostError([&] { other.Build(136); }, 553, "Missing parameter: IMP Partition 16 Length");
}

TEST(QmpVariants, MarvellLeavesAUsedPartition16sTailSelectedAndNeverCommits) {
    std::vector<Part> parts;
    // Partition p covers 20 blocks, of which 15 hold data: p = 0 is blocks 10 to 29 with data in
    // 10 to 24, and p = 15 is blocks 310 to 329 with data in 310 to 324. With all sixteen in use,
    // the last one has no unused partition after it.
    for (uint32_t p = 0; p < 16; ++p) parts.push_back({10 + 20 * p, 10 + 20 * p + 19, 15});
    for (unsigned long id : {105ul, 190ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev());
        rig.Apply(bbmtest::QmpSettings(parts));
        rig.Build(id);
        const std::set<uint32_t>& list = rig.Host().BlockFlags(1);
        // The tail starts after the data blocks, not after the partition's end: 310 + 15 = 325, so
        // the reserve blocks 325 to 329 belong to it.
        const uint32_t tail = parts[15].start + parts[15].length;  // 325 .. 511
        EXPECT_EQ(list.count(tail), id == 105 ? 1u : 0u);
        EXPECT_EQ(list.count(511), id == 105 ? 1u : 0u);
        // Block 324 is the last data block of partition 16 and stays selected under both ids,
        // which shows that the walk does not cut one block too early.
        EXPECT_EQ(list.count(tail - 1), 1u);
        EXPECT_EQ(list.count(parts[14].start + parts[14].length), 0u);  // the gaps before it go
        EXPECT_EQ(list.count(9), 0u);
        // Id 190 commits once for each of the 16 partitions. Id 105 makes the same selection for
        // the earlier gaps but leaves the commit count at 0.
        EXPECT_EQ(rig.Host().BlockFlagCommits(), id == 105 ? 0 : 16);
    }
}

TEST(QmpVariants, MlcLeavesBlankPagesOutOfProgrammingOnly) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    BadBlockMgr* s = rig.Build(153);
    std::vector<uint8_t> img = rig.Host().Image();
    // The image holds two pages per block, so page 1 of block b starts at (2 * b + 1) * pb: pages
    // 3, 5 and 7 for blocks 1, 2 and 3.
    const uint32_t pb = rig.Geo().PageBytes();
    std::fill(img.begin() + 3 * pb, img.begin() + 4 * pb, 0xFF);  // block 1, page 1
    // The fill that follows stops one byte short of the page's end, so this byte has to be set for
    // block 2's page to be blank to its last byte.
    img[5 * pb + pb - 1] = 0xFF;
    std::fill(img.begin() + 5 * pb, img.begin() + 6 * pb - 1, 0xFF);  // block 2 page 1: blank
    // 0xFE has a single bit clear. That is enough to make the page count as data, even with 0xFF
    // in every other byte of it.
    img[7 * pb + 100] = 0xFE;
    std::fill(img.begin() + 7 * pb + 101, img.begin() + 8 * pb, 0xFF);  // block 3 page 1: one byte set
    std::fill(img.begin() + 7 * pb, img.begin() + 7 * pb + 100, 0xFF);
    rig.Host().SetImage(img);
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
    // end_data_p points at the last byte itself, not one past it, hence the - 1. Both pointers are
    // taken after SetImage, so that they refer to the changed image.
    info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
    info.num_blocks = 512;
    // Op 3 is the programming case, where blank pages are dropped. Op 5 must get data for the same
    // pages and print nothing.
    for (uint32_t op : {3u, 5u}) {
        rig.Host().SetCurOp(op);
        Rig::Console();
        for (uint32_t b : {1u, 2u, 3u}) {
            // Starts at the value that is not expected, so the check for DATA_MODE_COMMON passes
            // only if PageDataGet sets the mode, also for a page it skips.
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
            unsigned char* data[4] = {};
            s->PageDataGet(b, 1, mode, data, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            const bool skipped = op == 3 && b != 3;
            // A skipped page shows as a null pointer for each of the four sockets. The pointers
            // start as null, so for the other pages the call has to fill in all four.
            for (unsigned char* d : data) EXPECT_EQ(d == nullptr, skipped) << "op " << op << " block " << b;
        }
        EXPECT_EQ(Rig::Console(), op == 3 ? "Page Skip on Blk = 1, Page = 1\nPage Skip on Blk = 2, Page = 1\n" : "");
    }
}

// The switch depends on where partition 2 starts, not on where it ends: block 99 gives 0, block
// 100 gives 15, and so do 300 and 511, which lie past its end at 299. With partition 1 alone,
// blocks beyond it still give 0.
TEST(QmpVariants, MixedEccUsesTheChipsEccFromPartition2On) {
    {
        Rig rig(Dev());
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}, {100, 299, 150}}));
        BadBlockMgr* s = rig.Build(259);
        for (int b : {0, 99}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
        for (int b : {100, 300, 511}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 15) << b;
    }
    Rig one(Dev());
    one.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    BadBlockMgr* t = one.Build(259);
    for (int b : {0, 100, 511}) EXPECT_EQ(t->QueryExpOnChipECCState(b), 0) << b;
}

TEST(QmpVariants, PartitionMessagesAndWhatEachPrints) {
    std::set<uint32_t> eleven;
    // Blocks 20 to 30 are 11 bad blocks within partition 1, which has 99 blocks and needs 90. That
    // leaves 99 - 11 = 88 good ones, two short, while the count stays below the geometry's badMax
    // of 16.
    for (uint32_t b = 20; b < 31; ++b) eleven.insert(b);
    struct Case {
        unsigned long id;
        const char* msg;
        const char* built;  // console text of construction and Initialize
        const char* ended;
    };
    // Destructors run from the derived class to the base, so each scheme's own text comes first
    // and this shared part ends it.
    const char* qc = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
    const std::vector<Case> cases = {
        {190, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_HarmanMPF: dtor\n"},
        {217, "Not enough blocks in partition 0 on SKT 3 \n", "", "BBMgr_Skip_MPF_OMAP: dtor\n"},
        {105, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_Marvell: dtor\n"},
        {136, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_InfinionMPF: dtor\n"},
        {153, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_SkipMPF_MLC: dtor\n"},
        {259, "Not enough blocks in partition 0 on SKT 3 \n", "", "BBMgr_Skip_MixedECC: dtor\n"},
        {231, "Not enough blocks in partition 0 on SKT 3 \n",
         "BBMgr_QMP_BRCM_ECC construct\nBBMgr_QMP_BRCM_ECC Initialize()\n",
         "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\n"},
        {114, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_GenericMPF: dtor\n"},
        {129, "Not enough blocks in partition 0 on DUT3 \n", "", "BBMgr_GenericMPF: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Rig rig(Dev());
        rig.SetImage(8);
        rig.Apply(Labels(c.id == 136 ? "IMP" : "QMP", {{1, 99, 90}}));
        // Drops the text printed so far, so that the comparison below covers construction and
        // Initialize alone.
        Rig::Console();
        rig.Build(c.id);
        EXPECT_EQ(Rig::Console(), std::string(c.built) + "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
        EXPECT_FALSE(rig.PowerUp({{{}, eleven, {}, {}}}));
        EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{c.msg});
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        // Mask 2 is bit 1, the socket at index 1 that was given the bad blocks. The message names
        // the same socket as number 3.
        EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 2);
        // Ids 114 and 129 print the same destructor text, so this answer is what tells them apart
        // here.
        EXPECT_EQ(rig.Scheme()->FillBadBlocksWithZeros(), c.id == 129);
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), std::string(c.ended) + qc);
        EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
    }
}

}  // namespace
