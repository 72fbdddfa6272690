/*
 * Loads one module at a time and unloads it again, around start-up steps registered before any
 * load. LmStaticInit constructors chain themselves into a list during C++ start-up; a load runs
 * the init functions by stage and key, an unload runs the fini functions backwards. LoadModule
 * checks the configuration, claims the single slot, then creates a main process that runs the init
 * steps, starts the working process and reports back by signal. Loader and main process share
 * file-level variables, which must be set before the main process starts.
 */
#include "os/LoadModule.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "os/OsSim.h"
#include "os/lm_init.h"

namespace os {
namespace {

LmStaticInit* gInitList = nullptr;  // filled by constructors during C++ start-up

// The list is newest first, so its raw order depends on construction order; sorting by stage and
// then key text removes that. Entries equal in both keep list order.
std::vector<LmStaticInit*> SortedInits() {
    std::vector<LmStaticInit*> v;
    for (LmStaticInit* e = gInitList; e != nullptr; e = e->m_next_p) v.push_back(e);
    std::stable_sort(v.begin(), v.end(), [](const LmStaticInit* a, const LmStaticInit* b) {
        if (a->m_stage != b->m_stage) return a->m_stage < b->m_stage;
        return std::string(a->m_key) < std::string(b->m_key);
    });
    return v;
}

uint32_t Be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The loader and the module's main process meet through these; one module at a time.
constexpr SIGSELECT kStartedSig = 0x4C4D0001;
std::mutex gLoadMutex;
bool gLoaded = false;
LmImage gImage;
PROCESS gWorkPid = 0;
PROCESS gLoaderPid = 0;

// The loader attached to the main process to learn of a failed start-up; the signal that
// its end leaves behind is not for anyone else.
void DrainAttach() {
    static const SIGSELECT sel[] = {1, OS_ATTACH_SIG};
    while (SIGNAL* s = receive_w_tmo(0, sel)) free_buf(&s);
}

// Base 0 lets the text choose its radix: "4096" and "0x1000" both give 4096, while "010" gives 8.
// Empty text needs its own check, because strtoul stops at the terminator there too.
unsigned long ConfigNumber(const LmConfig& c, const char* key) {
    const std::string* v = c.Find(key);
    if (v == nullptr) throw LoadError(std::string("load module: configuration lacks ") + key);
    char* end = nullptr;
    unsigned long n = std::strtoul(v->c_str(), &end, 0);
    if (v->empty() || *end != '\0')
        throw LoadError(std::string("load module: ") + key + " is not a number: \"" + *v + "\"");
    return n;
}

// The module's main process: the OS's start-up of the module, then its load-module loop.
void LmMainProcess() {
    // Created but not started, so its code cannot run before the init steps are done; the id is
    // stored first so that a failed start-up can still kill it.
    gWorkPid = create_process(gImage.workName, gImage.workEntry, gImage.workStack, gImage.workPriority);
    LmRunStaticInit();
    start(gWorkPid);
    // Sent last, so its arrival means that the init steps returned and gWorkPid is valid. An init
    // step that throws skips this and ends the process with its error text.
    SIGNAL* s = alloc(sizeof(SIGSELECT), kStartedSig);
    send(&s, gLoaderPid);
    static const SIGSELECT any[] = {0};
    for (;;) {
        SIGNAL* got = receive(any);
        free_buf(&got);
    }
}

}  // namespace

LmStaticInit::LmStaticInit(LmInitStage stage, const char* key, LmInitFn init, LmInitFn fini)
    : m_stage(stage), m_key(key), m_init(init), m_fini(fini), m_next_p(gInitList) {
    gInitList = this;
}

void LmRunStaticInit() {
    for (LmStaticInit* e : SortedInits())
        if (e->m_init != nullptr) e->m_init();
}

// Runs backwards, so that a step is undone before those it was built on. It covers the whole list,
// so after a failed start-up it also calls finalisers whose init never ran.
void LmRunStaticFini() {
    auto v = SortedInits();
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        if ((*it)->m_fini != nullptr) (*it)->m_fini();
}

// With a duplicate key the first line wins. The pointer refers into `lines` and lasts only while
// that vector is unchanged.
const std::string* LmConfig::Find(const std::string& key) const {
    for (const auto& kv : lines)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

LmConfig LmConfigParse(const unsigned char* b, std::size_t bytes) {
    if (b == nullptr || bytes != kLmConfigBytes)
        throw LoadError("load module: configuration block is " + std::to_string(bytes) + " bytes, not " +
                        std::to_string(kLmConfigBytes));
    LmConfig c;
    c.magic = Be32(b);
    c.textSize = Be32(b + 4);
    c.textUsed = Be32(b + 8);
    c.selfAddress = Be32(b + 20);
    if (c.magic != kLmConfigMagic) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "load module: bad configuration magic 0x%08X", c.magic);
        throw LoadError(msg);
    }
    if (c.textSize != kLmConfigTextBytes || c.textUsed > c.textSize)
        throw LoadError("load module: bad text area size " + std::to_string(c.textSize) + "/" +
                        std::to_string(c.textUsed));
    const unsigned char* title = b + kLmConfigTitleOffset;
    const unsigned char* titleEnd = std::find(title, title + kLmConfigTitleBytes, 0);
    if (titleEnd == title + kLmConfigTitleBytes) throw LoadError("load module: title is not terminated");
    c.title.assign(title, titleEnd);

    const unsigned char* text = b + kLmConfigTextOffset;
    for (std::size_t i = c.textUsed; i < kLmConfigTextBytes; ++i)
        if (text[i] != 0) throw LoadError("load module: text area not zero-filled after its lines");
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos < c.textUsed) {
        ++lineNo;
        // For "A=1\nB=\n" textUsed is 7: the first feed is at 3, so pos becomes 4; the second is
        // at 6, pos becomes 7 and the loop ends. B gets an empty value.
        const unsigned char* lineEnd = std::find(text + pos, text + c.textUsed, '\n');
        if (lineEnd == text + c.textUsed)
            throw LoadError("load module: text line " + std::to_string(lineNo) + " has no line feed");
        std::string line(text + pos, lineEnd);
        std::size_t eq = line.find('=');
        // The split is at the first '=', so a value may itself contain '='; an empty key is
        // refused.
        bool keyOk = eq != std::string::npos && eq > 0;
        for (std::size_t k = 0; keyOk && k < eq; ++k) {
            char ch = line[k];
            keyOk = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
        }
        for (char ch : line)
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) keyOk = false;
        if (!keyOk) throw LoadError("load module: text line " + std::to_string(lineNo) + " is not KEY=VALUE: \"" + line + "\"");
        c.lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        pos = static_cast<std::size_t>(lineEnd - text) + 1;
    }
    return c;
}

LoadedModule LoadModule(const LmImage& image) {
    LoadedModule lm;
    lm.config = LmConfigParse(image.config_p, image.configBytes);
    const std::string* mainName = lm.config.Find("OSE_LM_MAIN_NAME");
    if (mainName == nullptr || mainName->empty()) throw LoadError("load module: configuration lacks OSE_LM_MAIN_NAME");
    unsigned long stack = ConfigNumber(lm.config, "OSE_LM_MAIN_STACK_SIZE");
    unsigned long prio = ConfigNumber(lm.config, "OSE_LM_MAIN_PRIORITY");
    {
        std::lock_guard<std::mutex> lk(gLoadMutex);
        if (gLoaded) throw LoadError("load module: a module is already loaded");
        if (image.workEntry == nullptr) throw LoadError("load module: no working process");
        gLoaded = true;
        gImage = image;
    }
    gLoaderPid = current_process();
    lm.mainPid = create_process(mainName->c_str(), LmMainProcess, stack, static_cast<int>(prio));
    // Attached before the start, so that even a main process that fails at once leaves an end
    // signal to wait for.
    attach(lm.mainPid);
    start(lm.mainPid);
    static const SIGSELECT sel[] = {2, kStartedSig, OS_ATTACH_SIG};
    // Returns null early if the main process goes idle without answering; otherwise it waits up to
    // 10 seconds.
    SIGNAL* s = receive_answer(sel, lm.mainPid, 10000);
    bool started = s != nullptr && s->sigNo == kStartedSig;
    free_buf(&s);
    if (!started) {
        ProcessInfo info{};
        ProcessInfoGet(lm.mainPid, &info);
        std::string why = "load module: start-up failed" + (info.error.empty() ? std::string() : ": " + info.error);
        // Both processes must end before the finalisers tear down state they may use; the slot is
        // released last, so no new load overlaps this clean-up.
        if (gWorkPid != 0) kill_proc(gWorkPid);
        kill_proc(lm.mainPid);
        DrainAttach();
        LmRunStaticFini();
        std::lock_guard<std::mutex> lk(gLoadMutex);
        gLoaded = false;
        gWorkPid = 0;
        throw LoadError(why);
    }
    lm.workPid = gWorkPid;
    return lm;
}

namespace {

// The rest of an unload once both processes have ended.
void FinishUnload(LoadedModule& lm) {
    DrainAttach();
    LmRunStaticFini();
    lm.mainPid = lm.workPid = 0;
    std::lock_guard<std::mutex> lk(gLoadMutex);
    gLoaded = false;
    gWorkPid = 0;
}

}  // namespace

void UnloadModule(LoadedModule& lm) {
    if (lm.mainPid == 0) return;
    kill_proc(lm.workPid);
    kill_proc(lm.mainPid);
    FinishUnload(lm);
}

// The limit applies to each kill, so the call can last about twice as long. After false the ids
// are kept, and a retry passes quickly over a worker that has already ended.
bool UnloadModule(LoadedModule& lm, OSTIME wallLimitMs) {
    if (lm.mainPid == 0) return true;
    if (!kill_proc_within(lm.workPid, wallLimitMs) || !kill_proc_within(lm.mainPid, wallLimitMs)) return false;
    FinishUnload(lm);
    return true;
}

}  // namespace os
