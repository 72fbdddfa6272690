/*
 * Checks how a load module's configuration block is parsed or refused, and how loading and
 * unloading runs a module's start-up and teardown steps. Block builds a valid binary block from
 * text lines; the tests parse it, spoil bytes of it, or wrap it in an LmImage and load it. The
 * static LmStaticInit objects append to gSteps when the loader runs them, which lets a test read
 * the order back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "os/LoadModule.h"
#include "os/OsSim.h"
#include "os/lm_init.h"

namespace {

// Writes big-endian words: magic at 0, text area size at 4, used size at 8, then the title at 36
// and the text at 68. The zero fill ends the title and pads the unused text area. The lines have
// to fit behind offset 68.
std::vector<unsigned char> Block(const std::vector<std::string>& lines) {
    std::vector<unsigned char> b(os::kLmConfigBytes, 0);
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    put(0, os::kLmConfigMagic);
    put(4, 0x1000);
    put(8, static_cast<uint32_t>(text.size()));
    std::memcpy(&b[36], "OSE load module", 15);
    std::memcpy(&b[68], text.data(), text.size());
    return b;
}

// With line feeds the text is 25 + 26 + 30 + 24 = 105 bytes, and the offsets spoiled below depend
// on these lengths.
const std::vector<std::string> kGood = {"OSE_LM_IDENTITY=12345678", "OSE_LM_MAIN_NAME=12345678",
                                        "OSE_LM_MAIN_STACK_SIZE=0x1000", "OSE_LM_MAIN_PRIORITY=20"};

TEST(ConfigBlock, GoodBlockGivesItsLinesInOrder) {
    auto b = Block(kGood);
    os::LmConfig c = os::LmConfigParse(b.data(), b.size());
    EXPECT_EQ(c.title, "OSE load module");
    EXPECT_EQ(c.textSize, 0x1000u);
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_EQ(c.lines[0].first, "OSE_LM_IDENTITY");
    EXPECT_EQ(c.lines[3].second, "20");
    EXPECT_EQ(*c.Find("OSE_LM_MAIN_NAME"), "12345678");
}

TEST(ConfigBlock, CorruptedBlocksAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<unsigned char>&);
        const char* message;
    };
    // The used size 105 is 0x69, so setting byte 8 makes it 0x01000069, far above the 0x1000 area.
    // Offset 104 is the last line feed and 15 the first equals sign; 4000 is past the used text
    // but inside the area. Filling all 32 title bytes leaves no terminator.
    const Case cases[] = {
        {"magic", [](std::vector<unsigned char>& b) { b[3] ^= 1; }, "bad configuration magic 0x2BAD4ADB"},
        {"text size", [](std::vector<unsigned char>& b) { b[6] = 0x20; }, "bad text area size"},
        {"used beyond area", [](std::vector<unsigned char>& b) { b[8] = 0x01; }, "bad text area size"},
        {"no line feed", [](std::vector<unsigned char>& b) { b[68 + 104] = 'X'; }, "line 4 has no line feed"},
        {"no equals sign", [](std::vector<unsigned char>& b) { b[68 + 15] = '_'; }, "line 1 is not KEY=VALUE"},
        {"garbage after lines", [](std::vector<unsigned char>& b) { b[68 + 4000] = 1; }, "not zero-filled"},
        {"title unterminated", [](std::vector<unsigned char>& b) { std::memset(&b[36], 'T', 32); }, "title"},
    };
    for (const Case& c : cases) {
        auto b = Block(kGood);
        c.spoil(b);
        try {
            os::LmConfigParse(b.data(), b.size());
            ADD_FAILURE() << c.what << " accepted";
        } catch (const os::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    auto b = Block(kGood);
    // The text runs from 68 to 173, so 100 bytes cut it short.
    EXPECT_THROW(os::LmConfigParse(b.data(), 100), os::LoadError);
}

// Start-up steps of a pretend module, registered as a module's files register theirs.
std::vector<std::string> gSteps;
// Registered as b, a, platform but expected to run as platform, a, b: the stage decides first,
// then the name.
os::LmStaticInit gB(os::LM_STAGE_REGISTER, "b_scheme", [] { gSteps.push_back("b"); }, [] { gSteps.push_back("~b"); });
os::LmStaticInit gA(os::LM_STAGE_REGISTER, "a_scheme", [] { gSteps.push_back("a"); });
os::LmStaticInit gP(os::LM_STAGE_PLATFORM, "z_platform", [] { gSteps.push_back("platform"); },
                    [] { gSteps.push_back("~platform"); });

std::atomic<int> gWorkRuns{0};
// The selection {0} takes any signal. The loop has no exit, so the process lasts until the module
// is unloaded.
void Work() {
    ++gWorkRuns;
    const os::SIGSELECT any[] = {0};
    for (;;) {
        os::SIGNAL* s = os::receive(any);
        os::free_buf(&s);
    }
}

TEST(Loader, EachLoadRunsTheStartUpInOrderAndUnloadTearsItDown) {
    auto b = Block(kGood);
    os::LmImage img{b.data(), b.size(), Work, "work", 4000, 13};
    for (int round = 0; round < 2; ++round) {
        gSteps.clear();
        os::LoadedModule lm = os::LoadModule(img);
        EXPECT_EQ(gSteps, (std::vector<std::string>{"platform", "a", "b"}));
        os::ProcessInfo info{};
        ASSERT_TRUE(os::ProcessInfoGet(lm.mainPid, &info));
        // The main process gets its settings from the block's lines, the working process from the
        // LmImage.
        EXPECT_EQ(info.name, "12345678");
        EXPECT_EQ(info.stackSize, 0x1000u);
        EXPECT_EQ(info.priority, 20);
        ASSERT_TRUE(os::ProcessInfoGet(lm.workPid, &info));
        EXPECT_EQ(info.name, "work");
        EXPECT_EQ(info.stackSize, 4000u);
        EXPECT_EQ(info.priority, 13);
        EXPECT_THROW(os::LoadModule(img), os::LoadError);  // one at a time
        // The working process is started, and runs on its own thread in its own time.
        for (int spin = 0; spin < 5000 && gWorkRuns.load() < round + 1; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Without the wait above, unloading could end the process before Work had counted its run,
        // and the final total would fall short of 2.
        os::UnloadModule(lm);
        EXPECT_EQ(gSteps.back(), "~platform");
        EXPECT_EQ(os::FindProcess("12345678"), 0u);
    }
    EXPECT_EQ(gWorkRuns.load(), 2);
    EXPECT_EQ(os::LiveSignalCount(), 0);
}

TEST(Loader, MissingMainSettingsAreRefused) {
    auto b = Block({"OSE_LM_MAIN_NAME=1", "OSE_LM_MAIN_STACK_SIZE=big", "OSE_LM_MAIN_PRIORITY=20"});
    os::LmImage img{b.data(), b.size(), Work, "work", 4000, 13};
    EXPECT_THROW(os::LoadModule(img), os::LoadError);
    b = Block({"OSE_LM_MAIN_STACK_SIZE=1", "OSE_LM_MAIN_PRIORITY=20"});
    // Assigning b can replace its buffer, so the pointer in img is set again. The size still
    // holds, as every Block result has kLmConfigBytes bytes.
    img.config_p = b.data();
    EXPECT_THROW(os::LoadModule(img), os::LoadError);
}

}  // namespace
