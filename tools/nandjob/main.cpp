// nandjob: runs a programming job on the simulated programmer.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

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

nlohmann::json ToJson(const std::string& jobPath, const host::JobResult& r) {
    nlohmann::json j;
    j["job"] = jobPath;
    j["passed"] = r.allPassed();
    for (const host::OpResult& o : r.ops) {
        nlohmann::json oj{{"operation", host::JobOpName(o.op)}, {"result", o.result}};
        if (!o.error.empty()) oj["error"] = o.error;
        j["operations"].push_back(oj);
    }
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
    j["caught_errors"] = r.caughtErrors;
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
    host::JobResult r = runner.Run([&](host::JobOp op, double done) {
        if (done <= 0.0)
            progress.Start(op);
        else
            progress.Draw(1.0);
    });

    if (verbose)
        for (std::string line : r.eventLog) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            std::cout << "  log: " << line << "\n";
        }
    for (int s = 1; s <= 4; ++s) std::cout << SocketLine(s, r.sockets[s - 1]) << "\n";
    for (const std::string& e : r.errors) std::cerr << "nandjob: module error: " << e << "\n";

    if (!jsonPath.empty()) {
        std::ofstream out(jsonPath);
        out << ToJson(jobPath, r).dump(2) << "\n";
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
