#include <gtest/gtest.h>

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
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Small() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 64;
    g.badMax = 4;
    return g;
}

struct Built {
    unsigned long id;
    const char* name;
    const std::type_info& type;
};

const std::vector<Built>& BuiltSchemes() {
    static const std::vector<Built> v = {
        {0, "None", typeid(BBMgr_None)},
        {1, "Skip Bad Blocks", typeid(BBMgr_Skip)},
        {6, "Qualcomm MSM6100 style", typeid(BBMgr_Qualcomm)},
        {26, "Qualcomm Multiple Partition style", typeid(BBMgr_QualcommMPF)},
        {9, "Qualcomm MSM6100 EFS style", typeid(BBMgr_QualcommEFS)},
        {116, "Generic Multiple Partition", typeid(BBMgr_GenericMPF)},
        {181, "Skip with Atmel BBM Largepage", typeid(BBMgr_Skip)},
        {278, "Skip With 3 ByteECC", typeid(BBMgr_Skip)},
        {99, "MTK File Trans format", typeid(BBMgr_MTK)},
        {157, "MTK NAND FDM 4.5", typeid(BBMgr_MTK_FDM45)},
        {213, "MTK_MTD_MP", typeid(BBMgr_MTK_MTD_MP)},
        {238, "MTK Android Nand Writer 6516", typeid(BBMgr_MTK6516)},
        {148, "WSP NAND Training", typeid(BBMgr_MTK_WSP)},
        {178, "MTK WCT/SE2/CS5 Style", typeid(BBMgr_MTK_WCT)},
        {185, "MTK WCT/SE2/CS5 Style V306", typeid(BBMgr_MTK_WCT_V306)},
        {232, "MTK WCT/SE2/CS5 Style V310", typeid(BBMgr_MTK_WCT_V310)},
    };
    return v;
}

TEST(Registry, EveryBuiltSchemeIsRegisteredAtLoadAndListedInFileNameOrder) {
    Rig rig(Small());
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), static_cast<int>(BuiltSchemes().size()));
    for (const Built& b : BuiltSchemes()) {
        BadBlockMgr::BB_QUERY_FN q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(b.id), &q)) << b.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, b.name);
    }
    Rig::Console();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), static_cast<int>(BuiltSchemes().size()));
    EXPECT_EQ(Rig::Console(),
              "Registered Bad Blocking schemes are:\n"
              "    Generic Multiple Partition    \tID=0x74  FileName=..\\BBMgr_GenericMPF \n"
              "    MTK File Trans format         \tID=0x63  FileName=..\\BBMgr_MTK        \n"
              "    MTK Android Nand Writer 6516  \tID=0xEE  FileName=..\\BBMgr_MTK_Android_NAND_6516\n"
              "    MTK NAND FDM 4.5              \tID=0x9D  FileName=..\\BBMgr_MTK_FDM45  \n"
              "    MTK_MTD_MP                    \tID=0xD5  FileName=..\\BBMgr_MTK_MTD_MP \n"
              "    MTK WCT/SE2/CS5 Style         \tID=0xB2  FileName=..\\BBMgr_MTK_WCT    \n"
              "    MTK WCT/SE2/CS5 Style V306    \tID=0xB9  FileName=..\\BBMgr_MTK_WCT_V306\n"
              "    MTK WCT/SE2/CS5 Style V310    \tID=0xE8  FileName=..\\BBMgr_MTK_WCT_V310\n"
              "    WSP NAND Training             \tID=0x94  FileName=..\\BBMgr_MTK_WSP    \n"
              "    None                          \tID=0x 0  FileName=..\\BBMgr_None       \n"
              "    Qualcomm MSM6100 style        \tID=0x 6  FileName=..\\BBMgr_Qualcomm   \n"
              "    Qualcomm MSM6100 EFS style    \tID=0x 9  FileName=..\\BBMgr_QualcommEFS\n"
              "    Qualcomm Multiple Partition style\tID=0x1A  FileName=..\\BBMgr_QualcommMPF\n"
              "    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip       \n"
              "    Skip With 3 ByteECC           \tID=0x116  FileName=..\\BBMgr_Skip3ByteECC\n"
              "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=..\\BBMgr_SkipAtmelLargepage\n");
}

TEST(Registry, LoadingAgainBuildsTheSameRegistry) {
    { Rig first(Small()); }
    Rig second(Small());
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), static_cast<int>(BuiltSchemes().size()));
}

TEST(Registry, ConstructSelectsByIdAndLogsTheDisplayName) {
    for (const Built& b : BuiltSchemes()) {
        Rig rig(Small());
        rig.Host().SetValue("Bad block handling type", b.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(typeid(*s), b.type) << b.id;
        EXPECT_EQ(rig.Host().EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + b.name});
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
        BadBlockMgr::DeleteObj(s);
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
    }
}

TEST(Registry, ConstructReadsTheLabelItIsGiven) {
    Rig rig(Small());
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
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Missing parameter: Bad block handling type");

    rig.Host().SetValue("Bad block handling type", 90);
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Unsupported Bad block handling type ID=0x5A");
    rig.Host().SetValue("Bad block handling type", 7);
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Unsupported Bad block handling type ID=0x 7");

    // Ids whose schemes no one specifies, and ids of schemes of later families.
    const unsigned long unsupported[] = {21,  23,  54,  60,  88,  94,  107, 146, 150, 177, 192, 197, 209, 251, 254,
                                         267, 237, 261, 93,  118, 156, 160, 183, 203, 234, 244, 250, 252, 257,
                                         53,  72,  11,  33,  266, 270, 279, 217, 0x12345};
    for (unsigned long id : unsupported) {
        rig.Host().SetValue("Bad block handling type", id);
        char want[80];
        std::snprintf(want, sizeof want, "Unsupported Bad block handling type ID=0x%2lX", id);
        ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, want);
    }
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
}

TEST(Registry, QueriesAnswerTheFourCodesOnly) {
    Rig rig(Small());
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(278, &q));
    void* v = &q;
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &v));
    EXPECT_EQ(v, &q);
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_Skip3ByteECC");

    BadBlockMgr::BB_QUERY_FN none = q;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(2, &none));
    EXPECT_EQ(none, nullptr);

    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    BadBlockMgr* s = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &s));
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    BadBlockMgr::DeleteObj(s);
}

bool DummyQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q != BadBlockMgr::BB_QUERY_ID) return false;
    *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7777));
    return true;
}

TEST(Registry, The257thRegistrationIsRefused) {
    Rig rig(Small());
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
    rig.Host().SetValue("Bad block handling type", 0x7777);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    ExpectHostError([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Error querying BadBlocking Scheme");
}

// Answers every code, but has no construct function.
bool NoConstructQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    switch (q) {
        case BadBlockMgr::BB_QUERY_NAME: *out = const_cast<char*>("No constructor"); return true;
        case BadBlockMgr::BB_QUERY_ID: *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7778)); return true;
        case BadBlockMgr::BB_QUERY_FILENAME: *out = const_cast<char*>("..\\None"); return true;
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
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Bad blocking scheme = No constructor"));
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7778, &q));
    BadBlockMgr* s = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &s));
    EXPECT_EQ(s, nullptr);

    // A null entry is skipped by the searches and is an assertion in the listing.
    BadBlockMgr::AddBBScheme(nullptr);
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
    ExpectHostError([&] { BadBlockMgr::GetAllBBSchemes(); }, 32, "assert failed: fpQuery!=NULL");
}

TEST(Registry, SchemeObjectsLiveInTheLifoBufferAndDeleteObjPopsThem) {
  {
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
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    LM_Phapi::AlignedBufFree(before);
  }

    // A constructor that raises gives its block back.
    Geometry g = Small();
    g.mainWords = 512;
    g.spareWords = 16;
    Rig small(g);
    small.Host().SetValue("Bad Block Marker Offset", 1);
    ExpectHostError([&] { small.Build(0); }, 553, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
}

}  // namespace
