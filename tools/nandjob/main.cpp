// nandjob: runs a programming job on the simulated programmer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

#ifndef NANDJOB_DEFAULT_JOB
// A build may define its own default path. It must be a string literal, because the help text of
// JOB joins it to a neighbouring literal. A relative path such as this one is looked up from the
// current directory.
#define NANDJOB_DEFAULT_JOB "examples/skip-4-sockets.toml"
#endif

namespace {

// Scripts see these values as the process status, and the help footer documents them, so a change
// here needs the same change there.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBad = 2;

// The buffer holds the longest result with room to spare: "0x", eight digits and the terminator
// take 11 of the 16 bytes.
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Turns nanoseconds into milliseconds with three decimals, so 1500000 gives "1.500 ms" and
// anything under half a microsecond shows as "0.000 ms".
std::string Ms(uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(ns) / 1e6);
    return buf;
}

// Drops the line ends a log line may carry, since the callers add their own or put the text inside
// a sentence or a JSON string. The copy taken by value is the one that is cut.
std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// "0-9, 12, 20-30"
std::string Runs(const std::vector<uint32_t>& blocks) {
    // Folds neighbours that differ by exactly one into a range: 5, 6, 7, 12 gives "5-7, 12". The
    // list is not sorted here, so unordered or repeated numbers come out as separate entries, and
    // 3, 3 gives "3, 3".
    std::string out;
    for (std::size_t i = 0; i < blocks.size();) {
        // After the inner loop k is the last index of the run that starts at i. A run of one block
        // prints without a dash, and the scan resumes just past k.
        std::size_t k = i;
        while (k + 1 < blocks.size() && blocks[k + 1] == blocks[k] + 1) ++k;
        if (!out.empty()) out += ", ";
        out += std::to_string(blocks[i]);
        if (k > i) out += "-" + std::to_string(blocks[k]);
        i = k + 1;
    }
    // A list that was given but is empty reads "none", so the report line does not end in a blank.
    return out.empty() ? "none" : out;
}

// Blocks are numbered 0 to 4095, so a larger last block means the end of the device: 5000 becomes
// 4095. Reports and dumps go through this, so they show the same bound.
uint32_t LastBlock(const host::JobSpec& j) { return std::min<uint32_t>(j.lastBlock, 4095); }

// With neither list, one range covers the whole job. With at least one, both are spelled out, and
// the operation without a list shows the plain range.
std::string BlocksText(const host::JobSpec& j) {
    std::string range = std::to_string(j.firstBlock) + "-" + std::to_string(LastBlock(j));
    if (!j.hasProgramList && !j.hasEraseList) return "blocks " + range;
    return "program blocks " + (j.hasProgramList ? Runs(j.programList) : range) + ", erase blocks " +
           (j.hasEraseList ? Runs(j.eraseList) : range);
}

// The scheme the job asks for, with the name the module's registry gives it.
struct SchemeInfo {
    bool given = false;
    unsigned long id = 0;
    std::string name;
};

// The id comes from the job's settings, but the name comes from what the module printed on the
// console, so this needs the result of a finished run. An id absent from that listing keeps an
// empty name, which SchemeText shows as "(not registered)".
SchemeInfo SchemeOf(const host::JobSpec& j, const host::JobResult& r) {
    SchemeInfo s;
    auto it = j.values.find("Bad block handling type");
    if (it == j.values.end()) return s;
    s.given = true;
    s.id = it->second;
    for (const tools::SchemeEntry& e : tools::SchemesListed(r.console))
        if (e.id == s.id) s.name = e.name;
    return s;
}

std::string SchemeText(const SchemeInfo& s) {
    if (!s.given) return "no scheme given";
    std::string t = "scheme " + std::to_string(s.id);
    return s.name.empty() ? t + " (not registered)" : t + " \"" + s.name + "\"";
}

// What the module reported of the socket's failure, as a user can act on it.
std::string Reason(const host::SocketResult& s, const host::JobResult& r) {
    // The order of the tests matters: an abort and a failure of the job as a whole are settled
    // before the device operation is looked at, and the event log is searched last, when no device
    // operation was reported.
    if (s.aborted) return "the host aborted the job";
    if (s.failedOp == "job" || s.failedOp == "load") return r.errors.empty() ? std::string() : r.errors.front();
    // A scheme reports the sockets that break its bad-block rules as a read at address 0, data 1.
    if (s.devOp == AlgorithmTypes::READ && s.address == 0 && s.data == 1)
        return "the scheme's bad-block rules (see the event log, -v)";
    if (s.devOp != AlgorithmTypes::DEV_OP_NONE)
        return std::string("the module reported a ") + host::DevOpName(s.devOp) + " failure";
    // Failed with the module's error: its own reason, where the event log gives one.
    for (const std::string& line : r.eventLog)
        if (line.rfind("Datafile has invalid bad block mark", 0) == 0) return Trimmed(line);
    return r.errors.empty() ? std::string() : "module " + r.errors.front();
}

// Uses the same test as Reason for the bad-block report, so that its placeholder address is not
// printed as block 0 page 0. A socket without a device operation has no address to show either.
std::string Where(const host::SocketResult& s) {
    if (s.devOp == AlgorithmTypes::DEV_OP_NONE || (s.devOp == AlgorithmTypes::READ && s.address == 0 && s.data == 1))
        return std::string();
    // The address holds the page in its low 12 bits and the block above them: 0x5003 is block 5,
    // page 3.
    return " at block " + std::to_string(s.address >> 12) + " page " + std::to_string(s.address & 0xFFF);
}

std::string SocketLine(int socket, const host::SocketResult& s, const host::JobResult& r) {
    std::string line = "socket " + std::to_string(socket) + ": ";
    if (!s.populated) return line + "not populated";
    if (s.passed)
        line += "PASS";
    else if (s.aborted)
        line += "ABORTED in " + s.failedOp + ": the host aborted the job";
    else
        line += "FAIL " + s.failedOp + Where(s) + ": " + Reason(s, r);
    // The count of laid blocks is appended to passed, failed and aborted sockets alike, but only
    // when the job programmed, as otherwise there is nothing to count.
    if (r.programmed)
        line += " (image blocks laid: " + std::to_string(s.imageBlocksLaid) + " of " + std::to_string(r.imageBlocks) +
                ")";
    return line;
}

// Empty sockets count nowhere, and an aborted socket is kept apart from a failed one. With four
// populated sockets, two passed and one aborted, the text reads "2 of 4 sockets passed, 1 failed:
// socket ..., 1 aborted by the host".
std::string Summary(const host::JobResult& r) {
    int populated = 0, passed = 0, aborted = 0;
    std::string failures;
    for (int s = 1; s <= 4; ++s) {
        // Sockets are numbered from 1 for the user but stored from 0.
        const host::SocketResult& sr = r.sockets[s - 1];
        if (!sr.populated) continue;
        ++populated;
        if (sr.passed) {
            ++passed;
            continue;
        }
        if (sr.aborted) {
            ++aborted;
            continue;
        }
        failures += (failures.empty() ? ": " : ", ") + ("socket " + std::to_string(s) + " " + sr.failedOp + Where(sr));
    }
    // What is left after the passes and aborts are the failures, the same sockets the loop has
    // collected in the text.
    int failed = populated - passed - aborted;
    std::string t = std::to_string(passed) + " of " + std::to_string(populated) + " sockets passed";
    if (failed > 0) t += ", " + std::to_string(failed) + " failed" + failures;
    if (aborted > 0) t += ", " + std::to_string(aborted) + " aborted by the host";
    if (!r.errors.empty()) t += "; the job ended on an error";
    return t;
}

// Takes the job as asked beside the result, since the result does not carry the settings or block
// lists. The job's image may be empty here: the block count is read from the result.
nlohmann::json ToJson(const std::string& jobPath, const host::JobSpec& asked, const host::JobResult& r) {
    nlohmann::json j;
    j["job"] = jobPath;
    SchemeInfo scheme = SchemeOf(asked, r);
    // The key is present even without a scheme, as null, so a reader can tell "none given" from an
    // id with an empty name.
    if (scheme.given)
        j["scheme"] = {{"id", scheme.id}, {"name", scheme.name}};
    else
        j["scheme"] = nullptr;
    j["blocks"] = {{"first", asked.firstBlock}, {"last", LastBlock(asked)}};
    if (asked.hasProgramList) j["program_blocks"] = Runs(asked.programList);
    if (asked.hasEraseList) j["erase_blocks"] = Runs(asked.eraseList);
    j["image"] = {{"blocks", r.imageBlocks}, {"at_block", asked.imageAtBlock}, {"first_block", asked.imageFirstBlock}};
    j["passed"] = r.allPassed();
    j["aborted"] = r.aborted;
    j["summary"] = Summary(r);
    j["simulated_total_ns"] = r.simTotalNs;
    j["operations"] = nlohmann::json::array();
    for (const host::OpResult& o : r.ops) {
        // A braced list of pairs that start with a string becomes a JSON object, not an array.
        nlohmann::json oj{{"operation", host::JobOpName(o.op)}, {"result", o.result}};
        if (!o.error.empty()) oj["error"] = o.error;
        oj["simulated_ns"] = o.simNs;
        // The array comes into being with the first push, so an operation without socket outcomes
        // has no "sockets" key at all.
        for (const host::SocketOutcome& so : o.sockets) oj["sockets"].push_back(host::SocketOutcomeName(so));
        j["operations"].push_back(oj);
    }
    for (int s = 1; s <= 4; ++s) {
        const host::SocketResult& sr = r.sockets[s - 1];
        nlohmann::json sj{{"socket", s}, {"populated", sr.populated}, {"passed", sr.passed}};
        if (r.programmed) sj["image_blocks_laid"] = sr.imageBlocksLaid;
        // The failure fields are left out for passed and empty sockets. An aborted socket does get
        // them, with "aborted" set to true.
        if (sr.populated && !sr.passed) {
            sj["failed_operation"] = sr.failedOp;
            sj["aborted"] = sr.aborted;
            sj["reason"] = Reason(sr, r);
            // The address and data mean something only when the module named a device operation.
            // Unlike the text line, the JSON keeps the raw values of a bad-block report too,
            // beside the reason that explains it.
            if (sr.devOp != AlgorithmTypes::DEV_OP_NONE) {
                sj["device_operation"] = static_cast<int>(sr.devOp);
                sj["device_operation_name"] = host::DevOpName(sr.devOp);
                sj["address"] = Hex(sr.address);
                sj["block"] = sr.address >> 12;
                sj["page"] = sr.address & 0xFFF;
                sj["data"] = Hex(sr.data);
            }
        }
        j["sockets"].push_back(sj);
    }
    // Set to an empty array first, so the key exists as a list even when there are no warnings;
    // the event log is treated the same way.
    j["setting_warnings"] = nlohmann::json::array();
    for (const host::SettingWarning& w : r.settingWarnings)
        j["setting_warnings"].push_back({{"label", w.label}, {"reason", w.why}});
    j["event_log"] = nlohmann::json::array();
    for (const std::string& line : r.eventLog) j["event_log"].push_back(Trimmed(line));
    j["errors"] = r.errors;
    j["caught_errors"] = r.caughtErrors;
    return j;
}

// An output file written beside its final name and renamed into place when whole, so a
// failed write (a full disk) leaves no truncated file behind. Opened before the job runs,
// so that a path that cannot be written is found first.
class OutFile {
public:
    bool Open(const std::string& path, std::string* why) {
        m_path = path;
        // The temporary file sits in the same directory as the target, so the rename stays within
        // one file system. The process id keeps two runs that write the same target from sharing a
        // temporary file.
        m_tmp = path + ".tmp" + std::to_string(::getpid());
        m_out.open(m_tmp, std::ios::binary | std::ios::trunc);
        if (!m_out) {
            *why = "cannot write \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    std::ofstream& Stream() { return m_out; }
    // Call once, after all output is streamed. A full disk may show only when the buffer is
    // flushed or the file closed, so both are checked before the rename replaces the old file. On
    // failure the target keeps its earlier content.
    bool Commit(std::string* why) {
        m_out.flush();
        bool ok = static_cast<bool>(m_out);
        m_out.close();
        ok = ok && !m_out.fail();
        if (ok && std::rename(m_tmp.c_str(), m_path.c_str()) == 0) return true;
        *why = "cannot write \"" + m_path + "\"" + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        Abandon();
        return false;
    }
    // Can be called repeatedly: the cleared name makes a second call do nothing.
    void Abandon() {
        if (m_out.is_open()) m_out.close();
        if (!m_tmp.empty()) std::remove(m_tmp.c_str());
        m_tmp.clear();
    }
    // Covers early returns and exceptions between Open and Commit. After a successful Commit the
    // temporary name no longer exists, so the removal finds nothing.
    ~OutFile() { Abandon(); }

private:
    std::string m_path;
    std::string m_tmp;
    std::ofstream m_out;
};

// The blocks a dump covers: the job's blocks when it names them, and every block that is
// not erased on some socket.
void DumpRange(host::JobRunner& run, const host::JobSpec& j, bool explicitBlocks, uint32_t* first, uint32_t* last) {
    bool any = false;
    // Widens the result to the smallest single range that holds everything taken so far: 100-200
    // followed by 150-300 gives 100-300. The first call sets both outputs, whatever they held
    // before, and an inverted range is ignored.
    auto take = [&](uint32_t lo, uint32_t hi) {
        if (lo > hi) return;
        *first = any ? std::min(*first, lo) : lo;
        *last = any ? std::max(*last, hi) : hi;
        any = true;
    };
    if (explicitBlocks) take(j.firstBlock, LastBlock(j));
    // The first and last entries stand for the lowest and highest block, which relies on the list
    // being in ascending order.
    if (j.hasProgramList && !j.programList.empty()) take(j.programList.front(), j.programList.back());
    if (j.hasEraseList && !j.eraseList.empty()) take(j.eraseList.front(), j.eraseList.back());
    uint32_t wf = 0, wl = 0;
    if (host::WrittenBlocks(run, &wf, &wl)) take(wf, wl);
    // With no blocks named and none written, block 0 is still covered, so both outputs are set on
    // return.
    if (!any) take(0, 0);
}

// A bar per operation, redrawn in place; only for a person watching a terminal. The engine
// polls the host once a block, so the polls of an operation against its blocks are its progress.
class Progress {
public:
    // Reads the image size, so it must be built while the job still holds its image. The bar stays
    // off when output is piped or the CI variable is set, to keep carriage returns out of logs.
    explicit Progress(const host::JobSpec& j)
        : m_on(isatty(STDOUT_FILENO) != 0 && std::getenv("CI") == nullptr) {
        // A page is 2112 bytes and a block 64 pages, rounded up to whole blocks: 65 pages give (65
        // + 63) / 64 = 2.
        uint64_t imageBlocks = (j.image.size() / 2112 + 63) / 64;
        uint64_t range = std::min<uint64_t>(j.lastBlock, 4095) - std::min<uint64_t>(j.firstBlock, 4095) + 1;
        m_rangeBlocks = range;
        // An image larger than the job's range cannot fill more blocks than the range has, so the
        // smaller number is the expected count.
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
            // Operations without a block count get no steps in between: Poll ignores them and the
            // bar goes from 0% straight to 100%.
            default: m_expected = 0; break;
        }
        Draw(0.0);
    }
    void Poll() {
        if (m_expected == 0) return;
        ++m_polls;
        // Held below 1.0 because the poll count is an estimate and may overshoot. Only the end of
        // the operation, which draws 1.0, may finish the bar and its line.
        Draw(std::min(0.99, static_cast<double>(m_polls) / static_cast<double>(m_expected)));
    }
    void Draw(double done) {
        int percent = static_cast<int>(done * 100);
        // Skips redraws that would show the same percentage; with 4096 expected blocks that is
        // about 40 of 41 polls. The values 0.0 and 1.0 are exempt, so the start and the end of an
        // operation are drawn whatever came before.
        if (!m_on || (percent == m_drawn && done < 1.0 && done > 0.0)) return;
        m_drawn = percent;
        const int width = 30;
        int filled = static_cast<int>(done * width);
        std::printf("\r%-12s [%s%s] %3d%%", host::JobOpName(m_op), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), static_cast<int>(done * 100));
        if (done >= 1.0) std::printf("\n");
        // The line has no newline until it is complete, so without the flush a terminal could hold
        // the bar back.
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

bool IsWritableDir(const std::string& dir, std::string* why) {
    struct stat st {};
    if (dir.empty()) {
        *why = "--dump: empty directory name";
        return false;
    }
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "--dump: \"" + dir + "\" is not a directory";
        return false;
    }
    // Creating and renaming files in a directory needs both write and search permission on it.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        *why = "--dump: cannot write into \"" + dir + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

int Run(int argc, char** argv) {
    CLI::App app{"Runs a programming job on the simulated programmer: four sockets of 4-Gbit x8 NAND\n"
                 "behind a socket FPGA, the module loaded as on the target.\n\n" +
                 std::string(tools::kJobFileHelp)};
    app.footer(
        "Output: a line per socket (PASS, FAIL with the operation, the address and what the module\n"
        "reported, or ABORTED; with a program, how many image blocks the socket took), the job's\n"
        "scheme and blocks, and a summary line. --dump writes DIR/socketN.bin with the blocks the\n"
        "job names and every block written on some socket, the first of them at offset 0 (2112\n"
        "bytes a page); the range is printed and is the same for every socket.\n\n"
        "Exit status: 0 every populated socket passed; 1 a socket failed or the host aborted the\n"
        "job; 2 a bad job file or option, an output that cannot be written, an error of the\n"
        "module, or (--strict) a setting the module never read.");
    std::string jobPath;
    std::string jsonPath;
    std::string dumpDir;
    bool verbose = false;
    bool strict = false;
    app.add_option("JOB", jobPath, "the job file (TOML); default: the bundled example " NANDJOB_DEFAULT_JOB)
        ->type_name("");
    app.add_flag("-v,--verbose", verbose, "print the event log");
    app.add_option("--json", jsonPath, "write the whole result as JSON to FILE")->type_name("FILE");
    app.add_option("--dump", dumpDir, "write each socket's device blocks to DIR/socketN.bin (see below)")
        ->type_name("DIR");
    app.add_flag("--strict", strict, "exit 2 when the job gives a setting the module never reads");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as a ParseError, with exit code 0. The library's various
        // other codes are folded into 2, so that they cannot be taken for a failed socket.
        return app.exit(e) == 0 ? kExitPassed : kExitBad;
    }
    // Counting the option, instead of testing its text, tells an absent option from one given an
    // empty name, which is refused below.
    const bool wantJson = app.count("--json") > 0;
    const bool wantDump = app.count("--dump") > 0;
    if (jobPath.empty()) jobPath = NANDJOB_DEFAULT_JOB;

    host::JobSpec job;
    try {
        job = tools::LoadJobFile(jobPath);
    } catch (const tools::JobFileError& e) {
        std::cerr << "nandjob: " << e.what() << "\n";
        return kExitBad;
    }

    // Outputs that cannot be written are found before the job runs.
    std::string why;
    OutFile json;
    if (wantJson) {
        if (jsonPath.empty()) {
            std::cerr << "nandjob: --json: empty file name\n";
            return kExitBad;
        }
        struct stat st {};
        // The final rename would put a regular file in place of a device or pipe given here, so
        // such targets are refused. A path that does not exist yet makes stat fail and passes.
        if (::stat(jsonPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            std::cerr << "nandjob: --json: \"" << jsonPath << "\" is not a regular file\n";
            return kExitBad;
        }
        if (!json.Open(jsonPath, &why)) {
            std::cerr << "nandjob: --json: " << why << "\n";
            return kExitBad;
        }
    }
    if (wantDump && !IsWritableDir(dumpDir, &why)) {
        std::cerr << "nandjob: " << why << "\n";
        return kExitBad;
    }

    // The job as given, for the report, without a second copy of the image.
    std::vector<uint8_t> image = std::move(job.image);
    // Copied while the image is moved out, so this copy has an empty one. The image must be back
    // in the job before the progress bar and the runner are built.
    const host::JobSpec asked = job;
    job.image = std::move(image);
    // A job that spells out 0 to 4095 counts as naming no blocks. This has to be worked out before
    // the job is moved into the runner.
    bool explicitBlocks = job.firstBlock != 0 || job.lastBlock < 4095;
    Progress progress(job);
    host::JobRunner runner(std::move(job));
    // The callback refers to the progress bar, which is declared before the runner and so outlives
    // it.
    if (progress.On()) runner.Host().onPoll = [&] { progress.Poll(); };
    host::JobResult r = runner.Run([&](host::JobOp op, double done) {
        if (done <= 0.0)
            progress.Start(op);
        else
            progress.Draw(1.0);
    });

    if (verbose)
        for (const std::string& line : r.eventLog) std::cout << "  log: " << Trimmed(line) << "\n";
    for (int s = 1; s <= 4; ++s) std::cout << SocketLine(s, r.sockets[s - 1], r) << "\n";
    std::cout << "job: " << SchemeText(SchemeOf(asked, r)) << ", " << BlocksText(asked) << ", image "
              << r.imageBlocks << " block" << (r.imageBlocks == 1 ? "" : "s") << "\n";
    // What the job would take on the programmer: each operation and the whole job, module
    // load and initialisation included.
    std::cout << "simulated time:";
    for (std::size_t i = 0; i < r.ops.size(); ++i)
        std::cout << (i == 0 ? " " : ", ") << host::JobOpName(r.ops[i].op) << " " << Ms(r.ops[i].simNs);
    std::cout << (r.ops.empty() ? " " : "; ") << "job " << Ms(r.simTotalNs) << "\n";
    for (const std::string& e : r.errors) std::cerr << "nandjob: module error: " << e << "\n";
    for (const host::SettingWarning& w : r.settingWarnings)
        std::cerr << "nandjob: warning: setting \"" << w.label << "\": " << w.why << "\n";

    // An error of the module outranks the socket results, so a job that ended on one exits 2 even
    // if its sockets passed. Strict mode and failed outputs can only raise the status to 2
    // afterwards.
    int rc = !r.errors.empty() ? kExitBad : r.allPassed() ? kExitPassed : kExitFailed;
    if (strict && !r.settingWarnings.empty()) rc = kExitBad;

    if (wantDump) {
        uint32_t first = 0, last = 0;
        // The runner is still alive after Run, and the devices are read from it. One range is
        // worked out for all four files, so equal offsets in them mean the same block.
        DumpRange(runner, asked, explicitBlocks || asked.hasProgramList || asked.hasEraseList, &first, &last);
        bool dumped = true;
        for (int s = 1; s <= 4 && dumped; ++s) {
            std::string path = dumpDir + "/socket" + std::to_string(s) + ".bin";
            std::string tmp = path + ".tmp" + std::to_string(::getpid());
            // The rename happens only after a complete dump. A failure removes the temporary file
            // and ends the loop, while files already renamed for earlier sockets stay in place.
            dumped = host::DumpDevice(runner, s, tmp, first, last) && std::rename(tmp.c_str(), path.c_str()) == 0;
            if (!dumped) {
                std::cerr << "nandjob: --dump: cannot write \"" << path << "\""
                          << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
                std::remove(tmp.c_str());
                rc = kExitBad;
            }
        }
        if (dumped)
            std::cout << "dump: blocks " << first << "-" << last << " of each socket in " << dumpDir
                      << "/socketN.bin, block " << first << " at offset 0\n";
    }
    std::cout << "summary: " << Summary(r) << "\n";

    if (wantJson) {
        // Written after the dump and the summary line, into the file opened before the run. The
        // JSON does not contain the exit status, and a failed commit returns 2 whatever the job
        // gave.
        json.Stream() << ToJson(jobPath, asked, r).dump(2) << "\n";
        if (!json.Commit(&why)) {
            std::cerr << "nandjob: --json: " << why << "\n";
            return kExitBad;
        }
    }
    return rc;
}

}  // namespace

// Catching here also makes the stack unwind, so the destructors run and an unfinished JSON file is
// removed. The out-of-memory handler must stand before the general one, because std::bad_alloc
// derives from std::exception.
int main(int argc, char** argv) {
    // Whatever reaches here ends as a message and exit 2, never an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "nandjob: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "nandjob: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "nandjob: unexpected error\n";
    }
    return kExitBad;
}
