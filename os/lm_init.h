// Start-up of a load module. On the target the OS runs the module's static initialisers
// when it loads the module; here one test process loads and unloads a module many times,
// so every piece of module state that the target builds at load is registered once, at
// C++ start-up, and built anew by the loader at every load (and torn down at unload).
#pragma once

namespace os {

// Stages of the load-time start-up, run in this order; within a stage, entries run in
// the order of their keys (the source file name), which is the module's link order.
enum LmInitStage {
    LM_STAGE_PLATFORM = 0,  // the platform API's instance comes before anything else
    LM_STAGE_FRAMEWORK = 1, // registries that later stages fill
    LM_STAGE_REGISTER = 2,  // every registration (schemes)
};

using LmInitFn = void (*)();

// A static object of this type in a module file registers one start-up step.
class LmStaticInit {
public:
    LmStaticInit(LmInitStage stage, const char* key, LmInitFn init, LmInitFn fini = nullptr);
    LmStaticInit(const LmStaticInit&) = delete;
    LmStaticInit& operator=(const LmStaticInit&) = delete;

    LmInitStage m_stage;
    const char* m_key;
    LmInitFn m_init;
    LmInitFn m_fini;
    LmStaticInit* m_next_p;
};

// Run by the loader on the module's main process.
void LmRunStaticInit();
void LmRunStaticFini();

}  // namespace os
