#include "host/Session.h"

#include <string>

#include "frame/LmAlgInit.h"
#include "frame/LmImage.h"
#include "os/OsSim.h"

namespace host {

namespace {

os::LmImage ModuleImage() {
    // The working process as the module's start-up creates it.
    return os::LmImage{lm_configuration.data(), lm_configuration.size(), lm_alg_main, "lm_alg_main", 4000, 13};
}

// What the module's process is doing, for a signal `sigNo` that got no answer.
std::string WhyNoAnswer(os::PROCESS pid, unsigned sigNo) {
    os::ProcessInfo info{};
    if (!os::ProcessInfoGet(pid, &info)) return "the module's process is gone";
    switch (info.end) {
        case os::ProcessEnd::Error: return "the module's process ended on an error: " + info.error;
        case os::ProcessEnd::Killed: return "the module's process was killed";
        case os::ProcessEnd::Returned: return "the module's process returned";
        case os::ProcessEnd::Running: break;
    }
    if (info.waiting) return "the module waits for another signal";
    return "the module's process is busy and has not come back to answer signal " + std::to_string(sigNo);
}

}  // namespace

ModuleSession::ModuleSession(unsigned answerTimeoutMs) : m_timeoutMs(answerTimeoutMs) {
    m_lm = os::LoadModule(ModuleImage());
    m_loaded = true;
}

ModuleSession::~ModuleSession() {
    try {
        Unload();
    } catch (...) {
        // a destructor must not throw; Unload only fails on an unanswered signal 4
    }
}

void ModuleSession::Send(unsigned sigNo, void* word1) {
    m_lastSig = sigNo;
    os::SIGNAL* s = os::alloc(sizeof(LM_PTR_SIGNAL), sigNo);
    reinterpret_cast<LM_PTR_SIGNAL*>(s)->ptr = word1;
    os::send(&s, m_lm.workPid);
}

void* ModuleSession::Await(unsigned sigNo, bool* answered) {
    // Only this module's process answers: an answer that a module the host gave up on sent
    // late is not this session's.
    const os::SIGSELECT sel[] = {1, sigNo};
    os::SIGNAL* s = os::receive_answer(sel, m_lm.workPid, m_timeoutMs);
    *answered = s != nullptr;
    if (s == nullptr) return nullptr;
    void* p = os::sigsize(&s) >= sizeof(LM_PTR_SIGNAL) ? reinterpret_cast<LM_PTR_SIGNAL*>(s)->ptr : nullptr;
    os::free_buf(&s);
    return p;
}

VKAlgorithm* ModuleSession::Connect(ProgAPI* api) {
    Send(LM_SIG_PROGAPI, api);
    bool answered = false;
    void* p = Await(LM_SIG_PROGAPI, &answered);
    if (!answered) throw SessionError("no answer to signal 3: " + WhyNoAnswer(m_lm.workPid, LM_SIG_PROGAPI));
    // On the target the module's process runs on to its next receive before the host is
    // scheduled again; here the host waits for that, so that what the module does after
    // answering (its console line, giving back the signal) is done before the host goes on.
    if (!os::wait_idle(m_lm.workPid, m_timeoutMs))
        throw SessionError("the module's process did not come back to its receive after signal 3");
    m_alg_p = static_cast<VKAlgorithm*>(p);
    return m_alg_p;
}

void ModuleSession::Destroy() {
    Send(LM_SIG_DESTROY);
    bool answered = false;
    Await(LM_SIG_DESTROY, &answered);
    m_alg_p = nullptr;
    if (!answered) throw SessionError("no answer to signal 4: " + WhyNoAnswer(m_lm.workPid, LM_SIG_DESTROY));
}

void ModuleSession::Unload() {
    if (!m_loaded) return;
    const os::PROCESS work = m_lm.workPid;
    if (!os::UnloadModule(m_lm, m_timeoutMs)) {
        // A module busy in a loop of its own never comes to the call of the OS that would end
        // it: the host stops waiting, and the module stays loaded.
        throw SessionError("unload: the module's process did not end within " + std::to_string(m_timeoutMs) +
                           " ms: " + WhyNoAnswer(work, m_lastSig));
    }
    m_loaded = false;
    // Answers the module sent after the host had stopped waiting for them.
    const os::SIGSELECT sel[] = {2, LM_SIG_PROGAPI, LM_SIG_DESTROY};
    while (os::SIGNAL* late = os::receive_answer(sel, work, 0)) os::free_buf(&late);
}

}  // namespace host
