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

enum class JobOp { PowerUp, IdCheck, Erase, BlankCheck, Program, Verify, Read, PowerDown };
const char* JobOpName(JobOp op);  // "power up", "id check", ...
bool JobOpFromName(const std::string& name, JobOp* op);

// One injected fault of a socket's device: what, where, and from which occurrence on.
struct FaultSpec {
    std::string kind;    // "program-fail", "erase-fail", "bit-flip", "stuck-busy", "absent", "wrong-id", "goes-bad"
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t after = 0;  // occurrences before it strikes
    uint32_t bits = 1;   // for bit flips
};

struct SocketSpec {
    bool populated = true;
    std::vector<uint32_t> badBlocks;  // factory bad blocks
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
    uint32_t imageKind = 1;      // 4: mass storage streamed to the FPGA
    std::vector<JobOp> ops;
    BoardSpec board;
    long abortAfterPolls = -1;
    uint32_t firstBlock = 0;            // the blocks the host selects
    uint32_t lastBlock = 0xFFFFFFFFu;
    bool stopOnFailure = false;  // the host's answer to a failure report
};

struct OpResult {
    JobOp op;
    int result;  // the operation's answer
    std::string error;  // the module's error, when one was raised
};

struct SocketResult {
    bool populated = false;
    bool passed = false;
    std::string failedOp;  // the job operation during which it failed
    AlgorithmTypes::DEV_OP_E devOp = AlgorithmTypes::DEV_OP_NONE;
    uint32_t address = 0;  // block in bits 31-12, page in bits 11-0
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
    JobSpec m_spec;
    std::unique_ptr<board::SimProgrammer> m_sim;
    std::unique_ptr<RefHost> m_host;
};

// Writes socket `socket`'s device as a raw file, 2112 bytes a page, block by block.
bool DumpDevice(JobRunner& run, int socket, const std::string& path);

}  // namespace host
