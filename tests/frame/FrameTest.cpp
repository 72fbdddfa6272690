/*
 * Exercises the algorithm base classes directly, without a module session around them. The tests
 * connect a host to an algorithm, initialise it, and compare the words it fetched, the console
 * text and the platform's static registration. They also check that destruction treats heap,
 * buffer and stack objects differently, and that the power operations set the supplies from the
 * device record. Algorithms made on the heap are handed back through AlgorithmDestruct.
 */
#include <gtest/gtest.h>

#include "board/Board.h"
#include "frame/FlashAlg.h"
#include "host/RefHost.h"
#include "os/OsSim.h"
#include "platform/LM_Phapi.h"
#include "tests/frame/TestAlgorithms.h"

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LoadInit();
        // The counter is static, so a count left by an earlier test would spoil the checks for
        // exactly one destruction.
        BareAlg::s_destroyed = 0;
        os::ConsoleTake();
    }
    void TearDown() override { LM_Phapi::LoadInit(); }
    board::Board m_board;
    host::RefHost m_host{m_board};
};

TEST_F(Frame, InitializeWithoutHostLeavesTheHostWordsAndPrintsNothing) {
    // The factory returns the base pointer, so the cast goes down through FlashAlg to reach the
    // test class's own helpers.
    auto* a = static_cast<BareAlg*>(static_cast<FlashAlg*>(BareAlg::OnHeap()));
    os::ConsoleTake();
    // The host interface is set only by ProgApiPtrSet; a fresh object has whatever the
    // memory held, so the test hands it null the way a host that has not connected would.
    static_cast<VKAlgorithm*>(a)->ProgApiPtrSet(nullptr);
    a->Initialize();
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(a->HostWordGet(n), 0u);
    EXPECT_EQ(os::ConsoleTake(), "");
    a->ProgApiPtrSet(&m_host);
    // The same object is initialised again, now with a host, which shows that the first call
    // without one did no lasting harm.
    a->Initialize();
    EXPECT_EQ(os::ConsoleTake(), "VKAlgorithm Initialized\n");
    // Words 1 to 6 alternate between the auxiliary and the gang socket base address; words 7 and 8
    // hold the second and third auxiliary addresses.
    const uint32_t expect[8] = {m_host.AuxAddrGet(),  m_host.GangSktBaseAddrGet(), m_host.AuxAddrGet(),
                                m_host.GangSktBaseAddrGet(), m_host.AuxAddrGet(), m_host.GangSktBaseAddrGet(),
                                m_host.Aux2AddrGet(), m_host.Aux3AddrGet()};
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(a->HostWordGet(n), expect[n - 1]) << n;
    VKAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
}

TEST_F(Frame, HeapObjectIsDeletedWithoutTouchingTheBuffer) {
    // A live buffer that the algorithm does not own. If destruction took the heap object for a
    // buffer object, the count of 1 below would drop.
    void* top = LM_Phapi::AlignedBufGet(8);
    VKAlgorithm* a = BareAlg::OnHeap();
    VKAlgorithm::AlgorithmDestruct(a);
    EXPECT_EQ(BareAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    EXPECT_EQ(os::ConsoleTake().find("manual delete"), std::string::npos);
    LM_Phapi::AlignedBufFree(top);
    VKAlgorithm::AlgorithmDestruct(nullptr);
}

TEST_F(Frame, OnlyAFlashProgApiHostIsRegistered) {
    auto* a = static_cast<BareAlg*>(static_cast<FlashAlg*>(BareAlg::OnHeap()));
    // The type has to be set before the host pointer, because ProgApiPtrSet decides at that moment
    // whether to register the host. With this type the pointer is stored in the object only.
    a->SetApiType(AlgorithmTypes::PROG_API_TYPE_PROGAPI);
    static_cast<VKAlgorithm*>(a)->ProgApiPtrSet(&m_host);
    EXPECT_EQ(a->StoredApi(), &m_host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    a->SetApiType(AlgorithmTypes::PROG_API_TYPE_FLASHPROGAPI);
    static_cast<VKAlgorithm*>(a)->ProgApiPtrSet(&m_host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &m_host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    VKAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
}

TEST_F(Frame, IsSupportedAnswersPagedOnlyAndClearsItsOutput) {
    BareAlg a;
    AlgImagePaging& p = a;
    // Starts as a non-null pointer, so finding null afterwards proves that the call cleared it.
    void* out = &a;
    EXPECT_TRUE(p.IsSupported(AlgorithmTypes::ALG_SUPPORT_PAGED, &out));
    EXPECT_EQ(out, nullptr);
    out = &a;
    EXPECT_FALSE(p.IsSupported(AlgorithmTypes::ALG_SUPPORT_TURBO_LANE, &out));
    EXPECT_EQ(out, nullptr);
    // An unknown query with a null output pointer must be refused without writing through it.
    EXPECT_FALSE(p.IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(7), nullptr));
}

// The plain algorithm's power operations switch the three supplies.
class PlainAlg final : public VKAlgorithm {
public:
    explicit PlainAlg(DEVPARMS* p) : VKAlgorithm(p, nullptr) {}
    ~PlainAlg() = default;
};

TEST_F(Frame, PlainAlgorithmSwitchesTheSuppliesFromItsDeviceRecord) {
    DEVPARMS parms{};
    rec::Put16(parms.bytes + DEVPARMS::kSupply1, 330);
    rec::Put16(parms.bytes + DEVPARMS::kSupply2, 800);
    rec::Put16(parms.bytes + DEVPARMS::kSupply3, 300);
    // Lives on the stack, so the AlgorithmDestruct call at the end must leave it alone; deleting
    // it would free memory that never came from the heap and destroy it twice.
    PlainAlg a(&parms);
    EXPECT_EQ(a.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_VKALGORITHM);
    EXPECT_EQ(a.APITypeGet(), AlgorithmTypes::PROG_API_TYPE_PROGAPI);
    a.ProgApiPtrSet(&m_host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);  // a plain ProgAPI host is not registered
    a.PowerUp();
    EXPECT_EQ(m_host.SupplyLevel(1), 330);
    EXPECT_EQ(m_host.SupplyLevel(2), 800);
    EXPECT_EQ(m_host.SupplyLevel(3), 300);
    a.PowerDown();
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(m_host.SupplyLevel(n), 0);
    // A family the frame does not know is left alone.
    VKAlgorithm::AlgorithmDestruct(&a);
}

}  // namespace
