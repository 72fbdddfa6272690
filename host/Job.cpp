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
constexpr OpName kOpNames[] = {
    {JobOp::PowerUp, "power up"},   {JobOp::IdCheck, "id check"}, {JobOp::Erase, "erase"},
    {JobOp::BlankCheck, "blank check"}, {JobOp::Program, "program"}, {JobOp::Verify, "verify"},
    {JobOp::Read, "read"},          {JobOp::PowerDown, "power down"},
};

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPagesPerBlock = 64;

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

bool JobOpFromName(const std::string& name, JobOp* op) {
    for (const OpName& n : kOpNames) {
        if (name == n.name) {
            *op = n.op;
            return true;
        }
    }
    return false;
}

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
        AddFaults(dev, s);
        if (!s.populated) m_sim->fpga.Insert(4 - socket, nullptr);
    }
    m_host = std::make_unique<RefHost>(m_sim->board);
    for (const auto& [label, v] : m_spec.values) m_host->SetValue(label, v);
    for (const auto& [label, s] : m_spec.strings) m_host->SetString(label, s);
    m_host->SetImage(std::move(m_spec.image));  // one copy of the image: the host's
    m_host->AbortAfterPolls(m_spec.abortAfterPolls);
    m_host->SelectBlockRange(m_spec.firstBlock, m_spec.lastBlock);
    m_host->UseBlockLists(4096);
    bool programs = std::find(m_spec.ops.begin(), m_spec.ops.end(), JobOp::Program) != m_spec.ops.end();
    m_host->SetJobType(programs ? 1 : 2);
    for (int s = 1; s <= 4; ++s) m_host->SetSocketPopulated(s, m_spec.board.sockets[s - 1].populated);
    bool stop = m_spec.stopOnFailure;
    m_host->failPolicy = [stop](const FailReport&) { return !stop; };
}

JobRunner::~JobRunner() = default;

JobResult JobRunner::Run(const std::function<void(JobOp, double)>& progress) {
    JobResult r;
    for (int s = 0; s < 4; ++s) r.sockets[s].populated = m_spec.board.sockets[s].populated;
    os::ConsoleTake();
    bool programs = std::find(m_spec.ops.begin(), m_spec.ops.end(), JobOp::Program) != m_spec.ops.end();
    // What the devices are programmed with refers to the image, rather than a copy per job.
    m_sim->pool.ShareWith(m_host->SharedImage());

    ImagePageInfo info{};
    if (!m_host->Image().empty()) {
        info.beg_data_p = const_cast<unsigned char*>(m_host->Image().data());
        info.end_data_p = info.beg_data_p + m_host->Image().size() - 1;
    }
    uint32_t pages = static_cast<uint32_t>(m_host->Image().size() / kPageBytes);
    info.first_block = 0;
    info.num_blocks = (pages + kPagesPerBlock - 1) / kPagesPerBlock;
    info.kind = m_spec.imageKind;

    std::size_t reportsSeen = 0;
    JobOp current = JobOp::PowerUp;
    auto collectReports = [&] {
        const auto& reports = m_host->FailReports();
        for (; reportsSeen < reports.size(); ++reportsSeen) {
            const FailReport& f = reports[reportsSeen];
            for (int d = 0; d < 4; ++d) {
                if ((f.socketMask & (1u << d)) == 0) continue;
                SocketResult& s = r.sockets[3 - d];
                if (!s.failedOp.empty()) continue;
                s.failedOp = JobOpName(current);
                s.devOp = f.op;
                s.address = f.address;
            }
        }
    };
    // Sockets still in the gang when an operation fails as a whole fail with it.
    auto failRemaining = [&](const std::string& why) {
        for (int s = 1; s <= 4; ++s) {
            SocketResult& sr = r.sockets[s - 1];
            if (sr.populated && sr.failedOp.empty() && m_host->SocketActiveGet(static_cast<uint16_t>(s)) == 1)
                sr.failedOp = why;
        }
    };

    // Every error the host raises either ends the call it was raised in or was caught by
    // the module; after each call the ones that did not end it are noted.
    std::size_t errorsSeen = 0;
    auto noteCaught = [&](bool escaped) {
        const auto& errs = m_host->Errors();
        const std::size_t end = escaped && errs.size() > errorsSeen ? errs.size() - 1 : errs.size();
        for (; errorsSeen < end; ++errorsSeen) {
            r.caughtErrors.push_back(errs[errorsSeen].what());
            m_host->Post2EvtLog(("Host: error caught by the module: " + r.caughtErrors.back()).c_str());
        }
        errorsSeen = errs.size();
    };

    try {
        ModuleSession session;
        VKAlgorithm* alg = session.Connect(m_host.get());
        if (alg == nullptr) throw SessionError("the module has no algorithm");
        FlashAlg* f = session.Alg();
        try {
            alg->Initialize();
            noteCaught(false);
            for (JobOp op : m_spec.ops) {
                current = op;
                if (progress) progress(op, 0.0);
                uint32_t curOp = 0;
                switch (op) {
                    case JobOp::Program: curOp = CUR_OP_PROGRAM; break;
                    case JobOp::Verify: curOp = programs ? 5 : CUR_OP_VERIFY_ONLY; break;
                    case JobOp::Read: curOp = programs ? 6 : CUR_OP_VERIFY_ONLY; break;
                    case JobOp::Erase: curOp = 2; break;
                    case JobOp::BlankCheck: curOp = 1; break;
                    default: curOp = 0; break;
                }
                m_host->SetCurOp(curOp);
                int result = 0;
                bool ok = true;
                AlgImagePaging* paging =
                    PagedFamily(alg) ? static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(f)) : nullptr;
                switch (op) {
                    case JobOp::PowerUp: f->PowerUp(); break;
                    case JobOp::IdCheck: result = f->IDCheck(); ok = result == 1; break;
                    case JobOp::Erase: result = f->Erase(); break;
                    case JobOp::BlankCheck: result = f->BlankCheck(); break;
                    case JobOp::Program: result = paging ? paging->Program(info) : f->Program(); break;
                    case JobOp::Verify: result = paging ? paging->Verify(info) : f->Verify(); break;
                    case JobOp::Read: result = paging ? paging->Read(info) : f->Read(); break;
                    case JobOp::PowerDown: f->PowerDown(); break;
                }
                if (op != JobOp::IdCheck) ok = result == 0;
                r.ops.push_back(OpResult{op, result, ""});
                noteCaught(false);
                collectReports();
                if (!ok) failRemaining(JobOpName(op));
                if (progress) progress(op, 1.0);
                if (!ok && (result == ALG_RESULT_ABORTED || m_spec.stopOnFailure)) break;
            }
        } catch (const HostError& e) {
            noteCaught(true);
            collectReports();
            r.ops.push_back(OpResult{current, -1, e.what()});
            r.errors.push_back(e.what());
            failRemaining(JobOpName(current));
        }
        session.Destroy();
    } catch (const std::exception& e) {
        r.errors.push_back(e.what());
        failRemaining("load");
    }
    for (SocketResult& s : r.sockets) s.passed = s.populated && s.failedOp.empty();
    r.eventLog = m_host->EventLog();
    r.console = os::ConsoleTake();
    return r;
}

bool DumpDevice(JobRunner& run, int socket, const std::string& path) {
    std::vector<uint8_t> raw = run.Device(socket).Export();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    return static_cast<bool>(out);
}

}  // namespace host
