// nandjob: runs a programming job on the simulated programmer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "board/Board.h"
#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

namespace {

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string SocketLine(int socket, const host::SocketResult& s) {
    std::string line = "socket " + std::to_string(socket) + ": ";
    if (!s.populated) return line + "not populated";
    if (s.passed) return line + "PASS";
    line += "FAIL " + s.failedOp;
    // A scheme reports the sockets that break its bad-block rules as a read at address 0.
    bool schemeRule = s.devOp == AlgorithmTypes::READ && s.address == 0 && s.failedOp == "power up";
    if (schemeRule)
        line += ": the scheme's bad-block rules (see the event log, -v)";
    else if (s.devOp != AlgorithmTypes::DEV_OP_NONE)
        line += " at block " + std::to_string(s.address >> 12) + " page " + std::to_string(s.address & 0xFFF);
    return line;
}

// What each operation took on the programmer's simulated clock, in the order they ran,
// and the whole job (loading and initialising the module included).
struct SimTimes {
    std::vector<uint64_t> opNs;
    uint64_t totalNs = 0;
};

std::string Ms(uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(ns) / 1e6);
    return buf;
}

nlohmann::json ToJson(const std::string& jobPath, const host::JobResult& r, const SimTimes& sim) {
    nlohmann::json j;
    j["job"] = jobPath;
    j["passed"] = r.allPassed();
    for (std::size_t i = 0; i < r.ops.size(); ++i) {
        const host::OpResult& o = r.ops[i];
        nlohmann::json oj{{"operation", host::JobOpName(o.op)}, {"result", o.result}};
        if (!o.error.empty()) oj["error"] = o.error;
        if (i < sim.opNs.size()) oj["simulated_ns"] = sim.opNs[i];
        j["operations"].push_back(oj);
    }
    j["simulated_total_ns"] = sim.totalNs;
    for (int s = 1; s <= 4; ++s) {
        const host::SocketResult& sr = r.sockets[s - 1];
        nlohmann::json sj{{"socket", s}, {"populated", sr.populated}, {"passed", sr.passed}};
        if (sr.populated && !sr.passed) {
            sj["failed_operation"] = sr.failedOp;
            if (sr.devOp != AlgorithmTypes::DEV_OP_NONE) {
                sj["device_operation"] = static_cast<int>(sr.devOp);
                sj["address"] = Hex(sr.address);
                sj["block"] = sr.address >> 12;
                sj["page"] = sr.address & 0xFFF;
            }
        }
        j["sockets"].push_back(sj);
    }
    j["event_log"] = r.eventLog;
    j["errors"] = r.errors;
    return j;
}

// A bar per operation, redrawn in place; only for a person watching a terminal. The engine
// polls the host once a block, so the polls of an operation against its blocks are its progress.
class Progress {
public:
    explicit Progress(const host::JobSpec& j)
        : m_on(isatty(STDOUT_FILENO) != 0 && std::getenv("CI") == nullptr) {
        uint64_t imageBlocks = (j.image.size() / 2112 + 63) / 64;
        uint64_t range = std::min<uint64_t>(j.lastBlock, 4095) - std::min<uint64_t>(j.firstBlock, 4095) + 1;
        m_rangeBlocks = range;
        m_imageBlocks = std::min(imageBlocks, range);
    }
    bool On() const { return m_on; }
    void Start(host::JobOp op) {
        m_op = op;
        m_polls = 0;
        switch (op) {
            case host::JobOp::Program:
            case host::JobOp::Verify:
            case host::JobOp::Read: m_expected = m_imageBlocks; break;
            case host::JobOp::Erase: m_expected = 4096; break;  // the whole device, die by die
            case host::JobOp::BlankCheck: m_expected = m_rangeBlocks; break;
            default: m_expected = 0; break;
        }
        Draw(0.0);
    }
    void Poll() {
        if (m_expected == 0) return;
        ++m_polls;
        Draw(std::min(0.99, static_cast<double>(m_polls) / static_cast<double>(m_expected)));
    }
    void Draw(double done) {
        int percent = static_cast<int>(done * 100);
        if (!m_on || (percent == m_drawn && done < 1.0 && done > 0.0)) return;
        m_drawn = percent;
        const int width = 30;
        int filled = static_cast<int>(done * width);
        std::printf("\r%-12s [%s%s] %3d%%", host::JobOpName(m_op), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), static_cast<int>(done * 100));
        if (done >= 1.0) std::printf("\n");
        std::fflush(stdout);
    }

private:
    bool m_on;
    host::JobOp m_op = host::JobOp::PowerUp;
    uint64_t m_polls = 0;
    uint64_t m_expected = 0;
    uint64_t m_imageBlocks = 0;
    uint64_t m_rangeBlocks = 0;
    int m_drawn = -1;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs a programming job on the simulated programmer: four sockets of 4-Gbit x8 NAND\n"
                 "behind a socket FPGA, the module loaded as on the target.\n\n" +
                 std::string(tools::kJobFileHelp)};
    std::string jobPath;
    std::string jsonPath;
    std::string dumpDir;
    bool verbose = false;
    app.add_option("JOB", jobPath, "the job file (TOML)")->required();
    app.add_flag("-v,--verbose", verbose, "print the event log");
    app.add_option("--json", jsonPath, "write the whole result as JSON to FILE");
    app.add_option("--dump", dumpDir, "write each socket's device to DIR/socketN.bin (2112 bytes a page)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    host::JobSpec job;
    try {
        job = tools::LoadJobFile(jobPath);
    } catch (const tools::JobFileError& e) {
        std::cerr << "nandjob: " << e.what() << "\n";
        return 2;
    }

    Progress progress(job);
    host::JobRunner runner(std::move(job));
    if (progress.On()) runner.Host().onPoll = [&] { progress.Poll(); };
    SimTimes sim;
    std::vector<uint64_t> starts, ends;
    auto now = [&] { return runner.Board().Clock().NowNs(); };
    const uint64_t jobStart = now();
    host::JobResult r = runner.Run([&](host::JobOp op, double done) {
        if (done <= 0.0) {
            starts.push_back(now());
            ends.push_back(0);
            progress.Start(op);
        } else {
            ends.back() = now();
            progress.Draw(1.0);
        }
    });
    const uint64_t jobEnd = now();
    sim.totalNs = jobEnd - jobStart;
    // An operation the module's error ended has no end of its own: it ran until the job did.
    for (std::size_t i = 0; i < starts.size(); ++i) sim.opNs.push_back((ends[i] != 0 ? ends[i] : jobEnd) - starts[i]);

    if (verbose)
        for (std::string line : r.eventLog) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            std::cout << "  log: " << line << "\n";
        }
    for (int s = 1; s <= 4; ++s) std::cout << SocketLine(s, r.sockets[s - 1]) << "\n";
    std::cout << "simulated time:";
    for (std::size_t i = 0; i < r.ops.size() && i < sim.opNs.size(); ++i)
        std::cout << (i == 0 ? " " : ", ") << host::JobOpName(r.ops[i].op) << " " << Ms(sim.opNs[i]);
    std::cout << (r.ops.empty() ? " " : "; ") << "job " << Ms(sim.totalNs) << "\n";
    for (const std::string& e : r.errors) std::cerr << "nandjob: module error: " << e << "\n";

    if (!jsonPath.empty()) {
        std::ofstream out(jsonPath);
        out << ToJson(jobPath, r, sim).dump(2) << "\n";
        if (!out) {
            std::cerr << "nandjob: cannot write " << jsonPath << "\n";
            return 2;
        }
    }
    if (!dumpDir.empty()) {
        for (int s = 1; s <= 4; ++s) {
            std::string path = dumpDir + "/socket" + std::to_string(s) + ".bin";
            if (!host::DumpDevice(runner, s, path)) {
                std::cerr << "nandjob: cannot write " << path << "\n";
                return 2;
            }
        }
    }
    if (!r.errors.empty()) return 2;
    return r.allPassed() ? 0 : 1;
}
