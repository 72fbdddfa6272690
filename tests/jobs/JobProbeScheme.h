// A scheme for whole-job tests of the engine's page and block handling: skip bad blocks,
// and from a table the test fills before the job runs, pages with per-socket data, pages
// that only some sockets take, blocks the scheme pre-programs, and logical blocks whose
// physical block the test sets per socket (to none, to a value outside the device, or to a
// block of its choice).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bbm/BBMgr_Skip.h"

namespace jobtest {

constexpr unsigned long kJobProbeSchemeId = 301;

using BlockPage = std::pair<unsigned long, unsigned long>;
using BlockDut = std::pair<unsigned long, int>;

struct JobProbeConfig {
    // Pages whose data differs per socket: DUT d gets the image page with its first 16 bytes
    // XORed with PerSocketKey(d).
    std::vector<BlockPage> perSocket;
    // Pages only the DUTs of the mask take (bit d = DUT index d).
    std::map<BlockPage, unsigned> partial;
    std::vector<unsigned long> preProg;
    // Logical block and DUT index -> the physical block the scheme answers.
    std::map<BlockDut, unsigned long> mapTo;
    bool bbmErase = false;  // erase through the scheme's blocks
};

constexpr unsigned kPerSocketBytes = 16;
inline uint8_t PerSocketKey(int dut) { return static_cast<uint8_t>(0x11 * (dut + 1)); }

// The table the next job's scheme reads; each test sets it whole.
JobProbeConfig& JobProbe();

class BBMgr_JobProbe : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    unsigned long GetNumBlocksPreProg() override { return JobProbe().preProg.size(); }
    int GetPreProgBlock(unsigned long index, unsigned long* phys) override;
    bool NeedBBMStyleErase() override { return JobProbe().bbmErase; }

private:
    std::array<std::vector<unsigned char>, 4> m_pages;
};

}  // namespace jobtest
