// The loader of the OS stand-in: reads a module's configuration block, starts its main
// process (which runs the module's start-up and then its working process) and unloads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "os/ose.h"

namespace os {

// What the loader finds at the head of a module's image.
struct LmImage {
    const unsigned char* config_p;  // the configuration block
    std::size_t configBytes;
    OSENTRYPOINT workEntry;         // the working process the start-up creates
    const char* workName;
    OSBUFSIZE workStack;
    int workPriority;
};

// The configuration block's fixed layout.
constexpr uint32_t kLmConfigMagic = 0x2BAD4ADA;
constexpr std::size_t kLmConfigBytes = 4164;
constexpr std::size_t kLmConfigTitleOffset = 36;
constexpr std::size_t kLmConfigTitleBytes = 32;
constexpr std::size_t kLmConfigTextOffset = 68;
constexpr std::size_t kLmConfigTextBytes = 4096;

struct LmConfig {
    uint32_t magic;
    uint32_t textSize;
    uint32_t textUsed;
    uint32_t selfAddress;
    std::string title;
    std::vector<std::pair<std::string, std::string>> lines;  // in block order

    const std::string* Find(const std::string& key) const;
};

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses and checks a configuration block; throws LoadError naming what is wrong.
LmConfig LmConfigParse(const unsigned char* block, std::size_t bytes);

struct LoadedModule {
    PROCESS mainPid = 0;
    PROCESS workPid = 0;
    LmConfig config;
};

// Loads a module: only one may be loaded at a time. Returns once the start-up has run and
// the working process is started. Throws LoadError for a bad block or a failed start-up.
LoadedModule LoadModule(const LmImage& image);
// Kills the module's processes and runs its finalisers. With a limit: false when a process
// has not ended within `wallLimitMs`; the module then stays loaded, and a later call can
// finish the unload.
void UnloadModule(LoadedModule& lm);
bool UnloadModule(LoadedModule& lm, OSTIME wallLimitMs);

}  // namespace os
