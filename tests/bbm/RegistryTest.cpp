/*
 * Checks the table of bad block schemes: which ids are registered, what their query functions
 * answer, how the listing prints them, and how Construct turns a host setting into an object. A
 * table of expected ids, names and classes drives the checks. Construct reads the id from a
 * setting, searches the registry for the matching query function, logs the name the function gives
 * and has it build the scheme in the last-in first-out aligned buffer, from which DeleteObj
 * removes it. The registry is shared static state, so each test begins with a new Rig, which sets
 * it back to the built-in schemes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/BBMgr_GenericMPF.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_QualcommEFS.h"
#include "bbm/BBMgr_QualcommMPF.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/schemes/mtk/BBMgr_MTK.h"
#include "bbm/schemes/mtk/BBMgr_MTK_Android_NAND_6516.h"
#include "bbm/schemes/mtk/BBMgr_MTK_FDM45.h"
#include "bbm/schemes/mtk/BBMgr_MTK_MTD_MP.h"
#include "bbm/schemes/mtk/BBMgr_MTK_WCT.h"
#include "bbm/schemes/mtk/BBMgr_MTK_WCT_V306.h"
#include "bbm/schemes/mtk/BBMgr_MTK_WCT_V310.h"
#include "bbm/schemes/mtk/BBMgr_MTK_WSP.h"
#include "bbm/schemes/multipartition/BBMgr_MPF_Uboot.h"
#include "bbm/schemes/multipartition/BBMgr_QualcommMPF_21.h"
#include "bbm/schemes/partitiontable/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// One small geometry has to suit all schemes, since the tests below build every one of them with
// it.
Geometry Small() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 64;
    g.badMax = 4;
    g.pagesPerBlock = 64;  // a geometry every scheme knows
    return g;
}

// One expected registry entry. The id is the key; names are not unique, for instance "MTK_MTD_MP"
// stands under both 213 and 214, so a lookup by name would be ambiguous.
struct Built {
    unsigned long id;
    const char* name;
    const std::type_info* type;  // null: a family's class, known by its file only
};

// The size of this table is compared with the registry's count, so a scheme that is added or
// removed needs its row changed here as well. The order of the rows doesn't matter, because the
// tests look entries up by id.
const std::vector<Built>& BuiltSchemes() {
    static const std::vector<Built> v = {
        {0, "None", &typeid(BBMgr_None)},
        {1, "Skip Bad Blocks", &typeid(BBMgr_Skip)},
        {6, "Qualcomm MSM6100 style", &typeid(BBMgr_Qualcomm)},
        {26, "Qualcomm Multiple Partition style", &typeid(BBMgr_QualcommMPF)},
        {9, "Qualcomm MSM6100 EFS style", &typeid(BBMgr_QualcommEFS)},
        {116, "Generic Multiple Partition", &typeid(BBMgr_GenericMPF)},
        {181, "Skip with Atmel BBM Largepage", &typeid(BBMgr_Skip)},
        {278, "Skip With 3 ByteECC", &typeid(BBMgr_Skip)},
        {53, "Techsonic Mode4 style", nullptr},
        {72, "Techsonic Mode5 style", nullptr},
        {98, "Skip Bad Blocks for MLC", nullptr},
        {138, "Skip bad blocks MLC2", nullptr},
        {139, "Skip bad blocks MLC3", nullptr},
        {176, "Skip bad blocks MLC4", nullptr},
        {186, "Skip bad blocks MLC5", nullptr},
        {242, "Skip With ReedSolomonECC", nullptr},
        {39, "Skip PalmOne", nullptr},
        {84, "Skip with DPS", nullptr},
        {166, "Skip HCC EFFS", nullptr},
        {247, "Skip BBT", nullptr},
        {140, "BBM_ReadBack", nullptr},
        {227, "Skip_SG_BBT", nullptr},
        {134, "Skip_MX31", nullptr},
        {99, "MTK File Trans format", &typeid(BBMgr_MTK)},
        {157, "MTK NAND FDM 4.5", &typeid(BBMgr_MTK_FDM45)},
        {213, "MTK_MTD_MP", &typeid(BBMgr_MTK_MTD_MP)},
        {238, "MTK Android Nand Writer 6516", &typeid(BBMgr_MTK6516)},
        {148, "WSP NAND Training", &typeid(BBMgr_MTK_WSP)},
        {184, "Multiple Partition Uboot", &typeid(BBMgr_MPF_Uboot)},
        {190, "Harman Multiple Partition style", nullptr},
        {217, "Qualcomm Multiple Partition style", nullptr},
        {105, "Marvell File System", nullptr},
        {136, "Infinion Multiple Partitions style", nullptr},
        {153, "Multiple Parition Skip for MLC", nullptr},
        {259, "Skip with mixed ECC", nullptr},
        {231, "QMP with BRCM ECC", nullptr},
        {114, "X-Loader Skip", &typeid(BBMgr_GenericMPF)},
        {129, "NFC MPF", nullptr},
        {221, "Harman Multiple Partition V2 style", nullptr},
        {219, "QMP with Special BB Mark", nullptr},
        {115, "Qualcomm Multiple Partition v2.1", &typeid(BBMgr_QualcommMPF_21)},
        {266, "QMP v2.1 Enhance", &typeid(BBMgr_QualcommMPF_21)},
        {182, "NComputing L300 0.4", nullptr},
        {33, "Samsung GBBM2", nullptr},
        {28, "Samsung GBBM2_UPCB", nullptr},
        {95, "GBBM v2.2 for SMD Image Format", nullptr},
        {112, "AMAX GBBM v2.2", nullptr},
        {77, "Samsung GBBM2.2 For PIA File", nullptr},
        {262, "Samsung GBBM2 XSR", nullptr},
        {172, "XSR with ADI solution", nullptr},
        {163, "ADI With HiFFS System", nullptr},
        {214, "MTK_MTD_MP", nullptr},
        {108, "Monahans BBM", nullptr},
        {201, "Monahans with AtmelECC", nullptr},
        {230, "Monahans with InternalECC", nullptr},
        {233, "Monahans with InternalECC V2", nullptr},
        {248, "Monahans with BCH ECC", nullptr},
        {225, "Boot Rom", nullptr},
        {127, "PAN No Map style", nullptr},
        {169, "PAN No Map Config style", nullptr},
        {222, "Lexmark RBA style", nullptr},
        {218, "HYUNDAI", nullptr},
        {275, "RBALGE25", nullptr},
        {277, "RBALGE14", nullptr},
        {174, "Motorola NAND", nullptr},
        {56, "Qualcomm MSM6280 EFS style", nullptr},
        {43, "Qualcomm MSM EFS Skip", nullptr},
        {243, "Multi bad block scheme multi partition style", nullptr},
        {249, "Multi bad block scheme multi partition style", nullptr},
        {86, "BroadCom XOR Remapping", nullptr},
        {178, "MTK WCT/SE2/CS5 Style", &typeid(BBMgr_MTK_WCT)},
        {185, "MTK WCT/SE2/CS5 Style V306", &typeid(BBMgr_MTK_WCT_V306)},
        {232, "MTK WCT/SE2/CS5 Style V310", &typeid(BBMgr_MTK_WCT_V310)},
        {66, "Skip with Partition style", nullptr},
        {120, "Skip with Partition style", nullptr},
        {149, "Skip with Partition style", nullptr},
        {215, "Skip with Partition V21 style", nullptr},
        {152, "BBM ICERA", nullptr},
        {240, "BBM ICERA 4bit ECC", nullptr},
        {220, "Generic MPF NFC BBT ECC", nullptr},
        {173, "Generic MPF NFC_IMX_ECC & BBT", &typeid(BBMgr_GMPF_NFC_IMX_ECC_BBT)},
        {270, "Generic MPF IMX27 BBT", &typeid(BBMgr_GMPF_NFC_IMX_ECC_BBT)},

        {76, "Datalight FlashFX Pro 3.0", nullptr},
        {142, "FlashFX Pro 3.0 with MarvelECC", nullptr},
        {210, "Datalight FlashFX Pro 4.1", nullptr},
        {212, "FlashFX Pro 4.1 with OMAP", nullptr},
        {206, "Datalight FlashFX Pro 3.3", nullptr},
        {208, "FlashFX Pro 3.3 with BCM5892", nullptr},
        {263, "Datalight FlashFX Tera", nullptr},
        {11, "File System style", nullptr},
        {141, "TI X-Loader and FFX3.0", nullptr},
        {16, "Samsung Windows CE style", nullptr},
        {111, "Samsung PocketMory Filesystem", nullptr},
        {51, "Voicemate2", nullptr},
        {65, "Voicemate2", nullptr},
        {236, "Monahans_FX41_MIX", nullptr},
        {279, "Qualcomm V2.1 FlashFX Pro 4", nullptr},
    };
    return v;
}

TEST(Registry, EveryBuiltSchemeIsRegisteredAtLoadAndListedInFileNameOrder) {
    Rig rig(Small());
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), static_cast<int>(BuiltSchemes().size()));
    for (const Built& b : BuiltSchemes()) {
        BadBlockMgr::BB_QUERY_FN q = nullptr;
        // An assertion, not an expectation: without a query function the name query below would
        // call through null.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(b.id), &q)) << b.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, b.name);
    }
    // Drops what was printed so far, so that the listing begins at position 0 of the text read
    // next.
    Rig::Console();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), static_cast<int>(BuiltSchemes().size()));
    // One line per scheme in file-name order; the framework's lines exactly (families add
    // theirs between them).
    const std::string console = Rig::Console();
    const std::string head = "Registered Bad Blocking schemes are:\n";
    ASSERT_EQ(console.compare(0, head.size(), head), 0);
    std::vector<std::string> files;
    // The 9 characters of "FileName=" are skipped, and the name ends at the first space or line
    // end, because short names are padded with spaces. Searching on from at + 1 finds the next
    // entry.
    for (std::size_t at = console.find("FileName="); at != std::string::npos; at = console.find("FileName=", at + 1)) {
        const std::size_t end = console.find_first_of(" \n", at);
        files.push_back(console.substr(at + 9, end - at - 9));
    }
    EXPECT_EQ(files.size(), BuiltSchemes().size());
    // The table above is not in file-name order, so a sorted result comes from the listing itself.
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    // Ids are printed in hexadecimal, at least two characters wide and padded with a space: 6
    // gives "0x 6", 26 gives "0x1A" and 278 gives "0x116". Scheme names are padded to 30
    // characters and file names to 20; longer ones are printed in full and push the rest of the
    // line to the right.
    for (const char* line : {
             "    Generic Multiple Partition    \tID=0x74  FileName=..\\BBMgr_GenericMPF \n",
             "    None                          \tID=0x 0  FileName=..\\BBMgr_None       \n",
             "    Qualcomm MSM6100 style        \tID=0x 6  FileName=..\\BBMgr_Qualcomm   \n",
             "    Qualcomm MSM6100 EFS style    \tID=0x 9  FileName=..\\BBMgr_QualcommEFS\n",
             "    Qualcomm Multiple Partition style\tID=0x1A  FileName=..\\BBMgr_QualcommMPF\n",
             "    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip       \n",
             "    Skip With 3 ByteECC           \tID=0x116  FileName=..\\BBMgr_Skip3ByteECC\n",
             "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=..\\BBMgr_SkipAtmelLargepage\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line;
}

TEST(Registry, LoadingAgainBuildsTheSameRegistry) {
    { Rig first(Small()); }
    // The first rig is gone by now. If registrations piled up from one load to the next, the count
    // would be twice the table's size. Tests that add entries of their own, down to filling the
    // registry, rely on this fresh start for the tests after them.
    Rig second(Small());
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), static_cast<int>(BuiltSchemes().size()));
}

TEST(Registry, ConstructSelectsByIdAndLogsTheDisplayName) {
    for (const Built& b : BuiltSchemes()) {
        // A new rig for each id keeps the event log and the buffer count of one scheme out of the
        // next.
        Rig rig(Small());
        rig.Host().SetValue("Bad block handling type", b.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        // With a null label Construct reads the setting "Bad block handling type".
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        // Several ids share a class, such as 1, 181 and 278, so the type alone doesn't tell which
        // entry was picked; the logged name below does.
        if (b.type != nullptr) {
            EXPECT_EQ(typeid(*s), *b.type) << b.id;
        }
        // The whole log is compared, so a scheme that logs anything more while it is constructed
        // fails here.
        EXPECT_EQ(rig.Host().EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + b.name});
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
        BadBlockMgr::DeleteObj(s);
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
    }
}

TEST(Registry, ConstructReadsTheLabelItIsGiven) {
    Rig rig(Small());
    // The two settings name different schemes, 1 for Skip and 0 for None, so the type of the
    // object shows which label was read.
    rig.Host().SetValue("Other handling type", 1);
    rig.Host().SetValue("Bad block handling type", 0);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    char label[] = "Other handling type";
    BadBlockMgr* s = BadBlockMgr::Construct(&p, label);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    BadBlockMgr::DeleteObj(s);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
}

TEST(Registry, MissingSettingAndUnsupportedIdsAreError553) {
    Rig rig(Small());
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    // This has to come before the first SetValue, since the setting stays in the host from then
    // on.
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Missing parameter: Bad block handling type");

    rig.Host().SetValue("Bad block handling type", 90);
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Unsupported Bad block handling type ID=0x5A");
    rig.Host().SetValue("Bad block handling type", 7);
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Unsupported Bad block handling type ID=0x 7");

    // Ids whose schemes no one specifies, and an id past the registry's range.
    const unsigned long unsupported[] = {21,  23,  54,  60,  88,  94,  107, 146, 150, 177, 192, 197, 209, 251, 254,
                                         267, 237, 261, 93,  118, 156, 160, 183, 203, 234, 244, 250, 252, 257,
                                         0x12345};
    for (unsigned long id : unsupported) {
        rig.Host().SetValue("Bad block handling type", id);
        char want[80];
        // The same width as in the scheme's message: two characters padded with a space, and more
        // for a larger id such as 0x12345.
        std::snprintf(want, sizeof want, "Unsupported Bad block handling type ID=0x%2lX", id);
        ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, want);
    }
    // The id is checked before any buffer block is taken, so none of the refused ids leaves one
    // behind.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
}

TEST(Registry, QueriesAnswerTheFourCodesOnly) {
    Rig rig(Small());
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(278, &q));
    // Primed with a known address, so that a write by the refused query would show in the
    // comparison below.
    void* v = &q;
    // 4 is none of the four query codes. The function must return false and leave the output as it
    // was.
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &v));
    EXPECT_EQ(v, &q);
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_Skip3ByteECC");

    // Starts out non-null to show that a failed search sets the output to null and doesn't just
    // leave it alone.
    BadBlockMgr::BB_QUERY_FN none = q;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(2, &none));
    EXPECT_EQ(none, nullptr);

    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    BadBlockMgr* s = nullptr;
    // Building through the query function needs no host setting and no id, but the object is still
    // the caller's to remove with DeleteObj.
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &s));
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    BadBlockMgr::DeleteObj(s);
}

// A query function that answers for its id and nothing else. The registry can therefore find it,
// but fails at the next question. The id travels as an integer inside the void pointer, so callers
// must not dereference it.
bool DummyQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q != BadBlockMgr::BB_QUERY_ID) return false;
    *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7777));
    return true;
}

// The registry holds 256 entries. Each accepted registration returns the new count, and a refused
// one returns -1, prints a line and leaves the count alone.
TEST(Registry, The257thRegistrationIsRefused) {
    Rig rig(Small());
    // Counting on from the built-in schemes keeps the test independent of how many there are. The
    // same function goes in again and again: neither a repeated function nor a repeated id is
    // refused.
    int n = BadBlockMgr::NumBBSchemes();
    while (n < 256) EXPECT_EQ(BadBlockMgr::AddBBScheme(DummyQuery), ++n);
    Rig::Console();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(DummyQuery), -1);
    EXPECT_EQ(Rig::Console(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), 256);
    // An entry whose queries fail is listed as such, and it cannot be built.
    Rig::Console();
    BadBlockMgr::GetAllBBSchemes();
    const std::string listing = Rig::Console();
    EXPECT_NE(listing.find("Error querying BadBlocking Scheme\n"), std::string::npos);
    // The search by id finds a dummy entry, so the error is the one for a failed query and not
    // "Unsupported".
    rig.Host().SetValue("Bad block handling type", 0x7777);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Error querying BadBlocking Scheme");
}

// Answers every code, but has no construct function.
bool NoConstructQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // No default case: a value outside the four codes falls through to the false below. The text
    // answers lose their const to fit the void pointer, but they are literals and must not be
    // written to.
    switch (q) {
        case BadBlockMgr::BB_QUERY_NAME: *out = const_cast<char*>("No constructor"); return true;
        case BadBlockMgr::BB_QUERY_ID: *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7778)); return true;
        case BadBlockMgr::BB_QUERY_FILENAME: *out = const_cast<char*>("..\\None"); return true;
        // Returns true with a null function, so the query itself succeeds and the null has to be
        // noticed by whoever wants to build the scheme.
        case BadBlockMgr::BB_QUERY_CONSTRUCT: *out = nullptr; return true;
    }
    return false;
}

TEST(Registry, BrokenEntries) {
    Rig rig(Small());
    BadBlockMgr::AddBBScheme(NoConstructQuery);
    rig.Host().SetValue("Bad block handling type", 0x7778);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Error constructing BadBlocking Scheme");
    // The name is logged before the construct function is asked for, so the line appears although
    // no object comes of it.
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Bad blocking scheme = No constructor"));
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7778, &q));
    BadBlockMgr* s = nullptr;
    // Called directly, the same entry gives false and a null object and raises no host error;
    // turning that into error 553 is Construct's part.
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &s));
    EXPECT_EQ(s, nullptr);

    // A null entry is skipped by the searches and is an assertion in the listing.
    BadBlockMgr::AddBBScheme(nullptr);
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
    ExpectHostError([&] { BadBlockMgr::GetAllBBSchemes(); }, 32, "assert failed: fpQuery!=NULL");
}

TEST(Registry, SchemeObjectsLiveInTheLifoBufferAndDeleteObjPopsThem) {
  {
    // The inner block ends this rig before the second one is made further down.
    Rig rig(Small());
    // A block of odd size first: the scheme must still start on its own alignment.
    void* before = LM_Phapi::AlignedBufGet(4);
    rig.Host().SetValue("Bad block handling type", 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 2u);
    Rig::Console();
    BadBlockMgr::DeleteObj(s);
    EXPECT_EQ(Rig::Console(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    // DeleteObj takes off the scheme's own block and leaves the one underneath.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    LM_Phapi::AlignedBufFree(before);
  }

    // A constructor that raises gives its block back.
    Geometry g = Small();
    g.mainWords = 512;
    g.spareWords = 16;
    Rig small(g);
    // The None scheme refuses marker offset 1 on a page of 512 words, and does so in its
    // constructor. The block is given back because no object came to exist. Compare the failed map
    // allocation in the Qualcomm tests, where the object exists and its block stays until the rig
    // is torn down.
    small.Host().SetValue("Bad Block Marker Offset", 1);
    ExpectHostError([&] { small.Build(0); }, 553, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
}

}  // namespace
