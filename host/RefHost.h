// The reference host: our implementation of the host programming interface, with the
// knobs a test or a job needs (settings, image, allocation failures, failure policy,
// abort) and a record of everything the module asked of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/Board.h"
#include "frame/ProgAPI.h"

namespace host {

// What the host's error operation raises; it unwinds to the host's call into the module.
class HostError : public std::runtime_error {
public:
    HostError(uint32_t code, uint16_t line, std::string file, const char* text);
    uint32_t code;
    uint16_t line;
    std::string file;
    bool hasText;
    std::string text;
};

struct FailReport {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t socketMask;
    uint32_t address;
    uint32_t data;
};

class RefHost : public FlashProgAPI {
public:
    // The scheme work space: what the largest scheme asks, 170 blocks of 64 pages of 2112
    // bytes (Voicemate2 with five languages: 20 + 30 x 5 blocks of image data and its
    // per-socket copies). It is taken only when a scheme asks for it.
    static constexpr std::size_t kWorkBufBytes = 170u * 64u * 2112u;

    explicit RefHost(board::Board& board);
    ~RefHost() override;

    // --- settings, by exact label; absent means absent
    void SetValue(const std::string& label, unsigned long value) { m_values[label] = value; }
    void SetString(const std::string& label, const std::string& text) { m_strings[label] = text; }
    void Unset(const std::string& label);
    // The labels the module asked for, as a number and as a text.
    const std::set<std::string, std::less<>>& AskedValues() const { return m_askedValues; }
    const std::set<std::string, std::less<>>& AskedStrings() const { return m_askedStrings; }

    // --- the image: pages of main plus spare bytes, back to back
    void SetImage(std::vector<uint8_t> image);
    // The image offset of the buffer's first byte (the image may start at a later block):
    // ImageBufGet takes image offsets and reads nothing before it.
    void SetImageOffset(uint64_t offset) { m_imageOffset = offset; }
    const std::vector<uint8_t>& Image() const { return *m_image_p; }
    // The image as something else may keep it: the devices' page pool refers to its pages.
    std::shared_ptr<const std::vector<uint8_t>> SharedImage() const { return m_image_p; }

    // --- memory
    void FailAllocAfter(long n) { m_allocsBeforeFail = n; }  // -1: never fail
    std::size_t LiveAllocs() const { return m_live.size(); }
    int BadFrees() const { return m_badFrees; }

    // --- what the module reported
    const std::vector<std::string>& EventLog() const { return m_eventLog; }
    void ClearEventLog() { m_eventLog.clear(); }
    const std::vector<FailReport>& FailReports() const { return m_failReports; }
    // Answers SocketFailReport: true goes on without the sockets. Default: go on.
    std::function<bool(const FailReport&)> failPolicy;
    const std::vector<HostError>& Errors() const { return m_errors; }

    // --- abort: SysEvtChk answers non-zero from the n-th poll on (-1: never)
    void AbortAfterPolls(long n) { m_pollsBeforeAbort = n; }
    long Polls() const { return m_polls; }
    // Told of every poll: the engine polls once a block, so a tool can show progress.
    std::function<void()> onPoll;

    // --- job
    void SetJobType(int t) { m_jobType = t; }
    void SetCurOp(uint32_t op) { m_curOp.op = op; }
    // Size of the scheme work space WorkBufSet hands out (default kWorkBufBytes).
    void SetWorkBufBytes(std::size_t bytes) { m_workBufBytes = bytes; m_workBuf.clear(); }
    void SetJobString(int index, const std::string& s) { m_jobStrings[index] = s; }
    void SetOption(int option, bool on) { m_options[option] = on; }
    void SetPinAvailable(int pin, bool on) { m_pinsAvailable[pin] = on; }
    void DeselectBlock(uint32_t block) { m_deselected.insert(block); }
    // Only blocks first..last take part (the user's block range of a job).
    void SelectBlockRange(uint32_t first, uint32_t last) {
        m_selFirst = first;
        m_selLast = last;
    }
    // The host's program (1) and erase (0) lists start with every block of the range of
    // the device's `blocks`, and a block a scheme takes out of a list is no longer
    // selected for that list.
    void UseBlockLists(uint32_t blocks);
    // The program (1) or erase (0) list as given, holes and all (only within the range).
    void SetBlockList(int list, const std::vector<uint32_t>& blocks);
    // Told of every block-selection question and its answer.
    std::function<void(int list, uint32_t block, bool selected)> onBlockSelected;

    // --- sockets 1..4: taking part, and switched on or off by the module. The sockets in
    // the gang are the FPGA's active DUT mask (socket s is DUT 5 - s), which the host keeps.
    void SetSocketPopulated(int socket, bool on);
    bool SocketOn(int socket) const { return m_socketOn[socket - 1]; }
    // Sockets the host dropped after a failure report it chose to go on from.
    uint8_t DroppedDutMask() const { return m_droppedDuts; }
    // Writes the active DUT mask of the populated, switched-on sockets into the FPGA.
    void ApplySocketMask();

    // --- recorded hardware requests
    uint16_t SupplyLevel(int n) const { return m_supply[n - 1]; }
    int PinLevel(int pin) const;
    int HwMode() const { return m_hwMode; }
    int ScanMode() const { return m_scanMode; }
    int DutPower() const { return m_dutPower; }
    const std::set<uint32_t>& BlockFlags(int list) const { return m_blockFlags[list & 1]; }
    int BlockFlagCommits() const { return m_commits; }

    // FlashProgAPI
    void Supply1Set(uint16_t level, int flag) override;
    void Supply2Set(uint16_t level, int flag) override;
    void Supply3Set(uint16_t level, int flag) override;
    void PinLevelSet(int pin, int level, int a, int b) override;
    int SysEvtChk() override;
    void PinConfigSet(int pin, int mode, int on) override;
    void OTPDelaySet(uint32_t delay) override;
    void OTPModeSet(int mode) override;
    uint32_t AuxAddrGet() override;
    uint32_t GangSktBaseAddrGet() override;
    uint32_t Aux2AddrGet() override;
    uint32_t Aux3AddrGet() override;
    const char* JobStringGet(int index) override;
    bool OptionQuery(int option) override;
    uint32_t SingleSktBaseAddrGet() override;
    int PinSetupQuery(int what) override;
    bool SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask, uint32_t address, uint32_t data) override;
    bool BlockSelectedGet(int kind, uint32_t block) override;
    void BlockFlagSet(int list, uint32_t block, int on) override;
    void HwModeSet(int mode) override;
    void* MemAlloc(uint32_t bytes) override;
    void MemFree(void* p) override;
    bool SFValueGet(const char* label, unsigned long* value) override;
    bool SFStringGet(const char* label, char** text) override;
    void Post2EvtLog(const char* line) override;
    bool PinAvailable(int pin) override;
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) override;
    void SocketStateSet(int state, int socket) override;
    const CUR_OP_INFO* CurOpGet() override;
    int SocketActiveGet(uint16_t socket) override;
    uint32_t WorkBufSet(void** where) override;
    uint32_t ImageBufGet(uint32_t offset, unsigned char** dest, uint32_t bytes) override;
    void ReadDataPost(int what, ...) override;
    uint32_t ResourceAddrGet(int index) override;
    void ScanModeSet(int on) override;
    void DutPowerSet(int on) override;
    void BlockFlagsCommit() override;
    int JobTypeGet() override;
    int MassStorageSeek(int mode, uint32_t* a, uint32_t* b, uint32_t* c) override;

private:
    void SupplySet(int n, uint16_t level);

    board::Board& m_board;
    std::map<std::string, unsigned long> m_values;
    std::map<std::string, std::string> m_strings;
    std::set<std::string, std::less<>> m_askedValues;
    std::set<std::string, std::less<>> m_askedStrings;
    std::shared_ptr<const std::vector<uint8_t>> m_image_p = std::make_shared<const std::vector<uint8_t>>();
    std::set<void*> m_live;
    long m_allocsBeforeFail = -1;
    int m_badFrees = 0;
    std::vector<std::string> m_eventLog;
    std::vector<FailReport> m_failReports;
    uint64_t m_imageOffset = 0;
    std::vector<HostError> m_errors;
    long m_pollsBeforeAbort = -1;
    long m_polls = 0;
    int m_jobType = 1;
    CUR_OP_INFO m_curOp{CUR_OP_PROGRAM, {0, 0, 0}};
    std::map<int, std::string> m_jobStrings;
    std::map<int, bool> m_options;
    std::map<int, bool> m_pinsAvailable;
    std::set<uint32_t> m_deselected;
    uint32_t m_selFirst = 0;
    uint32_t m_selLast = 0xFFFFFFFFu;
    bool m_useLists = false;
    bool m_socketPopulated[4] = {true, true, true, true};
    bool m_socketOn[4] = {true, true, true, true};
    uint8_t m_droppedDuts = 0;
    uint16_t m_supply[3] = {0, 0, 0};
    std::map<int, int> m_pins;
    int m_hwMode = 0;
    int m_scanMode = 0;
    int m_dutPower = 0;
    std::set<uint32_t> m_blockFlags[2];
    int m_commits = 0;
    std::vector<uint8_t> m_workBuf;
    std::size_t m_workBufBytes = kWorkBufBytes;
    uint64_t m_msPosition = 0;
};

}  // namespace host
