// Fuzzes the job-file reader: any text is either a job or a JobFileError that names the
// file; nothing else may come out of it, and nothing it reads may be unbounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/nandjob/JobFile.h"

namespace {
// Image files a job names are read beside the job: a folder of the fuzzer's own.
std::string JobPath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/jobfile_fuzz.XXXXXX";
        const char* dir = mkdtemp(tmpl);
        return std::string(dir != nullptr ? dir : "/tmp") + "/job.toml";
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        host::JobSpec j = tools::ParseJob(text, JobPath());
        // What the reader accepted runs as it says: the order rule holds.
        if (!host::JobOrderFault(j.ops).empty()) std::abort();
        if (j.image.size() % 2112 != 0) std::abort();
    } catch (const tools::JobFileError& e) {
        if (std::string(e.what()).rfind(JobPath(), 0) != 0) std::abort();  // the message names the file
    }
    return 0;
}
