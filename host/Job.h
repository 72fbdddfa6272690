// A programming job as the reference host runs it: the job's settings, its image, the
// operations in order and the board they run on; and what came of it per socket.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/SimProgrammer.h"
#include "frame/AlgorithmTypes.h"

namespace host {

class RefHost;

// The operations a job lists. Initialize is the host's set-up call that precedes them all; a
// job never lists it, but its errors are its own.
enum class JobOp { PowerUp, IdCheck, Erase, BlankCheck, Program, Verify, Read, PowerDown, Initialize };
const char* JobOpName(JobOp op);  // "power up", "id check", ..., "initialize"
// A listed operation by name (never "initialize").
bool JobOpFromName(const std::string& name, JobOp* op);
// Why the operations cannot run in this order on the programmer (only "power up" reaches
// unpowered devices), or empty when they can.
std::string JobOrderFault(const std::vector<JobOp>& ops);
// The name of an operation a failure report names ("program", "read", ...).
const char* DevOpName(AlgorithmTypes::DEV_OP_E op);

// One injected fault of a socket's device: what, where, and from which occurrence on.
struct FaultSpec {
    std::string kind;    // "program-fail", "erase-fail", "bit-flip", "stuck-busy", "absent", "wrong-id", "goes-bad"
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t after = 0;  // occurrences before it strikes
    uint32_t bits = 1;   // for bit flips
};

// A factory bad block whose mark lies elsewhere than the factory's usual place.
struct FactoryMark {
    uint32_t block = 0;
    uint32_t offset = 0;                      // spare-area bus word of the mark
    std::vector<uint32_t> pages{0, 1, 62, 63};
};

struct SocketSpec {
    bool populated = true;
    std::vector<uint32_t> badBlocks;  // factory bad blocks, marked at spare offset 0 of pages 0, 1, 62, 63
    std::vector<FactoryMark> badMarks;  // factory bad blocks marked elsewhere
    std::vector<FaultSpec> faults;
};

struct BoardSpec {
    board::BoardVariant variant = board::BoardVariant::Type1;
    uint16_t fpgaVersion = 0x0008;
    uint8_t fpgaRevision = 0;
    SocketSpec sockets[4];  // socket 1..4
};

struct JobSpec {
    std::map<std::string, unsigned long> values;
    std::map<std::string, std::string> strings;
    std::vector<uint8_t> image;  // pages of main plus spare bytes
    uint32_t imageAtBlock = 0;     // the image block the image data's first page is (the buffer's offset)
    uint32_t imageKind = 1;      // 4: mass storage streamed to the FPGA
    std::vector<JobOp> ops;
    BoardSpec board;
    long abortAfterPolls = -1;
    uint32_t firstBlock = 0;            // the blocks the host selects
    uint32_t lastBlock = 0xFFFFFFFFu;
    // The host's program (1) and erase (0) lists when they differ from first..last; a list
    // may have holes.
    bool hasProgramList = false;
    std::vector<uint32_t> programList;
    bool hasEraseList = false;
    std::vector<uint32_t> eraseList;
    // What the host's image descriptor says: the paged operations' first block, and how
    // many blocks they cover (-1: the image's blocks from the first on).
    uint32_t imageFirstBlock = 0;
    long imageOperationBlocks = -1;
    bool stopOnFailure = false;  // the host's answer to a failure report
    // The host's answers to the failure reports in turn (true: go on without the sockets);
    // reports beyond the list are answered by stopOnFailure.
    std::vector<bool> answers;
};

// What an operation came to on one socket.
enum class SocketOutcome { Passed, Failed, Aborted, Out };  // Out: not taking part
const char* SocketOutcomeName(SocketOutcome o);  // "pass", "fail", "aborted", "not taking part"

struct OpResult {
    JobOp op;
    int result;  // the operation's answer
    std::string error;  // the module's error, when one was raised
    uint64_t simNs = 0;  // what it took on the programmer's simulated clock
    SocketOutcome sockets[4] = {SocketOutcome::Out, SocketOutcome::Out, SocketOutcome::Out, SocketOutcome::Out};
};

struct SocketResult {
    bool populated = false;
    bool passed = false;
    bool aborted = false;  // the host stopped the job while the socket still took part
    std::string failedOp;  // the job operation during which it failed
    AlgorithmTypes::DEV_OP_E devOp = AlgorithmTypes::DEV_OP_NONE;
    uint32_t address = 0;  // block in bits 31-12, page in bits 11-0
    uint32_t data = 0;     // the failure report's data word
    // Image blocks the program operations reached while the socket took part.
    uint32_t imageBlocksLaid = 0;
};

// A setting of the job that did not reach the module as given.
struct SettingWarning {
    std::string label;
    std::string why;
};

struct JobResult {
    std::vector<OpResult> ops;
    SocketResult sockets[4];  // socket 1..4
    std::vector<std::string> eventLog;
    std::vector<std::string> errors;
    // Errors the host raised that the module caught: they ended no operation. Each is also
    // posted to the event log as "Host: error caught by the module: " and the error.
    std::vector<std::string> caughtErrors;
    std::string console;
    bool initialized = false;  // the host's Initialize call returned
    bool aborted = false;      // an operation answered "aborted"
    uint32_t imageBlocks = 0;  // blocks of the image (a part block counts)
    uint64_t simTotalNs = 0;   // the whole job on the simulated clock, module load included
    bool programmed = false;   // a program operation ran
    std::vector<SettingWarning> settingWarnings;
    bool allPassed() const;
};

// Builds the board and the host of a job and runs it on a freshly loaded module. The
// board stays for inspection after the run.
class JobRunner {
public:
    explicit JobRunner(JobSpec job);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // `progress` is told the operation and the fraction done (0 and 1 per operation).
    JobResult Run(const std::function<void(JobOp, double)>& progress = {});

    board::Board& Board() { return m_sim->board; }
    board::SocketFpga& Fpga() { return m_sim->fpga; }
    RefHost& Host() { return *m_host; }
    // The device of socket 1..4 (socket s is DUT 4 - s); an unpopulated socket's device is
    // taken out of the FPGA, so nothing reaches it.
    board::NandDevice& Device(int socket) { return m_sim->Dut(4 - socket); }
    board::PagePool& Pool() { return m_sim->pool; }

private:
    void SettingWarnings(JobResult& r) const;

    JobSpec m_spec;
    std::size_t m_reportsAnswered = 0;
    std::size_t m_stops = 0;
    std::unique_ptr<board::SimProgrammer> m_sim;
    std::unique_ptr<RefHost> m_host;
};

// Writes blocks first..last of socket `socket`'s device as a raw file, 2112 bytes a page,
// block `first` at offset 0.
bool DumpDevice(JobRunner& run, int socket, const std::string& path, uint32_t first = 0, uint32_t last = 4095);
// The smallest run of blocks that holds every block of any socket's device that is not
// erased; false when every device is blank.
bool WrittenBlocks(JobRunner& run, uint32_t* first, uint32_t* last);

}  // namespace host
