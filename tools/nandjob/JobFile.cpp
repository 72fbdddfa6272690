#include "tools/nandjob/JobFile.h"

#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace tools {

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kDeviceBlocks = 4096;

class Reader {
public:
    explicit Reader(std::string path) : m_path(std::move(path)) {}

    [[noreturn]] void Fail(const toml::node* n, const std::string& key, const std::string& what) const {
        std::ostringstream s;
        s << m_path;
        if (n != nullptr && n->source().begin.line != 0) s << ":" << n->source().begin.line;
        s << ": " << key << ": " << what;
        throw JobFileError(s.str());
    }

    // Only the keys a table may hold; a misspelt key must not be silently ignored.
    void OnlyKeys(const toml::table& t, const std::string& where, std::initializer_list<const char*> keys) const {
        std::set<std::string> ok(keys.begin(), keys.end());
        for (const auto& [k, v] : t)
            if (ok.count(std::string(k.str())) == 0)
                Fail(&v, where.empty() ? std::string(k.str()) : where + "." + std::string(k.str()), "unknown key");
    }

    int64_t Int(const toml::node& n, const std::string& key, int64_t lo, int64_t hi) const {
        const auto* i = n.as_integer();
        if (i == nullptr) Fail(&n, key, "must be an integer");
        int64_t v = i->get();
        if (v < lo || v > hi) Fail(&n, key, "out of range " + std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }

    std::string Str(const toml::node& n, const std::string& key) const {
        const auto* s = n.as_string();
        if (s == nullptr) Fail(&n, key, "must be a string");
        return s->get();
    }

    bool Bool(const toml::node& n, const std::string& key) const {
        const auto* b = n.as_boolean();
        if (b == nullptr) Fail(&n, key, "must be true or false");
        return b->get();
    }

    const toml::table& Table(const toml::node& n, const std::string& key) const {
        const auto* t = n.as_table();
        if (t == nullptr) Fail(&n, key, "must be a table");
        return *t;
    }

    const toml::array& Array(const toml::node& n, const std::string& key) const {
        const auto* a = n.as_array();
        if (a == nullptr) Fail(&n, key, "must be an array");
        return *a;
    }

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string Dir(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ReadSettings(const Reader& r, const toml::table& t, host::JobSpec& job) {
    for (const auto& [k, v] : t) {
        std::string label(k.str());
        if (v.is_integer()) {
            job.values[label] = static_cast<unsigned long>(r.Int(v, "settings.\"" + label + "\"", 0, 0xFFFFFFFFLL));
        } else if (v.is_string()) {
            job.strings[label] = v.as_string()->get();
        } else if (v.is_boolean()) {
            job.values[label] = v.as_boolean()->get() ? 1u : 0u;
        } else {
            r.Fail(&v, "settings.\"" + label + "\"", "must be a number, a string or true/false");
        }
    }
}

void ReadImage(const Reader& r, const toml::table& t, host::JobSpec& job) {
    r.OnlyKeys(t, "image", {"file", "pattern", "blocks", "seed", "kind", "first_block"});
    if (const toml::node* f = t.get("first_block"))
        job.imageFirstBlock = static_cast<uint32_t>(r.Int(*f, "image.first_block", 0, kDeviceBlocks - 1));
    const toml::node* file = t.get("file");
    const toml::node* pattern = t.get("pattern");
    if ((file == nullptr) == (pattern == nullptr)) r.Fail(&t, "image", "give either file or pattern");
    if (const toml::node* k = t.get("kind")) {
        std::string kind = r.Str(*k, "image.kind");
        if (kind == "host-buffer")
            job.imageKind = 1;
        else if (kind == "mass-storage")
            job.imageKind = 4;
        else
            r.Fail(k, "image.kind", "must be \"host-buffer\" or \"mass-storage\"");
    }
    if (file != nullptr) {
        if (t.get("blocks") != nullptr || t.get("seed") != nullptr)
            r.Fail(&t, "image", "blocks and seed belong to a pattern");
        std::string name = r.Str(*file, "image.file");
        std::string full = (!name.empty() && name[0] == '/') ? name : Dir(r.Path()) + name;
        std::ifstream in(full, std::ios::binary);
        if (!in) r.Fail(file, "image.file", "cannot read \"" + full + "\"");
        job.image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (job.image.empty() || job.image.size() % kPageBytes != 0)
            r.Fail(file, "image.file",
                   "\"" + full + "\" is " + std::to_string(job.image.size()) + " bytes, not a whole number of " +
                       std::to_string(kPageBytes) + "-byte pages");
        if (job.image.size() / kPageBytes > uint64_t(kDeviceBlocks - job.imageFirstBlock) * kPagesPerBlock)
            r.Fail(file, "image.file", "larger than the device");
        return;
    }
    std::string p = r.Str(*pattern, "image.pattern");
    const toml::node* blocks = t.get("blocks");
    if (blocks == nullptr) r.Fail(&t, "image.blocks", "a pattern needs its number of blocks");
    uint32_t n = static_cast<uint32_t>(r.Int(*blocks, "image.blocks", 1, kDeviceBlocks - job.imageFirstBlock));
    uint32_t seed = 1;
    if (const toml::node* s = t.get("seed")) seed = static_cast<uint32_t>(r.Int(*s, "image.seed", 0, 0xFFFFFFFFLL));
    try {
        job.image = PatternImage(p, n, seed);
    } catch (const std::invalid_argument& e) {
        r.Fail(pattern, "image.pattern", e.what());
    }
}

void ReadJob(const Reader& r, const toml::table& t, host::JobSpec& job) {
    r.OnlyKeys(t, "job", {"operations", "stop_on_failure", "abort_after_polls", "blocks"});
    const toml::node* ops = t.get("operations");
    if (ops == nullptr) r.Fail(&t, "job.operations", "missing");
    for (const toml::node& o : r.Array(*ops, "job.operations")) {
        std::string name = r.Str(o, "job.operations");
        host::JobOp op;
        if (!host::JobOpFromName(name, &op))
            r.Fail(&o, "job.operations", "unknown operation \"" + name +
                                             "\" (power up, id check, erase, blank check, program, verify, read, "
                                             "power down)");
        job.ops.push_back(op);
    }
    if (job.ops.empty()) r.Fail(ops, "job.operations", "no operations");
    if (const toml::node* s = t.get("stop_on_failure")) job.stopOnFailure = r.Bool(*s, "job.stop_on_failure");
    if (const toml::node* b = t.get("blocks")) {
        const toml::array& a = r.Array(*b, "job.blocks");
        if (a.size() != 2) r.Fail(b, "job.blocks", "must be [first, last]");
        job.firstBlock = static_cast<uint32_t>(r.Int(*a.get(0), "job.blocks", 0, kDeviceBlocks - 1));
        job.lastBlock = static_cast<uint32_t>(r.Int(*a.get(1), "job.blocks", job.firstBlock, kDeviceBlocks - 1));
    }
    if (const toml::node* a = t.get("abort_after_polls"))
        job.abortAfterPolls = static_cast<long>(r.Int(*a, "job.abort_after_polls", -1, 0x7FFFFFFF));
}

void ReadSocket(const Reader& r, const toml::table& t, const std::string& where, host::SocketSpec& s) {
    r.OnlyKeys(t, where, {"bad_blocks", "faults"});
    if (const toml::node* bb = t.get("bad_blocks"))
        for (const toml::node& b : r.Array(*bb, where + ".bad_blocks"))
            s.badBlocks.push_back(static_cast<uint32_t>(r.Int(b, where + ".bad_blocks", 0, kDeviceBlocks - 1)));
    if (const toml::node* fs = t.get("faults")) {
        for (const toml::node& fn : r.Array(*fs, where + ".faults")) {
            const toml::table& ft = r.Table(fn, where + ".faults");
            r.OnlyKeys(ft, where + ".faults", {"kind", "block", "page", "after", "bits"});
            host::FaultSpec f;
            const toml::node* kind = ft.get("kind");
            if (kind == nullptr) r.Fail(&ft, where + ".faults.kind", "missing");
            f.kind = r.Str(*kind, where + ".faults.kind");
            static const std::set<std::string> kinds = {"program-fail", "erase-fail", "bit-flip", "stuck-busy",
                                                        "absent", "wrong-id", "goes-bad"};
            if (kinds.count(f.kind) == 0)
                r.Fail(kind, where + ".faults.kind",
                       "unknown fault \"" + f.kind +
                           "\" (program-fail, erase-fail, bit-flip, stuck-busy, absent, wrong-id, goes-bad)");
            if (const toml::node* b = ft.get("block")) f.block = static_cast<uint32_t>(r.Int(*b, where + ".faults.block", 0, kDeviceBlocks - 1));
            if (const toml::node* p = ft.get("page")) f.page = static_cast<uint32_t>(r.Int(*p, where + ".faults.page", 0, kPagesPerBlock - 1));
            if (const toml::node* a = ft.get("after")) f.after = static_cast<uint32_t>(r.Int(*a, where + ".faults.after", 0, 0xFFFFFFFFLL));
            if (const toml::node* n = ft.get("bits")) f.bits = static_cast<uint32_t>(r.Int(*n, where + ".faults.bits", 1, 64));
            s.faults.push_back(f);
        }
    }
}

void ReadBoard(const Reader& r, const toml::table& t, host::JobSpec& job) {
    r.OnlyKeys(t, "board", {"variant", "fpga_version", "fpga_revision", "sockets"});
    if (const toml::node* v = t.get("variant")) {
        std::string name = r.Str(*v, "board.variant");
        if (name == "type1")
            job.board.variant = board::BoardVariant::Type1;
        else if (name == "type1-patch")
            job.board.variant = board::BoardVariant::Type1Patch;
        else if (name == "type2")
            job.board.variant = board::BoardVariant::Type2;
        else if (name == "unknown")
            job.board.variant = board::BoardVariant::Unknown;
        else
            r.Fail(v, "board.variant", "unknown variant \"" + name + "\" (type1, type1-patch, type2, unknown)");
    }
    if (const toml::node* v = t.get("fpga_version"))
        job.board.fpgaVersion = static_cast<uint16_t>(r.Int(*v, "board.fpga_version", 0, 0xFFFF));
    if (const toml::node* v = t.get("fpga_revision"))
        job.board.fpgaRevision = static_cast<uint8_t>(r.Int(*v, "board.fpga_revision", 0, 0xFF));
    if (const toml::node* v = t.get("sockets")) {
        for (auto& s : job.board.sockets) s.populated = false;
        for (const toml::node& n : r.Array(*v, "board.sockets"))
            job.board.sockets[r.Int(n, "board.sockets", 1, 4) - 1].populated = true;
    }
}

}  // namespace

std::vector<uint8_t> PatternImage(const std::string& pattern, uint32_t blocks, uint32_t seed) {
    enum class Kind { Counter, Random, Zero, Ff };
    Kind kind;
    if (pattern == "counter") kind = Kind::Counter;
    else if (pattern == "random") kind = Kind::Random;
    else if (pattern == "zero") kind = Kind::Zero;
    else if (pattern == "ff") kind = Kind::Ff;
    else throw std::invalid_argument("unknown pattern \"" + pattern + "\" (counter, random, zero, ff)");
    std::vector<uint8_t> img(static_cast<std::size_t>(blocks) * kPagesPerBlock * kPageBytes, 0xFF);
    uint32_t x = seed == 0 ? 0x9E3779B9u : seed;
    for (std::size_t page = 0; page < static_cast<std::size_t>(blocks) * kPagesPerBlock; ++page) {
        uint8_t* p = &img[page * kPageBytes];
        for (uint32_t i = 0; i < kMainBytes; ++i) {
            switch (kind) {
                case Kind::Counter: p[i] = static_cast<uint8_t>(page * 7 + i); break;
                case Kind::Random:
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    p[i] = static_cast<uint8_t>(x);
                    break;
                case Kind::Zero: p[i] = 0; break;
                case Kind::Ff: break;
            }
        }
    }
    return img;
}

host::JobSpec ParseJob(const std::string& text, const std::string& path) {
    Reader r(path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        std::ostringstream s;
        s << path << ":" << e.source().begin.line << ": " << e.description();
        throw JobFileError(s.str());
    }
    r.OnlyKeys(root, "", {"settings", "image", "job", "board", "socket"});
    host::JobSpec job;
    if (const toml::node* s = root.get("settings")) ReadSettings(r, r.Table(*s, "settings"), job);
    const toml::node* job_t = root.get("job");
    if (job_t == nullptr) r.Fail(nullptr, "job", "missing: the job file needs [job] with its operations");
    ReadJob(r, r.Table(*job_t, "job"), job);
    if (const toml::node* b = root.get("board")) ReadBoard(r, r.Table(*b, "board"), job);
    if (const toml::node* sk = root.get("socket")) {
        for (const auto& [k, v] : r.Table(*sk, "socket")) {
            std::string key(k.str());
            int n = (key.size() == 1 && key[0] >= '1' && key[0] <= '4') ? key[0] - '0' : 0;
            if (n == 0) r.Fail(&v, "socket." + key, "sockets are 1 to 4");
            ReadSocket(r, r.Table(v, "socket." + key), "socket." + key, job.board.sockets[n - 1]);
        }
    }
    const toml::node* img = root.get("image");
    bool needsImage = false;
    for (host::JobOp op : job.ops)
        needsImage = needsImage || op == host::JobOp::Program || op == host::JobOp::Verify || op == host::JobOp::Read;
    if (img != nullptr)
        ReadImage(r, r.Table(*img, "image"), job);
    else if (needsImage)
        r.Fail(nullptr, "image", "missing: program, verify and read need an image");
    return job;
}

host::JobSpec LoadJobFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JobFileError(path + ": cannot read the job file");
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseJob(ss.str(), path);
}

const char kJobFileHelp[] = R"(Job file (TOML):

  [settings]                  the job's settings under their exact labels
  "Bad block handling type" = 1
  "BB: max allowed" = 80      numbers, strings or true/false

  [image]                     either a raw file, 2112 bytes a page (main + spare),
  file = "image.bin"          relative to the job file ...
  pattern = "counter"         ... or a pattern: counter, random, zero, ff
  blocks = 16                 (pattern only) blocks of 64 pages
  seed = 1                    (pattern only, random)
  kind = "host-buffer"        or "mass-storage" (streamed to the FPGA)
  first_block = 0             the device block the image starts at

  [job]
  operations = ["power up", "id check", "erase", "blank check",
                "program", "verify", "read", "power down"]
  stop_on_failure = false     the host's answer to a socket failure
  abort_after_polls = -1      abort the job after this many host polls
  blocks = [0, 99]            the blocks the host selects (default: all)

  [board]
  variant = "type1"           type1, type1-patch, type2, unknown
  fpga_version = 0x0008       0x0008 standard, 0xF110/0xF111 accelerated,
  fpga_revision = 0           0xF112 Turbo-Lane (revision byte)
  sockets = [1, 2, 3, 4]      populated sockets

  [socket.2]                  per socket 1-4
  bad_blocks = [5, 100]       factory bad blocks
  faults = [{ kind = "program-fail", block = 7, page = 0, after = 0 }]
                              program-fail, erase-fail, bit-flip (bits = n),
                              stuck-busy, absent, wrong-id,
                              goes-bad (after = good programs/erases)
)";

}  // namespace tools
