// A stand-in for the engine's use of a bad-block scheme: builds the job's scheme through the
// registry on the reference host, runs its power-up cycle from per-socket bad-block maps and
// collects what each socket's device would receive. Expected layouts belong in the tests,
// computed from the scheme's rule.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "board/Board.h"
#include "host/RefHost.h"

namespace bbmtest {

// The device and job values of the construction record. Defaults: this module's device,
// with few pages per block so that whole-device images stay small.
struct Geometry {
    uint32_t devBlocks = 4096;
    uint32_t imgBlocks = 4096;
    uint32_t pagesPerBlock = 2;
    uint32_t badMax = 80;
    uint32_t mainWords = 2048;
    uint32_t spareWords = 64;
    uint32_t width = 8;

    uint32_t PageBytes() const { return (mainWords + spareWords) * width / 8; }
};

// Bad blocks per DUT index (0 to 3).
using BadMap = std::array<std::set<uint32_t>, 4>;

// One page as a socket receives it: an image page, or data the scheme made itself.
struct PageOut {
    int64_t imagePage = -1;      // index of the image page; -1 when the scheme supplied the bytes
    std::vector<uint8_t> bytes;  // the scheme's own bytes
};
// Physical block -> page -> data, for one socket.
using DeviceImage = std::map<uint32_t, std::map<uint32_t, PageOut>>;

// The settings table of a case.
using Settings = std::map<std::string, unsigned long>;

// The image page at `page` carries its page index in its first four bytes (little-endian)
// and a pattern after it, so that misplaced data shows in a dump.
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks);

// A call of the host's BlockFlagSet, or (list -1) of BlockFlagsCommit.
struct FlagCall {
    int list;
    uint32_t block;
    int on;
    bool operator==(const FlagCall& o) const { return list == o.list && block == o.block && on == o.on; }
};

// The reference host, with the order of the block-flag calls kept.
class RigHost : public host::RefHost {
public:
    using host::RefHost::RefHost;
    void BlockFlagSet(int list, uint32_t block, int on) override;
    void BlockFlagsCommit() override;
    std::vector<FlagCall> flagCalls;
};

class Rig {
public:
    explicit Rig(const Geometry& g = Geometry());
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    RigHost& Host() { return *m_host; }
    const Geometry& Geo() const { return m_geo; }
    BadBlockMgr* Scheme() { return m_scheme; }
    BadBlockMgr::BB_SCHEME_PARAMS Params();

    void Apply(const Settings& s);
    // Active DUT mask of the gang (bit d = DUT d).
    void SetActive(uint16_t dutMask);
    // The image, `blocks` image blocks long (default: the geometry's image blocks).
    void SetImage(long blocks = -1);

    // Construction through the registry by the setting "Bad block handling type" = id, then
    // the mark offset, Initialize and NewImageDataNotify. The host's programming list starts
    // with every image block in it, as the host's does.
    BadBlockMgr* Build(unsigned long id);
    unsigned long MarkOffset() const { return m_markOffset; }
    // The end of the algorithm object: the scheme's DeleteObj.
    void Destroy();

    // One power-up: NewDevicesNotify, one ReportBadBlock per bad block in ascending order
    // with the mask of the DUTs it is bad on, ReportBackBadBlock, PostBadBlockInfo and
    // BadBlocksReadNotify, whose answer (stop) is returned.
    bool PowerUp(const BadMap& bad);
    // The event-log lines the last power-up's BadBlocksReadNotify posted.
    const std::vector<std::string>& NotifyLog() const { return m_notifyLog; }

    // Translation of one logical block.
    std::array<unsigned long, 4> Translate(unsigned long logical);

    // A program walk: every logical block below the scheme's program count that the host's
    // list holds, translated, and the data of each of its pages handed to every active socket
    // that gets data for it.
    std::array<DeviceImage, 4> Receive();

    // Physical block -> image block of one socket's device; a page out of its block's order
    // or the scheme's own data fails the test.
    static std::map<uint32_t, uint32_t> BlockLayout(const DeviceImage& dev, uint32_t pagesPerBlock);

    // Debug-console text since the last call.
    static std::string Console();

private:
    Geometry m_geo;
    std::unique_ptr<board::Board> m_board;
    std::unique_ptr<RigHost> m_host;
    BadBlockMgr* m_scheme = nullptr;
    unsigned long m_markOffset = 0;
    std::vector<std::string> m_notifyLog;
};

}  // namespace bbmtest
