/*
 * Runs one programming job on a simulated board and sorts what happened into a result per socket.
 * The JobRunner constructor turns the job's settings into device faults, host values and block
 * lists; Run then connects the module, initializes it and calls the listed operations in order.
 * After each call the host's new failure reports are charged to the sockets, and an empty failedOp
 * marks a populated socket as still in. The board belongs to the runner, so DumpDevice and
 * WrittenBlocks can inspect the devices after the run.
 */
#include "host/Job.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "frame/FlashAlg.h"
#include "frame/ImagePageInfo.h"
#include "host/RefHost.h"
#include "host/Session.h"
#include "os/OsSim.h"

namespace host {

namespace {

struct OpName {
    JobOp op;
    const char* name;
};
// Both name lookups search this table, so the two directions agree. Initialize is here for naming
// only; JobOpFromName refuses it.
constexpr OpName kOpNames[] = {
    {JobOp::PowerUp, "power up"},   {JobOp::IdCheck, "id check"}, {JobOp::Erase, "erase"},
    {JobOp::BlankCheck, "blank check"}, {JobOp::Program, "program"}, {JobOp::Verify, "verify"},
    {JobOp::Read, "read"},          {JobOp::PowerDown, "power down"}, {JobOp::Initialize, "initialize"},
};

// Image sizes and offsets count main plus spare bytes, so a block is 64 * 2112 = 135168 bytes.
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPagesPerBlock = 64;

// Run casts to AlgImagePaging on the strength of this answer, so a family may be listed only if
// its objects derive from FlashAlg64. AlgorithmDestruct casts the same four families that way.
bool PagedFamily(VKAlgorithm* alg) {
    switch (alg->AlgoTypeGet()) {
        case AlgorithmTypes::ALGO_TYPE_STDNAND:
        case AlgorithmTypes::ALGO_TYPE_6:
        case AlgorithmTypes::ALGO_TYPE_8:
        case AlgorithmTypes::ALGO_TYPE_9:
            return true;
        default:
            return false;
    }
}

// A socket's faults as the device model takes them.
void AddFaults(board::NandDevice& dev, const SocketSpec& s) {
    for (const FaultSpec& f : s.faults) {
        board::NandFault nf{};
        nf.block = f.block;
        nf.page = f.page;
        nf.when = f.after;
        if (f.kind == "program-fail") {
            nf.kind = board::NandFaultKind::ProgramFail;
        } else if (f.kind == "erase-fail") {
            nf.kind = board::NandFaultKind::EraseFail;
            // An erase works on a whole block, so the page given in the job is replaced.
            nf.page = board::kAnyPage;
        } else if (f.kind == "stuck-busy") {
            nf.kind = board::NandFaultKind::StuckBusy;
        } else if (f.kind == "absent") {
            nf.kind = board::NandFaultKind::Absent;
        } else if (f.kind == "wrong-id") {
            // The device-code byte of the ID reads as its complement: a part of another size.
            nf.kind = board::NandFaultKind::WrongId;
            nf.column = 1;
            nf.value = static_cast<uint8_t>(~board::kNandId[1]);
        } else if (f.kind == "goes-bad") {
            // After `after` good programs or erases of the block, every program and erase of it fails.
            nf.kind = board::NandFaultKind::GoesBad;
            nf.page = board::kAnyPage;
        } else if (f.kind == "bit-flip") {
            // `bits` flipped bits in the page, one per byte from the start of the page.
            nf.kind = board::NandFaultKind::BitFlip;
            // The fault nf itself, added after the branches, is the first flip, so the loop adds
            // only the others: bits = 4 adds columns 1, 2 and 3. Comparing k + 1 with bits avoids
            // the wrap that bits - 1 would have at 0; both 0 and 1 give a single flip.
            for (uint32_t k = 0; k + 1 < f.bits; ++k) {
                board::NandFault extra = nf;
                extra.column = k + 1;
                dev.AddFault(extra);
            }
        } else {
            throw std::invalid_argument("unknown fault kind \"" + f.kind + "\"");
        }
        dev.AddFault(nf);
    }
}

}  // namespace

const char* JobOpName(JobOp op) {
    for (const OpName& n : kOpNames)
        if (n.op == op) return n.name;
    return "?";
}

// Writes *op only on a match; on false the caller's value is unchanged.
bool JobOpFromName(const std::string& name, JobOp* op) {
    for (const OpName& n : kOpNames) {
        if (n.op != JobOp::Initialize && name == n.name) {
            *op = n.op;
            return true;
        }
    }
    return false;
}

// Walks the list with one power flag and reports the first operation that finds it off. A second
// "power up" is accepted, and so is a list that ends with the power on or has no operations.
std::string JobOrderFault(const std::vector<JobOp>& ops) {
    // Every device operation needs the sockets' supplies on, which only "power up" gives;
    // the module would answer for devices that never saw the operation.
    bool powered = false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        JobOp op = ops[i];
        if (op == JobOp::PowerUp) {
            powered = true;
        } else if (!powered) {
            bool after = false;
            // An earlier "power down" got past this check only if the power was on then, so
            // finding one means the supplies were switched off again. For power up, power down,
            // erase the text names "erase" as operation 3, after "power down".
            for (std::size_t k = 0; k < i; ++k) after = after || ops[k] == JobOp::PowerDown;
            return std::string("\"") + JobOpName(op) + "\" (operation " + std::to_string(i + 1) + ") " +
                   (after ? "after \"power down\"" : "before \"power up\"") +
                   ": the devices are not powered, so the operation cannot run";
        } else if (op == JobOp::PowerDown) {
            powered = false;
        }
    }
    return std::string();
}

const char* DevOpName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::DEV_OP_IDCHECK: return "id check";
        case AlgorithmTypes::DEV_OP_BLANKCHECK: return "blank check";
        case AlgorithmTypes::DEV_OP_ERASE: return "erase";
        case AlgorithmTypes::DEV_OP_PROGRAM: return "program";
        case AlgorithmTypes::DEV_OP_VERIFY: return "verify";
        case AlgorithmTypes::READ: return "read";
        case AlgorithmTypes::DEV_OP_BBM_ANALYSIS: return "bad-block analysis";
        case AlgorithmTypes::DEV_OP_NONE: return "none";
    }
    // Reached only by a value that matches none of the cases above.
    return "unknown";
}

const char* SocketOutcomeName(SocketOutcome o) {
    switch (o) {
        case SocketOutcome::Passed: return "pass";
        case SocketOutcome::Failed: return "fail";
        case SocketOutcome::Aborted: return "aborted";
        case SocketOutcome::Out: break;
    }
    return "not taking part";
}

// Empty sockets do not count. An entry in errors fails the job even if each socket passed, while
// caught errors and setting warnings have no effect here.
bool JobResult::allPassed() const {
    for (const SocketResult& s : sockets)
        if (s.populated && !s.passed) return false;
    return errors.empty();
}

JobRunner::JobRunner(JobSpec job) : m_spec(std::move(job)) {
    m_sim = std::make_unique<board::SimProgrammer>(m_spec.board.fpgaVersion, m_spec.board.fpgaRevision,
                                                    m_spec.board.variant);
    for (int socket = 1; socket <= 4; ++socket) {
        const SocketSpec& s = m_spec.board.sockets[socket - 1];
        board::NandDevice& dev = Device(socket);
        for (uint32_t b : s.badBlocks) dev.SetFactoryBad(b);
        for (const FactoryMark& m : s.badMarks) dev.SetFactoryBad(m.block, m.offset, m.pages);
        AddFaults(dev, s);
        // Sockets and DUTs count in opposite directions: socket 1 is DUT 3 and socket 4 is DUT 0.
        if (!s.populated) m_sim->fpga.Insert(4 - socket, nullptr);
    }
    m_host = std::make_unique<RefHost>(m_sim->board);
    for (const auto& [label, v] : m_spec.values) m_host->SetValue(label, v);
    for (const auto& [label, s] : m_spec.strings) m_host->SetString(label, s);
    // The move gives up m_spec.image, so later code has to read the image through m_host, as Run
    // does.
    m_host->SetImage(std::move(m_spec.image));  // one copy of the image: the host's
    // The cast must precede the multiplication: beyond block 31775 the byte offset no longer fits
    // in 32 bits.
    m_host->SetImageOffset(static_cast<uint64_t>(m_spec.imageAtBlock) * kPagesPerBlock * kPageBytes);
    m_host->AbortAfterPolls(m_spec.abortAfterPolls);
    if (m_spec.hasProgramList || m_spec.hasEraseList) {
        // Each list as given, or the range where the job gives none.
        std::vector<uint32_t> range;
        // lastBlock defaults to 0xFFFFFFFF, which no uint32_t can exceed, so the limit of 4096 is
        // what ends the loop in that case.
        for (uint32_t b = m_spec.firstBlock; b <= m_spec.lastBlock && b < 4096; ++b) range.push_back(b);
        // The job's first and last block have already gone into range, so the host's own selection
        // is opened fully and the lists do the narrowing.
        m_host->SelectBlockRange(0, 0xFFFFFFFFu);
        m_host->SetBlockList(1, m_spec.hasProgramList ? m_spec.programList : range);
        m_host->SetBlockList(0, m_spec.hasEraseList ? m_spec.eraseList : range);
    } else {
        m_host->SelectBlockRange(m_spec.firstBlock, m_spec.lastBlock);
        m_host->UseBlockLists(4096);
    }
    // One "program" anywhere in the list makes the whole job type 1. Run repeats this test to
    // choose the codes for verify and read.
    bool programs = std::find(m_spec.ops.begin(), m_spec.ops.end(), JobOp::Program) != m_spec.ops.end();
    m_host->SetJobType(programs ? 1 : 2);
    for (int s = 1; s <= 4; ++s) m_host->SetSocketPopulated(s, m_spec.board.sockets[s - 1].populated);
    // The host answers the reports in turn as the job says, then by its one switch.
    m_host->failPolicy = [this](const FailReport&) {
        // With answers {true, false} and stopOnFailure unset, the first report goes on, the second
        // stops and the third goes on again.
        bool goOn = m_reportsAnswered < m_spec.answers.size() ? m_spec.answers[m_reportsAnswered]
                                                             : !m_spec.stopOnFailure;
        ++m_reportsAnswered;
        // Run compares this count before and after an operation to learn whether the host said
        // stop during it.
        if (!goOn) ++m_stops;
        return goOn;
    };
}

// Defined here because the header only forward declares RefHost, and unique_ptr needs the complete
// type to delete it.
JobRunner::~JobRunner() = default;

JobResult JobRunner::Run(const std::function<void(JobOp, double)>& progress) {
    JobResult r;
    for (int s = 0; s < 4; ++s) r.sockets[s].populated = m_spec.board.sockets[s].populated;
    // Discards console text from before the run, so that the take at the end returns this job's
    // output.
    os::ConsoleTake();
    bool programs = std::find(m_spec.ops.begin(), m_spec.ops.end(), JobOp::Program) != m_spec.ops.end();
    // What the devices are programmed with refers to the image, rather than a copy per job.
    m_sim->pool.ShareWith(m_host->SharedImage());

    ImagePageInfo info{};
    if (!m_host->Image().empty()) {
        info.beg_data_p = const_cast<unsigned char*>(m_host->Image().data());
        // The end pointer is the last byte itself, not one past it, which is why an empty image
        // must skip this.
        info.end_data_p = info.beg_data_p + m_host->Image().size() - 1;
    }
    uint32_t pages = static_cast<uint32_t>(m_host->Image().size() / kPageBytes);
    // Rounds up, so 65 pages make 2 blocks. Bytes after the last full page were already dropped by
    // the division above.
    uint32_t imageBlocks = (pages + kPagesPerBlock - 1) / kPagesPerBlock;
    r.imageBlocks = imageBlocks;
    // The buffer may hold the image from a later block on: its first byte's image offset.
    const uint32_t atBlock = m_spec.imageAtBlock;
    const uint64_t imageOffset = static_cast<uint64_t>(atBlock) * kPagesPerBlock * kPageBytes;
    info.offset_lo = static_cast<uint32_t>(imageOffset);
    info.offset_hi = static_cast<uint32_t>(imageOffset >> 32);
    const uint32_t imageEnd = atBlock + imageBlocks;  // the block after the image data's last
    info.first_block = m_spec.imageFirstBlock;
    // A count of zero or more is used as given. Otherwise the blocks run from first_block to the
    // end of the data: 5 blocks placed at block 10 with first_block 12 give 3. A first_block at or
    // past the end gives 0, where a plain unsigned subtraction would wrap.
    if (m_spec.imageOperationBlocks >= 0)
        info.num_blocks = static_cast<uint32_t>(m_spec.imageOperationBlocks);
    else
        info.num_blocks = imageEnd > info.first_block ? imageEnd - info.first_block : 0;
    info.kind = m_spec.imageKind;
    // The mass storage holds the image data as given, so the buffer's first byte is its first.
    info.ms_position = 0;

    // Image blocks the program operations reach, per socket still in the gang.
    std::vector<uint8_t> laid(imageBlocks, 0);
    auto recordLaid = [&](int list, uint32_t block, bool selected) {
        // List 1 is the program list. The block bounds keep the index below inside laid, as a
        // selected block may lie outside the image data.
        if (list != 1 || !selected || block < atBlock || block >= imageEnd) return;
        for (int s = 1; s <= 4; ++s)
            if (r.sockets[s - 1].failedOp.empty() && m_host->SocketActiveGet(static_cast<uint16_t>(s)) == 1)
                laid[block - atBlock] = static_cast<uint8_t>(laid[block - atBlock] | (1u << (s - 1)));
    };

    std::size_t reportsSeen = 0;
    JobOp current = JobOp::Initialize;
    auto collectReports = [&] {
        const auto& reports = m_host->FailReports();
        // reportsSeen lives outside the lambda, so each report is handled once and is charged to
        // the operation that was current when it came in.
        for (; reportsSeen < reports.size(); ++reportsSeen) {
            const FailReport& f = reports[reportsSeen];
            for (int d = 0; d < 4; ++d) {
                if ((f.socketMask & (1u << d)) == 0) continue;
                // Mask bits are DUT numbers: a mask of 0x5 has bits 0 and 2 set and so means
                // sockets 4 and 2. Only a socket's first failure is kept; later reports do not
                // overwrite its address and data.
                SocketResult& s = r.sockets[3 - d];
                if (!s.failedOp.empty()) continue;
                s.failedOp = JobOpName(current);
                s.devOp = f.op;
                s.address = f.address;
                s.data = f.data;
            }
        }
    };
    // Sockets still in the gang when an operation fails as a whole fail with it. A job
    // that ends on an error or an abort ends for every socket that has not failed, also
    // one the engine had switched out for the moment.
    auto failRemaining = [&](const std::string& why, bool aborted, bool ended) {
        for (int s = 1; s <= 4; ++s) {
            SocketResult& sr = r.sockets[s - 1];
            if (sr.populated && sr.failedOp.empty() &&
                (ended || m_host->SocketActiveGet(static_cast<uint16_t>(s)) == 1)) {
                sr.failedOp = why;
                sr.aborted = aborted;
            }
        }
    };
    auto stillIn = [&](int s) { return r.sockets[s - 1].populated && r.sockets[s - 1].failedOp.empty(); };
    // Each socket's outcome of the operation just ended, from who was in before it.
    auto outcomes = [&](OpResult& o, const bool (&before)[4]) {
        for (int s = 1; s <= 4; ++s) {
            // A socket that was out before the operation keeps the default outcome, Out.
            if (!before[s - 1]) continue;
            const SocketResult& sr = r.sockets[s - 1];
            o.sockets[s - 1] = sr.failedOp.empty() ? SocketOutcome::Passed
                               : sr.aborted        ? SocketOutcome::Aborted
                                                   : SocketOutcome::Failed;
        }
    };

    std::string orderFault = JobOrderFault(m_spec.ops);
    if (!orderFault.empty()) {
        r.errors.push_back(orderFault);
        // The module is not loaded for such a job. The word "job" is no operation's name, so it
        // shows that the list itself was at fault.
        for (SocketResult& s : r.sockets)
            if (s.populated) s.failedOp = "job";
        r.eventLog = m_host->EventLog();
        return r;
    }

    // Every error the host raises either ends the call it was raised in or was caught by
    // the module; after each call the ones that did not end it are noted.
    std::size_t errorsSeen = 0;
    auto noteCaught = [&](bool escaped) {
        const auto& errs = m_host->Errors();
        // When an error escaped, the newest entry is the one that ended the call; it goes to
        // errors and is left out here. With three new entries and an escape, the first two are
        // noted as caught.
        const std::size_t end = escaped && errs.size() > errorsSeen ? errs.size() - 1 : errs.size();
        for (; errorsSeen < end; ++errorsSeen) {
            r.caughtErrors.push_back(errs[errorsSeen].what());
            m_host->Post2EvtLog(("Host: error caught by the module: " + r.caughtErrors.back()).c_str());
        }
        errorsSeen = errs.size();
    };

    auto simNow = [&] { return m_sim->board.Clock().NowNs(); };
    const uint64_t jobStart = simNow();
    uint64_t opStart = jobStart;
    try {
        ModuleSession session;
        VKAlgorithm* alg = session.Connect(m_host.get());
        if (alg == nullptr) throw SessionError("the module has no algorithm");
        FlashAlg* f = session.Alg();
        // Declared outside the inner try so that its handler can still work out the outcomes of
        // the operation that was cut short.
        bool before[4] = {false, false, false, false};
        try {
            // current still says Initialize here, so an error raised by this call is charged to
            // that step.
            alg->Initialize();
            r.initialized = true;
            noteCaught(false);
            for (JobOp op : m_spec.ops) {
                current = op;
                for (int s = 1; s <= 4; ++s) before[s - 1] = stillIn(s);
                if (progress) progress(op, 0.0);
                opStart = simNow();
                uint32_t curOp = 0;
                switch (op) {
                    case JobOp::Program: curOp = CUR_OP_PROGRAM; break;
                    // Verify and read have codes of their own only in a job that also programs;
                    // without a program operation both use CUR_OP_VERIFY_ONLY.
                    case JobOp::Verify: curOp = programs ? 5 : CUR_OP_VERIFY_ONLY; break;
                    case JobOp::Read: curOp = programs ? 6 : CUR_OP_VERIFY_ONLY; break;
                    case JobOp::Erase: curOp = 2; break;
                    case JobOp::BlankCheck: curOp = 1; break;
                    default: curOp = 0; break;
                }
                m_host->SetCurOp(curOp);
                int result = 0;
                bool ok = true;
                std::size_t stopsBefore = m_stops;
                AlgImagePaging* paging =
                    PagedFamily(alg) ? static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(f)) : nullptr;
                if (op == JobOp::Program) {
                    r.programmed = true;
                    m_host->onBlockSelected = recordLaid;
                }
                switch (op) {
                    case JobOp::PowerUp: f->PowerUp(); break;
                    case JobOp::IdCheck: result = f->IDCheck(); ok = result == 1; break;
                    case JobOp::Erase: result = f->Erase(); break;
                    case JobOp::BlankCheck: result = f->BlankCheck(); break;
                    case JobOp::Program: result = paging ? paging->Program(info) : f->Program(); break;
                    case JobOp::Verify: result = paging ? paging->Verify(info) : f->Verify(); break;
                    case JobOp::Read: result = paging ? paging->Read(info) : f->Read(); break;
                    case JobOp::PowerDown: f->PowerDown(); break;
                    case JobOp::Initialize: break;
                }
                // recordLaid refers to locals of Run, so the hook must not outlast the operation.
                // The HostError handler clears it too, because a throw skips this line.
                m_host->onBlockSelected = nullptr;
                // IDCheck answers 1 for success, the other operations 0. PowerUp and PowerDown
                // give no answer, so result stays 0 and they count as good.
                if (op != JobOp::IdCheck) ok = result == 0;
                OpResult o{op, result, ""};
                o.simNs = simNow() - opStart;
                noteCaught(false);
                // Has to come before failRemaining, which passes over sockets that already have a
                // failedOp; this way a socket with a report of its own keeps its address and data.
                collectReports();
                // A socket that failed a program took nothing from the block it failed in on.
                for (int s = 1; s <= 4 && op == JobOp::Program; ++s) {
                    const SocketResult& sr = r.sockets[s - 1];
                    if (!before[s - 1] || sr.failedOp.empty() || sr.devOp != AlgorithmTypes::DEV_OP_PROGRAM) continue;
                    // The block is in the address from bit 12 up: 0xC005 is block 12, page 5, and
                    // with atBlock 10 the bits are cleared from laid[2] on. The maximum keeps b -
                    // atBlock from wrapping when the failure lies before the image data.
                    for (uint32_t b = std::max(sr.address >> 12, atBlock); b < imageEnd; ++b)
                        laid[b - atBlock] = static_cast<uint8_t>(laid[b - atBlock] & ~(1u << (s - 1)));
                }
                bool aborted = !ok && result == ALG_RESULT_ABORTED;
                if (aborted) r.aborted = true;
                // An ordinary failure takes only the sockets active in the host; an abort also
                // takes those switched out.
                if (!ok) failRemaining(JobOpName(op), aborted, aborted);
                outcomes(o, before);
                r.ops.push_back(o);
                if (progress) progress(op, 1.0);
                // If the job lists no answers, stopOnFailure alone is enough, which also covers an
                // operation that failed without sending a report.
                bool hostStopped = m_stops != stopsBefore || (m_spec.answers.empty() && m_spec.stopOnFailure);
                // A failed operation does not end the job by itself; the operations after it, such
                // as "power down", still run unless there was an abort or a stop.
                if (!ok && (aborted || hostStopped)) break;
            }
        } catch (const HostError& e) {
            m_host->onBlockSelected = nullptr;
            noteCaught(true);
            collectReports();
            OpResult o{current, -1, e.what()};
            o.simNs = simNow() - opStart;
            // The error ends the job, so sockets that are switched out fail as well, but they are
            // not marked as aborted.
            failRemaining(JobOpName(current), false, true);
            if (current != JobOp::Initialize) outcomes(o, before);
            r.ops.push_back(o);
            r.errors.push_back(e.what());
        }
        // The inner handler deals with a HostError so that control still gets here and the
        // algorithm is destroyed before its module is unloaded.
        session.Destroy();
        session.Unload();
    } catch (const std::exception& e) {
        r.errors.push_back(e.what());
        // Exceptions from outside the inner handler, such as a failed connection, end here.
        // Sockets that have already failed keep the operation recorded for them.
        failRemaining("load", false, true);
    }
    // Decided only now, because every step above may still have filled in a failedOp.
    for (SocketResult& s : r.sockets) s.passed = s.populated && s.failedOp.empty();
    for (int s = 1; s <= 4; ++s)
        for (uint8_t m : laid) r.sockets[s - 1].imageBlocksLaid += (m >> (s - 1)) & 1u;
    // If Initialize did not return, the module may not have got as far as asking for its settings,
    // and the warnings would mislead.
    if (r.initialized) SettingWarnings(r);
    r.simTotalNs = simNow() - jobStart;
    r.eventLog = m_host->EventLog();
    r.console = os::ConsoleTake();
    return r;
}

// Settings the job gave that the module never read, or read as the other kind: the job
// ran with the module's default for them.
void JobRunner::SettingWarnings(JobResult& r) const {
    const auto& asVal = m_host->AskedValues();
    const auto& asText = m_host->AskedStrings();
    for (const auto& kv : m_spec.values) {
        // A label read as the right kind gets no warning, even if it was also read as the other
        // kind.
        if (asVal.count(kv.first) != 0) continue;
        r.settingWarnings.push_back(SettingWarning{
            kv.first, asText.count(kv.first) != 0 ? "given as a number, read by the module as a text"
                                                  : "never read by the module"});
    }
    for (const auto& kv : m_spec.strings) {
        if (asText.count(kv.first) != 0) continue;
        r.settingWarnings.push_back(SettingWarning{
            kv.first, asVal.count(kv.first) != 0 ? "given as a text, read by the module as a number"
                                                 : "never read by the module"});
    }
}

// A bad range returns false before the file is opened, so an existing file is left as it was.
// After that the file is truncated, and a failed write ends the loop early and leaves a partial
// file.
bool DumpDevice(JobRunner& run, int socket, const std::string& path, uint32_t first, uint32_t last) {
    if (first > last || last >= 4096) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A block at a time: a whole device is 528 MiB.
    for (uint32_t b = first; b <= last && out; ++b) {
        std::vector<uint8_t> raw = run.Device(socket).Export(b, 1);
        out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    }
    // Buffered data may fail only when it is written out, so the flush has to come before the
    // stream state is taken as the answer.
    out.flush();
    return static_cast<bool>(out);
}

// With block 5 written in one device and blocks 2 and 9 in another, the answer is 2 to 9, blank
// blocks between them included. Devices of unpopulated sockets are searched too.
bool WrittenBlocks(JobRunner& run, uint32_t* first, uint32_t* last) {
    bool any = false;
    for (int s = 1; s <= 4; ++s) {
        board::NandDevice& dev = run.Device(s);
        for (uint32_t b = 0; b < 4096; ++b) {
            bool written = false;
            for (uint32_t p = 0; p < kPagesPerBlock && !written; ++p) written = !dev.PageErased(b, p);
            if (!written) continue;
            // While any is false the caller's values are not read, so they need no starting value;
            // if every device is blank they are left untouched.
            if (!any || b < *first) *first = b;
            if (!any || b > *last) *last = b;
            any = true;
        }
    }
    return any;
}

}  // namespace host
