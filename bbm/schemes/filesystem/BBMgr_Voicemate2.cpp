// "Voicemate2" (id 51): three large regions from D - 1524 and a tail region of 330 blocks;
// the pair regions P1 ... P7 and the three-block region T between blocks 65 and 192, whose
// table in block 79 is moved onto T + 2 per socket (Voicemate2Body.h).
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/Voicemate2Body.h"

namespace {
const char* const kFile = "BBMgr_Voicemate2";
}  // namespace

class BBMgr_Voicemate2 : public BBMgrVoicemate2Body {
public:
    explicit BBMgr_Voicemate2(BBMGR_CTOR_PARAMS)
        : BBMgrVoicemate2Body(BBMGR_CTOR_ARGS, kFile, "BBMgr_Voicemate2: dtor\n") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Voicemate2>(p); }

protected:
    // P(k) of DUT d, k = 1 ... 7, and T.
    uint32_t P(int d, uint32_t k) const { return m_pair_start[d][k - 1]; }
    uint32_t T(int d) const { return m_pair_start[d][7]; }

    void SetUpLayout() override {
        CheckGeometry(1524 + 513);
        for (uint32_t r = 0; r < 3; ++r) AddRegion(m_dev_blocks - 1524 + kRegionBlocks * r, 30 * r);
        AddHeld(79, 90, 92, 2);
        AddHeld(80, 91, 93, 2);
        AddRebase(79, 80);
        m_work_blocks = 100;
    }

    void FixedSlots(int d) override {
        Store_Address_Into_Managment_Block(d, 1, 65);
        Store_Address_Into_Managment_Block(d, 19, 193);
        Store_Address_Into_Managment_Block(d, 21, 449);
        Store_Address_Into_Managment_Block(d, 23, 513);
        Store_Address_Into_Managment_Block(d, 24, m_dev_blocks - 330);
        Store_Address_Into_Managment_Block(d, 25, m_dev_blocks);
    }

    void FrontSlots(int d) override {
        Store_Address_Into_Managment_Block(d, 0, Search_Valid_Block(d, 1));
        uint32_t from = 65;
        for (uint32_t k = 0; k < 7; ++k) {
            m_pair_start[d][k] = Assign_Dynamic_Region(d, from, 2);
            from = m_pair_start[d][k] + 2;
            Store_Address_Into_Managment_Block(d, 2 + 2 * k, m_pair_start[d][k]);
            Store_Address_Into_Managment_Block(d, 3 + 2 * k, m_pair_start[d][k] + 2);
        }
        m_pair_start[d][7] = Assign_Dynamic_Region(d, from, 3);
        Store_Address_Into_Managment_Block(d, 16, T(d));
        Store_Address_Into_Managment_Block(d, 17, T(d) + 3);
        Store_Address_Into_Managment_Block(d, 18, T(d) + 3);
        Store_Address_Into_Managment_Block(d, 20, Search_Valid_Block(d, 193));
        Store_Address_Into_Managment_Block(d, 22, Search_Valid_Block(d, 449));
    }

    uint32_t Place(int d, uint32_t b) const override {
        const uint32_t D = m_dev_blocks;
        if (b == 0) return SkipIn(d, 0, 0, D - 1);
        if (b <= 64) return SkipIn(d, b, 1, 64);
        if (b <= 78) return P(d, (b - 65) / 2 + 1) + (b % 2 == 0 ? 1 : 0);
        if (b <= 81) return T(d) + (b - 79);
        // The target's rule lays 82 ... 192 all on block 192; the image holds nothing in
        // 82 ... 191, so only block 192 keeps a physical block, its own when good.
        if (b < 192) return kNone;
        if (b == 192) return IsBad(d, 192) ? kNone : 192;
        if (b <= 448) return SkipIn(d, b, 193, 448);
        if (b <= 512) return SkipIn(d, b, 449, 512);
        if (b <= D - 1525) return SkipIn(d, b, 513, D - 1525);
        return SkipIn(d, b, D - 330, D - 1);
    }

    uint32_t RebaseTarget(int d, int) const override { return T(d) + 2; }
};

BB_SCHEME_FILE("BBMgr_Voicemate2", "Voicemate2", 51, BBMgr_Voicemate2::Construct);
