/*
 * Checks how the text of a TOML job becomes a host::JobSpec, and which message comes back when it
 * cannot. Job texts go straight to tools::ParseJob as strings, with a file name that appears in
 * error messages and locates image files. Good jobs are compared field by field; bad ones sit in
 * tables of text and expected message, and must throw JobFileError. The tests share no state, and
 * one of them writes real files, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/nandjob/JobFile.h"

namespace {

TEST(JobFile, AGoodJobGivesItsSettingsImageOperationsAndBoard) {
    const std::string text = R"(
[settings]
"Bad block handling type" = 1
"Name" = "abc"
"Spare area" = true
[image]
pattern = "counter"
blocks = 2
[job]
operations = ["power up", "program", "verify", "power down"]
stop_on_failure = true
[board]
variant = "type2"
fpga_version = 0xF112
fpga_revision = 2
sockets = [1, 3]
[socket.3]
bad_blocks = [5, 100]
faults = [{ kind = "program-fail", block = 7, page = 1, after = 2 }]
)";
    host::JobSpec j = tools::ParseJob(text, "job.toml");
    // Numbers and booleans land in the same map, so the true given for "Spare area" reads back as
    // 1; texts such as "Name" go to a separate map.
    EXPECT_EQ(j.values.at("Bad block handling type"), 1u);
    EXPECT_EQ(j.values.at("Spare area"), 1u);
    EXPECT_EQ(j.strings.at("Name"), "abc");
    // 2 blocks of 64 pages of 2112 bytes make 270336 bytes. The check is fatal because the next
    // lines index into the image.
    ASSERT_EQ(j.image.size(), 2u * 64 * 2112);
    // Index 2117 must hold 12: page 1 adds 7 to the counter and byte 5 adds 5, so a wrong page
    // stride or a counter that ignores the page would show.
    EXPECT_EQ(j.image[2112 + 5], static_cast<uint8_t>(7 + 5));  // page 1, byte 5
    EXPECT_EQ(j.image[2048], 0xFF);                              // spare bytes stay erased
    EXPECT_EQ(j.ops, (std::vector<host::JobOp>{host::JobOp::PowerUp, host::JobOp::Program, host::JobOp::Verify,
                                               host::JobOp::PowerDown}));
    EXPECT_TRUE(j.stopOnFailure);
    EXPECT_EQ(j.board.variant, board::BoardVariant::Type2);
    EXPECT_EQ(j.board.fpgaVersion, 0xF112);
    EXPECT_EQ(j.board.fpgaRevision, 2);
    // The job numbers sockets from 1 and the array from 0: [1, 3] populates indices 0 and 2, and
    // [socket.3] fills index 2.
    EXPECT_TRUE(j.board.sockets[0].populated);
    EXPECT_FALSE(j.board.sockets[1].populated);
    EXPECT_EQ(j.board.sockets[2].badBlocks, (std::vector<uint32_t>{5, 100}));
    ASSERT_EQ(j.board.sockets[2].faults.size(), 1u);
    EXPECT_EQ(j.board.sockets[2].faults[0].kind, "program-fail");
    EXPECT_EQ(j.board.sockets[2].faults[0].after, 2u);
}

TEST(JobFile, BadJobsNameTheFileTheLineAndTheKey) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Messages carry the line of the offending key, or of the table header for a bad socket
    // number; a missing table has no line to give. The upper bound can depend on another key:
    // at_block = 4095 leaves 4096 - 4095 = 1 block, so blocks = 2 is refused with the range 1..1.
    const Case cases[] = {
        {"[job]\noperations = [\"power up\", \"progrm\"]\n", "j.toml:2: job.operations: unknown operation \"progrm\""},
        {"[job]\noperations = [\"power up\"]\n[board]\nvarient = \"x\"\n", "j.toml:4: board.varient: unknown key"},
        {"[job]\noperations = [\"power up\"]\n[board]\nvariant = \"x\"\n", "j.toml:4: board.variant: unknown variant"},
        {"[job]\noperations = [\"program\"]\n", "j.toml: image: missing"},
        {"[settings]\nx = 1\n", "j.toml: job: missing"},
        {"[job]\noperations = []\n", "job.operations: no operations"},
        {"[job]\noperations = [\"power up\"]\n[socket.5]\nbad_blocks = [1]\n", "j.toml:3: socket.5: sockets are 1 to 4"},
        {"[job]\noperations = [\"power up\"]\n[socket.1]\nbad_blocks = [4096]\n",
         "j.toml:4: socket.1.bad_blocks: out of range 0..4095"},
        {"[job]\noperations = [\"power up\"]\n[socket.1]\nfaults = [{kind = \"melt\"}]\n", "unknown fault \"melt\""},
        {"[job]\noperations = [\"power up\", \"verify\"]\n[image]\npattern = \"stripes\"\nblocks = 1\n",
         "j.toml:4: image.pattern: unknown pattern"},
        {"[job]\noperations = [\"verify\"]\n[image]\nfile = \"nope.bin\"\n", "j.toml:4: image.file: cannot read"},
        {"[job]\noperations = [\"verify\"]\n[image]\nfile = \"a\"\npattern = \"ff\"\n", "give either file or pattern"},
        {"[settings]\n\"BB: max allowed\" = -1\n[job]\noperations = [\"power up\"]\n",
         "j.toml:2: settings.\"BB: max allowed\": out of range"},
        {"[job\n", "j.toml:1: "},
        {"[job]\noperations = [\"power up\", \"verify\"]\n[image]\npattern = \"ff\"\nblocks = 2\nat_block = 4095\n",
         "j.toml:5: image.blocks: out of range 1..1"},
        {"[job]\noperations = [\"power up\", \"verify\"]\n[image]\npattern = \"ff\"\nblocks = 1\nat_block = 4096\n",
         "j.toml:6: image.at_block: out of range 0..4095"},
    };
    for (const Case& c : cases) {
        try {
            tools::ParseJob(c.text, "j.toml");
            // Non-fatal, so one wrongly accepted job does not hide the results of the remaining
            // rows.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const tools::JobFileError& e) {
            // The expected text may stand anywhere in the message, which lets a row leave out the
            // file and line prefix or the tail.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(JobFile, AnImageMayStartAtADeviceBlock) {
    // 4064 + 32 = 4096, so the image ends exactly on the last device block, the largest count this
    // start allows.
    host::JobSpec j = tools::ParseJob(
        "[job]\noperations = [\"power up\", \"verify\"]\n[image]\npattern = \"ff\"\nblocks = 32\nat_block = 4064\n",
        "j.toml");
    EXPECT_EQ(j.imageAtBlock, 4064u);
    EXPECT_EQ(j.imageFirstBlock, 4064u);  // the operations begin where the data does
    // The image holds just its own 32 blocks; nothing is padded in for the 4064 blocks before it.
    EXPECT_EQ(j.image.size(), 32u * 64 * 2112);
}

TEST(JobFile, ImageFileIsReadBesideTheJobAndMustBeWholePages) {
    // A folder of the test's own: runs side by side must not share files.
    std::string tmpl = ::testing::TempDir() + "/jobfile_test.XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's own buffer, and the
    // path is valid only after this call.
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    const std::string dir = tmpl;
    {
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before ParseJob reads them.
        std::ofstream(dir + "/good.bin", std::ios::binary) << std::string(2112 * 2, '\x5A');
        std::ofstream(dir + "/short.bin", std::ios::binary) << std::string(2111, '\x5A');
    }
    // Ends inside an open quote; each use appends the file name and the closing quote.
    const std::string job = "[job]\noperations = [\"power up\", \"verify\"]\n[image]\nfile = \"";
    // No j.toml is ever written: its path just tells ParseJob which folder the relative image name
    // belongs to.
    host::JobSpec j = tools::ParseJob(job + "good.bin\"\n", dir + "/j.toml");
    // Two pages are far less than a block, so whole pages are enough; 2111 bytes, one short of a
    // page, must throw.
    EXPECT_EQ(j.image.size(), 2u * 2112);
    EXPECT_THROW(tools::ParseJob(job + "short.bin\"\n", dir + "/j.toml"), tools::JobFileError);
    EXPECT_THROW(tools::LoadJobFile(dir + "/missing.toml"), tools::JobFileError);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(JobFile, AJobSaysTheImageWindowBlockListsAnswersAndMarksElsewhere) {
    const std::string text = R"(
[image]
pattern = "ff"
blocks = 4
first_block = 1
operation_blocks = 2
[job]
operations = ["power up", "program"]
program_blocks = [[0, 3], 7, [5, 5], 2]
erase_blocks = []
answers = ["go on", "stop"]
[socket.1]
bad_blocks = [9, { block = 12, offset = 5, pages = [0, 63] }, { block = 13 }]
)";
    host::JobSpec j = tools::ParseJob(text, "j.toml");
    EXPECT_EQ(j.imageFirstBlock, 1u);
    EXPECT_EQ(j.imageOperationBlocks, 2);
    EXPECT_TRUE(j.hasProgramList);
    // Runs include both ends, so [0, 3] gives 0 to 3 and [5, 5] gives 5. The result is sorted, and
    // block 2, named twice, appears once.
    EXPECT_EQ(j.programList, (std::vector<uint32_t>{0, 1, 2, 3, 5, 7}));
    // An empty list still counts as given, so the flag is what separates "erase no blocks" from a
    // job without the key.
    EXPECT_TRUE(j.hasEraseList);
    EXPECT_TRUE(j.eraseList.empty());
    EXPECT_EQ(j.answers, (std::vector<bool>{true, false}));
    const host::SocketSpec& s = j.board.sockets[0];
    // Plain numbers and tables in bad_blocks part ways: 9 goes here, while the two tables become
    // badMarks.
    EXPECT_EQ(s.badBlocks, (std::vector<uint32_t>{9}));
    ASSERT_EQ(s.badMarks.size(), 2u);
    EXPECT_EQ(s.badMarks[0].block, 12u);
    EXPECT_EQ(s.badMarks[0].offset, 5u);
    EXPECT_EQ(s.badMarks[0].pages, (std::vector<uint32_t>{0, 63}));
    // Block 13 names neither offset nor pages, so it gets the defaults: spare byte 0, on the first
    // two and last two of the block's 64 pages.
    EXPECT_EQ(s.badMarks[1].offset, 0u);
    EXPECT_EQ(s.badMarks[1].pages, (std::vector<uint32_t>{0, 1, 62, 63}));

    // A valid start for every row below, so that the error comes from what the row appends.
    const std::string ops = "[job]\noperations = [\"power up\"]\n";
    // In a run the first block becomes the lower limit for the last, hence 3..4095 for [3, 1]. A
    // mark's offset counts within the 2112 - 2048 = 64 spare bytes, so 64 is already one too far.
    const struct {
        std::string text;
        const char* message;
    } bad[] = {
        {ops + "program_blocks = [[3, 1]]\n", "job.program_blocks: out of range 3..4095"},
        {ops + "erase_blocks = [[1, 2, 3]]\n", "job.erase_blocks: a run of blocks is [first, last]"},
        {ops + "answers = [\"maybe\"]\n", "job.answers: must be \"go on\" or \"stop\""},
        {ops + "[socket.2]\nbad_blocks = [{ offset = 1 }]\n", "socket.2.bad_blocks.block: missing"},
        {ops + "[socket.2]\nbad_blocks = [{ block = 1, offset = 64 }]\n", "socket.2.bad_blocks.offset: out of range 0..63"},
        {ops + "[socket.2]\nbad_blocks = [{ block = 1, pages = [] }]\n", "a mark needs at least one page"},
        {ops + "[socket.2]\nbad_blocks = [{ block = 1, page = 2 }]\n", "socket.2.bad_blocks.page: unknown key"},
        {ops + "[image]\npattern = \"ff\"\nblocks = 1\noperation_blocks = 4097\n", "image.operation_blocks: out of range"},
    };
    for (const auto& c : bad) {
        try {
            tools::ParseJob(c.text, "j.toml");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const tools::JobFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
