/*
 * Checks the constant blocks built into the load module and the one-page pseudo image that a
 * scheme fills with data. The configuration block is read back through the loader's own parser,
 * and the algorithm header is taken apart line by line. The pseudo page tests follow a buffer from
 * allocation, through its guard bytes, to release. They also count live host allocations, because
 * the buffer has to go back even when release raises an error.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "board/Board.h"
#include "frame/ImagePageInfo.h"
#include "frame/LmImage.h"
#include "host/RefHost.h"
#include "os/LoadModule.h"
#include "os/OsSim.h"
#include "platform/LM_Phapi.h"

namespace {

// Keeps empty pieces: "a\n" gives "a" and "", and an empty string gives one empty piece. A count
// of five lines therefore also proves that no newline ends the text.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> v;
    std::size_t a = 0;
    for (std::size_t b; (b = s.find('\n', a)) != std::string::npos; a = b + 1) v.push_back(s.substr(a, b - a));
    v.push_back(s.substr(a));
    return v;
}

TEST(ImageBlocks, ConfigurationBlockIsTheLoadersLayout) {
    os::LmConfig c = os::LmConfigParse(lm_configuration.data(), lm_configuration.size());
    EXPECT_EQ(c.textUsed, 270u);
    EXPECT_EQ(c.title, "OSE load module");
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"OSE_LM_IDENTITY", "7A3E9B5D"},
        {"OSE_LM_STACK_SIZES", "64,128,256,512,0x400,0x800,0x1000,0x2000"},
        {"OSE_LM_SIGNAL_SIZES", "8,16,32,64,128,0x100,0x400,0x1000"},
        {"OSE_LM_POOL_SIZE", "0x8000"},
        {"OSE_LM_SUPERVISOR_MODE", "YES"},
        {"OSE_LM_MAIN_NAME", "7A3E9B5D"},
        {"OSE_LM_MAIN_STACK_SIZE", "0x1000"},
        {"OSE_LM_MAIN_PRIORITY", "20"},
    };
    EXPECT_EQ(c.lines, lines);
}

TEST(ImageBlocks, AlgorithmHeaderHasItsLinesAndADigest) {
    EXPECT_STREQ(reinterpret_cast<const char*>(alg_header.data()), "Corvantis Corporation Algorithm");
    // The name takes bytes 0 to 30, so zeros must pad it from 31 up to the text at 40.
    for (std::size_t i = 31; i < 40; ++i) EXPECT_EQ(alg_header[i], 0);
    std::string text(reinterpret_cast<const char*>(alg_header.data() + 40));
    // The string stopped at the first zero byte, so this shows that nothing is hidden behind it.
    for (std::size_t i = 40 + text.size(); i < alg_header.size(); ++i) ASSERT_EQ(alg_header[i], 0);
    auto lines = Split(text);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "OS=OSE 4.3.1");
    EXPECT_EQ(lines[1].rfind("Compiler=", 0), 0u);
    // The key "Compiler=" is 9 characters long, so a longer line has a value.
    EXPECT_GT(lines[1].size(), 9u);
    // "Builddate=September 30 2012 10:40:01"
    EXPECT_EQ(lines[2].rfind("Builddate=", 0), 0u);
    char month[16] = {};
    int day = 0, year = 0, h = 0, m = 0, s = 0;
    EXPECT_EQ(std::sscanf(lines[2].c_str() + 10, "%15s %d %d %d:%d:%d", month, &day, &year, &h, &m, &s), 6);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(month[0])));
    EXPECT_EQ(lines[3], "Encryption=1");
    ASSERT_EQ(lines[4].rfind("Signature=", 0), 0u);
    std::string sig = lines[4].substr(10);
    // 44 hex digits stand for 22 bytes; lower-case digits are refused below.
    EXPECT_EQ(sig.size(), 44u);
    for (char ch : sig) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << sig;
}

class PseudoPage : public ::testing::Test {
protected:
    // The platform's state is static and outlives a test, so it is reset both before and after
    // each one. Draining the console lets a test compare the exact text it causes.
    void SetUp() override {
        LM_Phapi::LoadInit();
        LM_Phapi::LMRegisterAPI(&m_host);
        os::ConsoleTake();
    }
    void TearDown() override { LM_Phapi::LoadInit(); }
    board::Board m_board;
    host::RefHost m_host{m_board};
};

TEST_F(PseudoPage, DescriptorOfOnePageFilledWithGuardBytes) {
    PseudoImagePage p(&m_host, 2112, 64, 3, 5);
    ImagePageInfo& i = p.Info();
    // 2112 * 197 = 416064, which the console line shows as 65940 in hex.
    const uint32_t off = 2112u * (3 * 64 + 5);
    EXPECT_EQ(os::ConsoleTake(), "blk_idx = #3 page_idx = #5 i = 0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%X", off);
        return std::string(b);
    }() + "\n");
    // The end pointer is inclusive, so 2112 bytes give a difference of 2111.
    EXPECT_EQ(i.end_data_p - i.beg_data_p, 2111);
    EXPECT_EQ(i.offset_lo, off);
    EXPECT_EQ(i.offset_hi, 0u);
    EXPECT_EQ(i.first_block, 3u);
    EXPECT_EQ(i.num_blocks, 1u);
    EXPECT_EQ(i.kind, IMAGE_KIND_PSEUDO);
    EXPECT_EQ(i.ms_position, off);
    EXPECT_EQ(i.DataAt(off, 2112), i.beg_data_p);
    // The whole range must lie inside the page: starting one byte later runs one byte past the
    // end, and starting one byte earlier falls before the beginning.
    EXPECT_EQ(i.DataAt(off + 1, 2112), nullptr);
    EXPECT_EQ(i.DataAt(off - 1, 1), nullptr);
    for (int k = 0; k < 2112; ++k) ASSERT_EQ(i.beg_data_p[k], 0xDE);
    // Overwrites the guard bytes, since releasing an untouched page raises error 552.
    std::memset(i.beg_data_p, 0x11, 2112);
    p.Release();
    EXPECT_EQ(i.beg_data_p, nullptr);
    EXPECT_EQ(m_host.LiveAllocs(), 0u);
}

TEST_F(PseudoPage, UnsuppliedPageIsError552AndTheBufferStillGoesBack) {
    struct Case {
        int writeFrom, writeTo;  // bytes the "scheme" supplied
        bool hasText;
    };
    // The cases leave the whole page, the last 8 bytes and the first 8 bytes as guard. The error
    // carries text in the two cases where the first 8 are intact.
    for (const Case& c : {Case{0, 0, true}, Case{0, 2104, false}, Case{8, 2112, true}}) {
        PseudoImagePage p(&m_host, 2112, 64, 0, 0);
        std::memset(p.Info().beg_data_p + c.writeFrom, 0, static_cast<std::size_t>(c.writeTo - c.writeFrom));
        try {
            p.Release();
            ADD_FAILURE() << "accepted";
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.code, 552u);
            EXPECT_EQ(e.file, "ImagePageInfo");
            EXPECT_EQ(e.hasText, c.hasText);
            if (c.hasText) {
                EXPECT_EQ(e.text, "TL not compatible with this BBM\n");
            }
        }
        EXPECT_EQ(m_host.LiveAllocs(), 0u);
    }
    // Seven guard bytes left at either end are still a supplied page.
    PseudoImagePage p(&m_host, 2112, 64, 0, 0);
    // Clears 2098 bytes, from 7 to 2104, which leaves 7 guard bytes at each end, one short of the
    // 8 that are refused above.
    std::memset(p.Info().beg_data_p + 7, 0, 2112 - 14);
    EXPECT_NO_THROW(p.Release());
}

TEST_F(PseudoPage, NoMemoryIsAnAssertion) {
    // Makes the constructor's allocation fail, so the error comes from construction and there is
    // no page to release.
    m_host.FailAllocAfter(0);
    try {
        PseudoImagePage p(&m_host, 2112, 64, 0, 0);
        FAIL();
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.file, "ImagePageInfo");
        EXPECT_EQ(e.text, "assert failed: impi.beg_data_p != NULL");
    }
}

}  // namespace
