// "Voicemate2" (id 65): "Voicemate2 - language cnt" (4 or 5) large regions fill the device
// end; in front of them the single block S, the pair regions P1 ... P7 and the four-block
// regions Q1 and Q2, whose tables in blocks 80 and 84 are moved onto Q1 + 2 and Q2 + 2 per
// socket (Voicemate2Body.h).
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/Voicemate2Body.h"

namespace {
const char* const kFile = "BBMgr_Voicemate2_1_27";
const char* const kLanguageCnt = "Voicemate2 - language cnt";
}  // namespace

class BBMgr_Voicemate2_1 : public BBMgrVoicemate2Body {
public:
    explicit BBMgr_Voicemate2_1(BBMGR_CTOR_PARAMS)
        : BBMgrVoicemate2Body(BBMGR_CTOR_ARGS, kFile, "BBMgr_Voicemate2_1: dtor\n"), m_language_cnt(0) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Voicemate2_1>(p); }

protected:
    // S, P(k) for k = 1 ... 7, Q1 and Q2 of DUT d.
    uint32_t S(int d) const { return m_pair_start[d][0]; }
    uint32_t P(int d, uint32_t k) const { return m_pair_start[d][k]; }
    uint32_t Q1(int d) const { return m_pair_start[d][8]; }
    uint32_t Q2(int d) const { return m_pair_start[d][9]; }

    void SetUpLayout() override {
        unsigned long cnt = 0;
        SFValueGetPrivate(kLanguageCnt, &cnt, __LINE__, kFile);
        if (cnt != 4 && cnt != 5) Fail(553, __LINE__, kFile, "Parameter out of range: Voicemate2 - language cnt ");
        m_language_cnt = static_cast<uint32_t>(cnt);
        CheckGeometry(449 + kRegionBlocks * m_language_cnt);
        AddHeld(80, 0, 2, 2);
        AddHeld(81, 1, 3, 2);
        AddHeld(84, 10, 12, 2);
        AddHeld(85, 11, 13, 2);
        for (uint32_t r = 0; r < m_language_cnt; ++r)
            AddRegion(m_dev_blocks - kRegionBlocks * m_language_cnt + kRegionBlocks * r, 20 + 30 * r);
        AddRebase(80, 81);
        AddRebase(84, 85);
        m_work_blocks = 20 + 30 * m_language_cnt;
    }

    void FixedSlots(int d) override {
        Store_Address_Into_Managment_Block(d, 1, 65);
        Store_Address_Into_Managment_Block(d, 22, 129);
        Store_Address_Into_Managment_Block(d, 24, 385);
        Store_Address_Into_Managment_Block(d, 26, 449);
    }

    void FrontSlots(int d) override {
        Store_Address_Into_Managment_Block(d, 0, Search_Valid_Block(d, 1));
        m_pair_start[d][0] = Search_Valid_Block(d, 65);
        Store_Address_Into_Managment_Block(d, 2, S(d));
        uint32_t from = S(d) + 1;
        for (uint32_t k = 1; k <= 7; ++k) {
            m_pair_start[d][k] = Assign_Dynamic_Region(d, from, 2);
            from = P(d, k) + 2;
            Store_Address_Into_Managment_Block(d, 1 + 2 * k, P(d, k));
            Store_Address_Into_Managment_Block(d, 2 + 2 * k, P(d, k) + 2);
        }
        m_pair_start[d][8] = Assign_Dynamic_Region(d, from, 4);
        m_pair_start[d][9] = Assign_Dynamic_Region(d, Q1(d) + 4, 4);
        Store_Address_Into_Managment_Block(d, 17, Q1(d));
        Store_Address_Into_Managment_Block(d, 18, Q1(d) + 4);
        Store_Address_Into_Managment_Block(d, 19, Q2(d));
        Store_Address_Into_Managment_Block(d, 20, Q2(d) + 4);
        Store_Address_Into_Managment_Block(d, 21, Q2(d) + 4);
        Store_Address_Into_Managment_Block(d, 23, Search_Valid_Block(d, 129));
        Store_Address_Into_Managment_Block(d, 25, Search_Valid_Block(d, 385));
    }

    uint32_t Place(int d, uint32_t b) const override {
        const uint32_t front = m_dev_blocks - kRegionBlocks * m_language_cnt;
        if (b == 0) return SkipIn(d, 0, 0, m_dev_blocks - 1);
        if (b <= 64) return SkipIn(d, b, 1, 64);
        if (b == 65) return S(d);
        if (b <= 79) return P(d, (b - 64) / 2) + (b % 2 == 1 ? 1 : 0);
        if (b <= 83) return Q1(d) + (b - 80);
        if (b <= 87) return Q2(d) + (b - 84);
        // The target's rule lays 88 ... 128 all on block 128; the image holds nothing in
        // 88 ... 127, so only block 128 keeps a physical block, its own when good.
        if (b < 128) return kNone;
        if (b == 128) return IsBad(d, 128) ? kNone : 128;
        if (b <= 384) return SkipIn(d, b, 129, 384);
        if (b <= 448) return SkipIn(d, b, 385, 448);
        return SkipIn(d, b, 449, front - 1);
    }

    uint32_t RebaseTarget(int d, int k) const override { return (k == 0 ? Q1(d) : Q2(d)) + 2; }

private:
    uint32_t m_language_cnt;
};

BB_SCHEME_FILE("BBMgr_Voicemate2_1_27", "Voicemate2", 65, BBMgr_Voicemate2_1::Construct);
