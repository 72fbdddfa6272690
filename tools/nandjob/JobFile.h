// The job file of nandjob: TOML with the job's settings, image, operations and board.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/Job.h"

namespace tools {

// A job file that cannot be run; the text names the file, the line and the key.
class JobFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A job file is small: a longer one is refused before it is read.
constexpr uint64_t kJobFileLimit = 1u << 20;

// Reads and checks a job file; the image file it names is read relative to it.
host::JobSpec LoadJobFile(const std::string& path);
// The same from text, for a file named `path`.
host::JobSpec ParseJob(const std::string& text, const std::string& path);

// Pages of a generated image: main bytes from the pattern, spare bytes erased.
std::vector<uint8_t> PatternImage(const std::string& pattern, uint32_t blocks, uint32_t seed);

// A scheme the module registers: its id and display name.
struct SchemeEntry {
    unsigned long id;
    std::string name;
};
// The registry's listing as the module prints it on the debug console at Initialize.
std::vector<SchemeEntry> SchemesListed(const std::string& console);
// Every registered scheme, from a job that only initialises the module.
std::vector<SchemeEntry> RegisteredSchemes();

// What --help says of the job file.
extern const char kJobFileHelp[];

}  // namespace tools
