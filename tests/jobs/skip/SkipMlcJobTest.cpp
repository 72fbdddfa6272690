// Whole jobs with the MLC skip schemes: the image by plain skipping around each socket's
// bad blocks, the pages the rule leaves out erased and never programmed (the device's
// program count shows it), and a read job that gives back what the devices hold.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kImage = 6;
constexpr uint32_t kSpan = 28;

struct Rule {
    const char* name;
    unsigned long id;
    std::set<uint32_t> blockZeroPages;  // left out of logical block 0
    bool blank;                         // left out wherever the image page is all 0xFF
};
const Rule kMlc{"MLC", 98, {2, 3, 4, 5}, false};
const Rule kMlc2{"MLC2", 138, {4, 5, 6, 7, 8, 9}, false};
const Rule kMlc3{"MLC3", 139, {}, true};

// The image with some blank pages: in block 0, in the middle, and the last page.
std::vector<uint8_t> ImageWithBlankPages() {
    std::vector<uint8_t> img = tools::PatternImage("random", kImage, 7);
    for (uint32_t page : {0u, 3u, 70u, 130u, kImage * kPages - 1})
        std::fill(img.begin() + page * kPageBytes, img.begin() + (page + 1) * kPageBytes, 0xFF);
    // Blank but for one spare byte: programmed.
    std::fill(img.begin() + 200 * kPageBytes, img.begin() + 201 * kPageBytes, 0xFF);
    img[201 * kPageBytes - 3] = 0x7F;
    return img;
}

bool Blank(const std::vector<uint8_t>& img, uint32_t page) {
    return std::all_of(img.begin() + page * kPageBytes, img.begin() + (page + 1) * kPageBytes,
                       [](uint8_t v) { return v == 0xFF; });
}

bool LeftOut(const Rule& r, const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    if (r.blank) return Blank(img, block * kPages + page);
    return block == 0 && r.blockZeroPages.count(page) != 0;
}

class MlcJob : public ::testing::TestWithParam<std::tuple<Rule, int, Fpga>> {};

TEST_P(MlcJob, LeftOutPagesStayErasedAndReadBackAsTheDeviceHoldsThem) {
    const Rule& rule = std::get<0>(GetParam());
    const int seed = std::get<1>(GetParam());
    host::JobSpec j = BaseJob(rule.id, kImage, std::get<2>(GetParam()));
    j.image = ImageWithBlankPages();
    std::mt19937 rng(static_cast<uint32_t>(seed));
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 16, 5, seed == 2 && s == 4);
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int s = 1; s <= 4; ++s) {
            const std::set<uint32_t> bad = BadSet(j, s);
            if (bad.count(0) != 0) {
                EXPECT_FALSE(r.sockets[s - 1].passed);
                EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt" + std::to_string(s)));
                continue;
            }
            EXPECT_TRUE(r.sockets[s - 1].passed) << s << " " << r.sockets[s - 1].failedOp;
            Expected want;
            uint64_t programs = 0;
            for (uint32_t k = 0; k < kImage; ++k) {
                std::vector<int64_t> pages = ImageBlock(k);
                for (uint32_t p = 0; p < kPages; ++p)
                    if (LeftOut(rule, j.image, k, p)) pages[p] = kPageErased;
                    else ++programs;
                want[Good(bad, k)] = pages;
            }
            ExpectDevice(run, j, s, kSpan, want);
            EXPECT_EQ(run.Device(s).Counters().programs, programs) << "socket " << s;
            devices[s - 1] = run.Device(s).Export(0, kSpan);
        }
    }
    // A read job of the programmed devices: the gang's data comes from socket 4's device.
    if (BadSet(j, 4).count(0) != 0) return;
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    std::fill(rj.image.begin(), rj.image.end(), 0);
    host::JobRunner reader(rj);
    for (int s = 1; s <= 4; ++s)
        if (!devices[s - 1].empty()) reader.Device(s).Import(devices[s - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    const std::vector<uint8_t>& got = reader.Host().Image();
    for (uint32_t page = 0; page < kImage * kPages; ++page) {
        const bool erased = LeftOut(rule, j.image, page / kPages, page % kPages);
        const uint8_t* g = &got[page * kPageBytes];
        const bool ok = erased ? std::all_of(g, g + kPageBytes, [](uint8_t v) { return v == 0xFF; })
                               : std::equal(g, g + kPageBytes, &j.image[page * kPageBytes]);
        ASSERT_TRUE(ok) << "read of page " << page;
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Rule, int, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param)) + "_" +
           std::get<2>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, MlcJob,
                         ::testing::Combine(::testing::Values(kMlc, kMlc2, kMlc3), ::testing::Values(1, 2),
                                            ::testing::Values(kStandard)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Paths, MlcJob,
                         ::testing::Combine(::testing::Values(kMlc2, kMlc3), ::testing::Values(3),
                                            ::testing::Values(kAccelerated, kTurboLane)),
                         Name);

}  // namespace
