// The host's side of a module's life: load it, hand it the programming interface in
// signal 3, take the algorithm object from the answer, and at the end ask for its
// destruction with signal 4 and unload it.
#pragma once

#include <stdexcept>
#include <string>

#include "frame/FlashAlg.h"
#include "os/LoadModule.h"

namespace host {

// The module did not answer as the protocol says (its process ended, or it waits for
// something else); the text says which.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleSession {
public:
    // Loads the module; throws os::LoadError or SessionError.
    explicit ModuleSession(unsigned answerTimeoutMs = 10000);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Signal 3 with `api`; answers the algorithm object, or throws SessionError.
    VKAlgorithm* Connect(ProgAPI* api);
    // The algorithm as the host calls it.
    FlashAlg* Alg() const { return static_cast<FlashAlg*>(m_alg_p); }

    // Signal 4; throws SessionError when no acknowledgement comes.
    void Destroy();
    // Unloads (after Destroy when connected); the destructor does it too. Waits for the
    // module's processes to end as long as for an answer, then throws SessionError naming
    // what the module was doing (the module then stays loaded).
    void Unload();

    // For protocol tests: send a bare signal, and wait for an answer of a number.
    void Send(unsigned sigNo, void* word1 = nullptr);
    // Null when no answer can come.
    void* Await(unsigned sigNo, bool* answered);

    const os::LoadedModule& Module() const { return m_lm; }

private:
    os::LoadedModule m_lm;
    unsigned m_timeoutMs;
    VKAlgorithm* m_alg_p = nullptr;
    bool m_loaded = false;
    unsigned m_lastSig = 0;  // the signal sent last
};

}  // namespace host
