#include "tools/nandjob/JobFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace tools {

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = kPageBytes - kMainBytes;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kDeviceBlocks = 4096;
constexpr uint64_t kDeviceBytes = uint64_t(kDeviceBlocks) * kPagesPerBlock * kPageBytes;

// Reads a whole regular file of at most `limit` bytes; anything else is refused before a
// byte is read (a directory, a device such as /dev/zero, a file too large to be valid).
// Answers an empty string and sets `why` on refusal.
bool ReadBounded(const std::string& path, uint64_t limit, std::string* out, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *why = "cannot read \"" + path + "\"";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "\"" + path + "\" is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "\"" + path + "\" is not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        *why = "\"" + path + "\" is " + std::to_string(st.st_size) + " bytes, more than the " +
               std::to_string(limit) + " a valid one can have";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read \"" + path + "\"";
        return false;
    }
    out->assign(static_cast<std::size_t>(st.st_size), '\0');
    in.read(&(*out)[0], static_cast<std::streamsize>(out->size()));
    if (static_cast<uint64_t>(in.gcount()) != out->size() || in.peek() != std::char_traits<char>::eof()) {
        *why = "\"" + path + "\" changed while it was read";
        return false;
    }
    return true;
}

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
    r.OnlyKeys(t, "image", {"file", "pattern", "blocks", "seed", "kind", "at_block", "first_block", "operation_blocks"});
    if (const toml::node* a = t.get("at_block"))
        job.imageAtBlock = static_cast<uint32_t>(r.Int(*a, "image.at_block", 0, kDeviceBlocks - 1));
    job.imageFirstBlock = job.imageAtBlock;
    if (const toml::node* f = t.get("first_block"))
        job.imageFirstBlock = static_cast<uint32_t>(r.Int(*f, "image.first_block", 0, kDeviceBlocks - 1));
    if (const toml::node* n = t.get("operation_blocks"))
        job.imageOperationBlocks = static_cast<long>(r.Int(*n, "image.operation_blocks", 0, kDeviceBlocks));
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
        if (name.empty()) r.Fail(file, "image.file", "empty: name the image file");
        std::string full = name[0] == '/' ? name : Dir(r.Path()) + name;
        std::string bytes, why;
        if (!ReadBounded(full, kDeviceBytes, &bytes, &why)) r.Fail(file, "image.file", why);
        if (bytes.empty() || bytes.size() % kPageBytes != 0)
            r.Fail(file, "image.file",
                   "\"" + full + "\" is " + std::to_string(bytes.size()) + " bytes, not a whole number of " +
                       std::to_string(kPageBytes) + "-byte pages");
        if (bytes.size() / kPageBytes > uint64_t(kDeviceBlocks - job.imageAtBlock) * kPagesPerBlock)
            r.Fail(file, "image.file", "larger than the device from block " + std::to_string(job.imageAtBlock) + " on");
        job.image.assign(bytes.begin(), bytes.end());
        return;
    }
    std::string p = r.Str(*pattern, "image.pattern");
    const toml::node* blocks = t.get("blocks");
    if (blocks == nullptr) r.Fail(&t, "image.blocks", "a pattern needs its number of blocks");
    uint32_t n = static_cast<uint32_t>(r.Int(*blocks, "image.blocks", 1, kDeviceBlocks - job.imageAtBlock));
    uint32_t seed = 1;
    if (const toml::node* s = t.get("seed")) seed = static_cast<uint32_t>(r.Int(*s, "image.seed", 0, 0xFFFFFFFFLL));
    try {
        job.image = PatternImage(p, n, seed);
    } catch (const std::invalid_argument& e) {
        r.Fail(pattern, "image.pattern", e.what());
    }
}

// Blocks and [first, last] runs of blocks, in any order; the list may have holes.
std::vector<uint32_t> BlockList(const Reader& r, const toml::node& n, const std::string& key) {
    std::set<uint32_t> blocks;
    for (const toml::node& e : r.Array(n, key)) {
        if (e.is_array()) {
            const toml::array& run = *e.as_array();
            if (run.size() != 2) r.Fail(&e, key, "a run of blocks is [first, last]");
            uint32_t first = static_cast<uint32_t>(r.Int(*run.get(0), key, 0, kDeviceBlocks - 1));
            uint32_t last = static_cast<uint32_t>(r.Int(*run.get(1), key, first, kDeviceBlocks - 1));
            for (uint32_t b = first; b <= last; ++b) blocks.insert(b);
        } else {
            blocks.insert(static_cast<uint32_t>(r.Int(e, key, 0, kDeviceBlocks - 1)));
        }
    }
    return std::vector<uint32_t>(blocks.begin(), blocks.end());
}

void ReadJob(const Reader& r, const toml::table& t, host::JobSpec& job) {
    r.OnlyKeys(t, "job", {"operations", "stop_on_failure", "abort_after_polls", "blocks", "program_blocks",
                          "erase_blocks", "answers"});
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
    if (const toml::node* b = t.get("program_blocks")) {
        job.hasProgramList = true;
        job.programList = BlockList(r, *b, "job.program_blocks");
    }
    if (const toml::node* b = t.get("erase_blocks")) {
        job.hasEraseList = true;
        job.eraseList = BlockList(r, *b, "job.erase_blocks");
    }
    if (const toml::node* a = t.get("answers")) {
        for (const toml::node& n : r.Array(*a, "job.answers")) {
            std::string v = r.Str(n, "job.answers");
            if (v != "go on" && v != "stop") r.Fail(&n, "job.answers", "must be \"go on\" or \"stop\"");
            job.answers.push_back(v == "go on");
        }
    }
}

void ReadSocket(const Reader& r, const toml::table& t, const std::string& where, host::SocketSpec& s) {
    r.OnlyKeys(t, where, {"bad_blocks", "faults"});
    if (const toml::node* bb = t.get("bad_blocks")) {
        const std::string key = where + ".bad_blocks";
        for (const toml::node& b : r.Array(*bb, key)) {
            if (!b.is_table()) {
                s.badBlocks.push_back(static_cast<uint32_t>(r.Int(b, key, 0, kDeviceBlocks - 1)));
                continue;
            }
            // A mark elsewhere: { block = 5, offset = 3, pages = [0] }
            const toml::table& mt = *b.as_table();
            r.OnlyKeys(mt, key, {"block", "offset", "pages"});
            host::FactoryMark m;
            const toml::node* blk = mt.get("block");
            if (blk == nullptr) r.Fail(&mt, key + ".block", "missing");
            m.block = static_cast<uint32_t>(r.Int(*blk, key + ".block", 0, kDeviceBlocks - 1));
            if (const toml::node* o = mt.get("offset"))
                m.offset = static_cast<uint32_t>(r.Int(*o, key + ".offset", 0, kSpareBytes - 1));
            if (const toml::node* ps = mt.get("pages")) {
                m.pages.clear();
                for (const toml::node& p : r.Array(*ps, key + ".pages"))
                    m.pages.push_back(static_cast<uint32_t>(r.Int(p, key + ".pages", 0, kPagesPerBlock - 1)));
                if (m.pages.empty()) r.Fail(ps, key + ".pages", "a mark needs at least one page");
            }
            s.badMarks.push_back(m);
        }
    }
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
        else
            r.Fail(v, "board.variant", "unknown variant \"" + name + "\" (type1, type1-patch, type2)");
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
    std::string order = host::JobOrderFault(job.ops);
    if (!order.empty()) r.Fail(job_t->as_table()->get("operations"), "job.operations", order);
    return job;
}

host::JobSpec LoadJobFile(const std::string& path) {
    std::string text, why;
    if (!ReadBounded(path, kJobFileLimit, &text, &why)) throw JobFileError(path + ": the job file: " + why);
    return ParseJob(text, path);
}

std::vector<SchemeEntry> SchemesListed(const std::string& console) {
    // "    <name padded>\tID=0x<hex>  FileName=<file>" per scheme.
    std::vector<SchemeEntry> out;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.find("\tID=0x");
        if (tab == std::string::npos) continue;
        std::string name = line.substr(0, tab);
        std::size_t b = name.find_first_not_of(' ');
        std::size_t e = name.find_last_not_of(' ');
        name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
        unsigned long id = std::strtoul(line.c_str() + tab + 6, nullptr, 16);
        out.push_back(SchemeEntry{id, name});
    }
    return out;
}

std::vector<SchemeEntry> RegisteredSchemes() {
    host::JobSpec j;
    j.values["Bad block handling type"] = 0;  // None: always there
    host::JobRunner run(j);
    return SchemesListed(run.Run().console);
}

const char kJobFileHelp[] = R"(Job file (TOML):

  [settings]                  the job's settings under their exact labels
  "Bad block handling type" = 1
  "BB: max allowed" = 80      numbers, strings or true/false; a label the module
                              never reads is reported as a warning (--strict: exit 2)

  [image]                     either a raw file, 2112 bytes a page (main + spare),
  file = "image.bin"          relative to the job file, at most the device's size ...
  pattern = "counter"         ... or a pattern: counter, random, zero, ff
  blocks = 16                 (pattern only) blocks of 64 pages
  seed = 1                    (pattern only, random)
  kind = "host-buffer"        or "mass-storage" (streamed to the FPGA)
  at_block = 0                the image block the data begins with: the file or
                              pattern holds the image from that block on (default 0)
  first_block = 0             first block of program, verify and read (default at_block)
  operation_blocks = 16       blocks they cover (default: the image's from first_block)
                              An image page's spare byte 0 (or "BB: mark position")
                              is where the engine looks for a bad-block mark: it must
                              be 0xFF unless "Check BB Marker In DataFile" = 0, or the
                              program fails ("Datafile has invalid bad block mark").
                              Pattern images keep the whole spare area 0xFF.

  [job]
  operations = ["power up", "id check", "erase", "blank check",
                "program", "verify", "read", "power down"]
                              every operation but "power up" needs powered devices:
                              it comes after "power up" and before "power down"
  stop_on_failure = false     the host's answer to a socket failure report
  answers = ["go on", "stop"] the answers to the first reports in turn (then
                              stop_on_failure answers)
  abort_after_polls = -1      abort the job after this many host polls
  blocks = [0, 99]            the blocks the host selects (default: all)
  program_blocks = [[0, 9], 12]   the host's program list and erase list, blocks and
  erase_blocks = [[0, 20]]        [first, last] runs, holes allowed (default: blocks)

  [board]
  variant = "type1"           type1, type1-patch, type2
  fpga_version = 0x0008       0x0008 standard, 0xF110/0xF111 accelerated,
  fpga_revision = 0           0xF112 Turbo-Lane (revision byte)
  sockets = [1, 2, 3, 4]      populated sockets

  [socket.2]                  per socket 1-4
  bad_blocks = [5, 100, { block = 7, offset = 5, pages = [0, 63] }]
                              factory bad blocks: mark 0x00 at spare byte 0 of pages
                              0, 1, 62, 63, or at spare byte `offset` of `pages`
  faults = [{ kind = "program-fail", block = 7, page = 0, after = 0 }]
      program-fail  the program of block/page fails, after `after` good ones
      erase-fail    the erase of block fails (page ignored), after `after` good ones
      bit-flip      reads of block/page come back with `bits` bits flipped (1-64)
      stuck-busy    the device stops becoming ready from its `after`-th busy
                    operation on (counts operations of any kind; block, page ignored)
      absent        no device in the socket (block, page, after ignored)
      wrong-id      the device answers another device code (block, page, after ignored)
      goes-bad      after `after` good programs or erases of block, both fail
                    (page ignored)
)";

}  // namespace tools
