// The nandjob tool as a user runs it: the bundled examples with each socket's result in the
// JSON, hostile inputs (input -> exit code -> message), outputs that cannot be written, and
// the same JSON from every run of a job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// A folder of the test's own, so that runs side by side do not share files.
class Dir {
public:
    Dir() {
        std::string t = ::testing::TempDir() + "/nandjob_test.XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        const char* d = mkdtemp(buf.data());
        m_path = d != nullptr ? d : "";
    }
    ~Dir() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct Outcome {
    int rc;
    std::string out;  // stdout and stderr
};

// Runs nandjob with `args` (already quoted for the shell).
Outcome Nandjob(const std::string& args, const std::string& cwd = "") {
    std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "'" NANDJOB_PATH "' " + args + " 2>&1";
    Outcome r{-1, ""};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return r;
}

std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name + ".toml"; }

const char kScheme[] = "[settings]\n\"Bad block handling type\" = 1\n";

// --- the bundled examples: each socket's result and failure address in the JSON

struct SocketWant {
    bool passed;
    const char* failedOp;  // when failed
    int block = -1;        // failure address, -1: none reported
    int page = -1;
};

struct ExampleCase {
    const char* name;
    int rc;
    SocketWant sockets[4];
    int laid[4];  // image blocks laid per socket
    const char* scheme = "Skip Bad Blocks";
};

const ExampleCase kExamples[] = {
    {"skip-4-sockets", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {16, 16, 16, 16}},
    {"accelerated-state-machine", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {8, 8, 8, 8}},
    {"turbo-lane", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {8, 8, 8, 8}},
    {"program-failure", 1, {{true, ""}, {true, ""}, {false, "program", 2, 5}, {true, ""}}, {4, 4, 2, 4}},
    // Socket 1 breaks the scheme's rules at power-up: a read report at address 0.
    {"too-many-bad-blocks", 1, {{false, "power up", 0, 0}, {true, ""}, {true, ""}, {true, ""}}, {0, 2, 2, 2}},
    // The scheme families' examples. Skip PalmOne: socket 2 has three bad blocks among 0-3.
    // Two partitions and the table blocks near the device end: 7 + 9 data blocks and 2 table blocks.
    {"uboot-flash-bbt", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {18, 18, 18, 18}, "Multiple Partition Uboot"},
    // User area, reserved area with six control blocks, partition page: 16 + 6 image blocks.
    {"xsr-pia-partitions", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {22, 22, 22, 22},
     "Samsung GBBM2.2 For PIA File"},
    // Relocation table in block 0's last page, replacements from the device end.
    {"relocation-monahans", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {8, 8, 8, 8}, "Monahans BBM"},
    // MTK file transfer: four code partitions and one file-system region with its table.
    {"mtk-file-trans", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {21, 21, 21, 21}, "MTK File Trans format"},
    {"skip-palmone", 1, {{true, ""}, {false, "power up", 0, 0}, {true, ""}, {true, ""}}, {8, 0, 8, 8}, "Skip PalmOne"},
    // Partitions in pages with pairs: 6 + 14 data blocks; socket 3's partition 1 runs out.
    {"skip-partition-v21", 1, {{true, ""}, {true, ""}, {false, "power up", 0, 0}, {true, ""}}, {20, 20, 0, 20},
     "Skip with Partition V21 style"},

    // Two partitions and the NFC table area in the last four blocks: 9 + 12 data blocks and
    // the two table blocks; socket 3's partition 2 runs out at power-up.
    {"imx35-nfc-bbt", 1, {{true, ""}, {true, ""}, {false, "power up", 0, 0}, {true, ""}}, {23, 23, 0, 23},
     "Generic MPF NFC BBT ECC"},

    // Replacements in the reserved area at the device end, the header past the image.
    {"flashfx-dbbm-header", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {8, 8, 8, 8},
     "Datalight FlashFX Pro 3.3"},
    // Two image partitions with padding (4 blocks of 20 never laid), the FlashFX area above;
    // socket 3's image 2 has more bad blocks than padding.
    {"ti-xloader-ffx3", 1, {{true, ""}, {true, ""}, {false, "power up", 0, 0}, {true, ""}}, {16, 16, 0, 16},
     "TI X-Loader and FFX3.0"},
    // Seven areas in one bank: 25 image blocks programmed (the pads between the areas left out).
    {"pocketmory-filesystem", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {25, 25, 25, 25},
     "Samsung PocketMory Filesystem"},
    // The first region laid by skipping; socket 4's image block 63 finds no block in it.
    {"voicemate2", 1, {{true, ""}, {true, ""}, {true, ""}, {false, "power up", 0, 0}}, {64, 64, 64, 0}, "Voicemate2"},
    // The composite's FX area top: data blocks, FX reserve replacements, both block-map blocks.
    {"flashfx-composite-monahans", 0, {{true, ""}, {true, ""}, {true, ""}, {true, ""}}, {14, 14, 14, 14},
     "Monahans_FX41_MIX"},
};

TEST(Nandjob, EachExampleGivesEachSocketsResultAndFailureAddressInTheJson) {
    Dir dir;
    for (const ExampleCase& c : kExamples) {
        SCOPED_TRACE(c.name);
        Outcome r = Nandjob("--json '" + dir / "r.json" + "' '" + Example(c.name) + "'");
        EXPECT_EQ(r.rc, c.rc) << r.out;
        nlohmann::json j = nlohmann::json::parse(Read(dir / "r.json"), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        EXPECT_EQ(j["passed"], c.rc == 0);
        EXPECT_EQ(j["scheme"]["name"], c.scheme);
        ASSERT_EQ(j["sockets"].size(), 4u);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s + 1));
            const nlohmann::json& sj = j["sockets"][s];
            const SocketWant& w = c.sockets[s];
            EXPECT_EQ(sj["passed"], w.passed);
            EXPECT_EQ(sj["image_blocks_laid"], c.laid[s]);
            if (w.passed) continue;
            EXPECT_EQ(sj["failed_operation"], w.failedOp);
            EXPECT_EQ(sj["block"], w.block);
            EXPECT_EQ(sj["page"], w.page);
            std::string line = "socket " + std::to_string(s + 1) + ": FAIL " + w.failedOp;
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        }
        for (const nlohmann::json& line : j["event_log"]) {
            std::string t = line;
            EXPECT_TRUE(t.empty() || t.back() != '\n') << t;
        }
    }
}

TEST(Nandjob, TheJsonKeepsEachOperationsPerSocketOutcomeAndTheDeviceOperationsName) {
    Dir dir;
    Outcome r = Nandjob("--json '" + dir / "r.json" + "' '" + Example("program-failure") + "'");
    ASSERT_EQ(r.rc, 1) << r.out;
    nlohmann::json j = nlohmann::json::parse(Read(dir / "r.json"));
    const nlohmann::json& s3 = j["sockets"][2];
    EXPECT_EQ(s3["device_operation"], 3);
    EXPECT_EQ(s3["device_operation_name"], "program");
    bool sawProgram = false;
    for (const nlohmann::json& o : j["operations"]) {
        if (o["operation"] != "program") continue;
        sawProgram = true;
        EXPECT_EQ(o["sockets"], (nlohmann::json{"pass", "pass", "fail", "pass"}));
    }
    EXPECT_TRUE(sawProgram);
    EXPECT_EQ(j["summary"], "3 of 4 sockets passed, 1 failed: socket 3 program at block 2 page 5");
    EXPECT_NE(r.out.find("summary: 3 of 4 sockets passed, 1 failed: socket 3 program at block 2 page 5"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("job: scheme 1 \"Skip Bad Blocks\", blocks 0-15, image 4 blocks"), std::string::npos)
        << r.out;
}

// --- hostile inputs: input -> exit code -> message

struct Hostile {
    const char* name;
    const char* job;       // the job file's text (null: none written)
    const char* args;      // before the job file; JOB stands for its path, DIR for the folder
    int rc;
    const char* message;   // in stdout or stderr
};

const Hostile kHostile[] = {
    {"ImageIsADirectory", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"sub\"\n", "JOB", 2,
     "image.file: \"DIR/sub\" is a directory"},
    {"ImageIsTheJobsFolder", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \".\"\n", "JOB", 2,
     "is a directory"},
    {"ImageNameEmpty", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"\"\n", "JOB", 2,
     "image.file: empty"},
    {"ImageIsDevZero", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"/dev/zero\"\n", "JOB", 2,
     "\"/dev/zero\" is not a regular file"},
    {"ImageLargerThanTheDevice", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"huge.bin\"\n",
     "JOB", 2, "is 553650240 bytes, more than the 553648128"},
    {"ImageNotWholePages", "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"odd.bin\"\n", "JOB", 2,
     "is 2111 bytes, not a whole number of 2112-byte pages"},
    {"JobIsDevZero", nullptr, "/dev/zero", 2, "/dev/zero: the job file: \"/dev/zero\" is not a regular file"},
    {"JobIsADirectory", nullptr, "DIR", 2, "is a directory"},
    {"JobTooLarge", nullptr, "DIR/huge.toml", 2, "more than the 1048576"},
    {"JobMissing", nullptr, "DIR/none.toml", 2, "cannot read"},
    {"JobNotToml", "[job\n", "JOB", 2, "job.toml:1:"},
    {"JobNotUtf8", "[job]\noperations = [\"power up\xff\xfe\"]\n", "JOB", 2, "job.toml:2:"},
    {"BlankCheckBeforePowerUp", "[job]\noperations = [\"blank check\", \"power up\"]\n", "JOB", 2,
     "job.operations: \"blank check\" (operation 1) before \"power up\": the devices are not powered"},
    {"ProgramAfterPowerDown",
     "[settings]\n\"Bad block handling type\" = 1\n[image]\npattern = \"ff\"\nblocks = 1\n[job]\n"
     "operations = [\"power up\", \"power down\", \"program\"]\n",
     "JOB", 2, "\"program\" (operation 3) after \"power down\""},
    {"PowerDownAlone", "[job]\noperations = [\"power down\"]\n", "JOB", 2, "before \"power up\""},
    {"UnknownBoardVariant", "[job]\noperations = [\"power up\"]\n[board]\nvariant = \"unknown\"\n", "JOB", 2,
     "board.variant: unknown variant \"unknown\" (type1, type1-patch, type2)"},
    {"MisspeltSettingWarns",
     "[settings]\n\"Bad block handling type\" = 1\n\"BB: max alowed\" = 3\n[job]\noperations = [\"power up\"]\n"
     "blocks = [0, 3]\n",
     "JOB", 0, "warning: setting \"BB: max alowed\": never read by the module"},
    {"MisspeltSettingStrict",
     "[settings]\n\"Bad block handling type\" = 1\n\"BB: max alowed\" = 3\n[job]\noperations = [\"power up\"]\n"
     "blocks = [0, 3]\n",
     "--strict JOB", 2, "warning: setting \"BB: max alowed\": never read by the module"},
    {"SettingOfTheWrongKind",
     "[settings]\n\"Bad block handling type\" = 1\n\"Verify Level\" = \"10\"\n[job]\noperations = [\"power up\"]\n"
     "blocks = [0, 3]\n",
     "JOB", 0, "setting \"Verify Level\": given as a text, read by the module as a number"},
    {"InitializeErrorIsItsOwnStep", "[job]\noperations = [\"power up\"]\n", "JOB", 2,
     "socket 1: FAIL initialize: module error 553 at BadBlockMgr line"},
    {"ImageLargerThanTheSelectedBlocks",
     "[settings]\n\"Bad block handling type\" = 1\n[image]\npattern = \"counter\"\nblocks = 8\n[job]\n"
     "operations = [\"power up\", \"program\", \"verify\"]\nblocks = [0, 3]\n",
     "JOB", 0, "socket 1: PASS (image blocks laid: 4 of 8)"},
    {"StuckBusyNamesWhatTheModuleReported",
     "[settings]\n\"Bad block handling type\" = 1\n[job]\noperations = [\"power up\"]\nblocks = [0, 3]\n"
     "[socket.2]\nfaults = [{ kind = \"stuck-busy\" }]\n",
     "JOB", 1, "socket 2: FAIL power up at block 0 page 0: the module reported a read failure"},
    {"ImageWithAMarkInItsSpareArea",
     "[settings]\n\"Bad block handling type\" = 1\n[image]\nfile = \"marked.bin\"\n[job]\n"
     "operations = [\"power up\", \"program\"]\nblocks = [0, 3]\n",
     "JOB", 2, "socket 1: FAIL program: Datafile has invalid bad block mark: blk=0, page=1"},
    {"AbortIsAnAbort",
     "[settings]\n\"Bad block handling type\" = 1\n[job]\noperations = [\"power up\", \"erase\"]\n"
     "abort_after_polls = 3\nblocks = [0, 3]\n",
     "JOB", 1, "socket 1: ABORTED in erase: the host aborted the job"},
    {"JsonPathEmpty", nullptr, "--json '' ", 2, "--json: empty file name"},
    {"JsonPathUnwritable", nullptr, "--json DIR/no/such/r.json", 2, "--json: cannot write \"DIR/no/such/r.json\""},
    {"JsonPathADirectory", nullptr, "--json DIR", 2, "is not a regular file"},
    {"DumpDirMissing", nullptr, "--dump DIR/none", 2, "--dump: \"DIR/none\" is not a directory"},
    {"DumpDirAFile", nullptr, "--dump DIR/odd.bin", 2, "is not a directory"},
    {"DumpDirEmpty", nullptr, "--dump ''", 2, "--dump: empty directory name"},
    {"UnknownOption", nullptr, "--frobnicate", 2, "frobnicate"},
    {"NoJobRunsTheBundledOne", nullptr, "--json DIR/r.json", 0, "socket 4: PASS"},
};

std::string Expand(std::string s, const std::string& dir, const std::string& job) {
    for (std::size_t at; (at = s.find("JOB")) != std::string::npos;) s.replace(at, 3, "'" + job + "'");
    for (std::size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir);
    return s;
}

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, EndsWithItsExitCodeAndAClearMessage) {
    const Hostile& c = GetParam();
    Dir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    Write(dir / "odd.bin", std::string(2111, '\x5A'));
    // Sparse files: their size is what matters, and nothing may read them whole.
    ASSERT_EQ(::truncate((Write(dir / "huge.bin", ""), (dir / "huge.bin").c_str()), 553648128 + 2112), 0);
    ASSERT_EQ(::truncate((Write(dir / "huge.toml", "#"), (dir / "huge.toml").c_str()), 8 << 20), 0);
    std::string marked(2 * 64 * 2112, '\xFF');
    marked[1 * 2112 + 2048] = 0x00;  // page 1 carries a bad-block mark
    Write(dir / "marked.bin", marked);
    if (c.job != nullptr) Write(dir / "job.toml", c.job);
    Outcome r = Nandjob(Expand(c.args, dir.Path(), dir / "job.toml"), dir.Path());
    EXPECT_EQ(r.rc, c.rc) << r.out;
    EXPECT_NE(r.out.find(Expand(c.message, dir.Path(), "")), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << r.out;
    // A JSON that could not be written leaves nothing behind.
    if (std::string(c.name).rfind("Json", 0) == 0) {
        EXPECT_FALSE(Exists(dir / "no"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

TEST(Nandjob, AJsonThatCannotBeWrittenWholeLeavesNoFileBehind) {
    // A disk that fills up: a file-size limit of a few hundred bytes, its signal ignored, so
    // that every write past it fails as on a full disk. Standard output goes where the limit
    // does not reach, so that the message on standard error is kept whole.
    Dir dir;
    std::string cmd = "cd '" + dir.Path() + "' && sh -c \"trap '' XFSZ; ulimit -f 1; exec '" NANDJOB_PATH
                      "' --json r.json '" + Example("program-failure") + "'\" > /dev/null 2> out.txt";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2) << Read(dir / "out.txt");
    EXPECT_NE(Read(dir / "out.txt").find("--json: cannot write \"r.json\""), std::string::npos) << Read(dir / "out.txt");
    EXPECT_FALSE(Exists(dir / "r.json"));
    Outcome ls{0, ""};
    FILE* p = ::popen(("ls '" + dir.Path() + "'").c_str(), "r");
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) ls.out += buf;
    if (p != nullptr) ::pclose(p);
    EXPECT_EQ(ls.out, "out.txt\n");  // no temporary file either
}

// --- the same job gives the same JSON on every run

TEST(Nandjob, TheSameJobGivesTheSameJsonOnEveryRun) {
    Dir dir;
    // Faults, bad blocks on two sockets, a host that answers in turn: much to come out differently.
    Write(dir / "job.toml", std::string(kScheme) +
                                "\"BB: max allowed\" = 20\n[image]\npattern = \"random\"\nblocks = 4\n[job]\n"
                                "operations = [\"power up\", \"erase\", \"program\", \"verify\", \"read\", "
                                "\"power down\"]\nblocks = [0, 11]\nanswers = [\"go on\"]\n"
                                "[socket.2]\nbad_blocks = [1, { block = 5, offset = 3, pages = [0] }]\n"
                                "faults = [{ kind = \"bit-flip\", block = 2, page = 3, bits = 2 }]\n"
                                "[socket.4]\nfaults = [{ kind = \"program-fail\", block = 1, page = 9 }]\n");
    std::string first;
    for (int i = 0; i < 3; ++i) {
        std::string out = dir / ("r" + std::to_string(i) + ".json");
        Outcome r = Nandjob("--json '" + out + "' '" + dir / "job.toml" + "'");
        ASSERT_EQ(r.rc, 1) << r.out;
        if (i == 0)
            first = Read(out);
        else
            EXPECT_EQ(Read(out), first) << "run " << i;
    }
    EXPECT_NE(first.find("\"socket\": 4"), std::string::npos);
}

// --- --dump writes the blocks the job covers, not whole devices

TEST(Nandjob, DumpWritesTheJobsBlocksFromTheFirstAtOffsetZero) {
    Dir dir;
    Outcome r = Nandjob("--dump '" + dir.Path() + "' '" + Example("program-failure") + "'");
    ASSERT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find("dump: blocks 0-15 of each socket"), std::string::npos) << r.out;
    for (int s = 1; s <= 4; ++s) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / ("socket" + std::to_string(s) + ".bin")).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 16 * 64 * 2112);
    }
}

}  // namespace
