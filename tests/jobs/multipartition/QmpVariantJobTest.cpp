// Whole jobs of the copies of the 16-partition body: each socket with its own random bad
// blocks (partition edges, reserves, runs, the blocks between partitions), the partitions
// against the layout their rule gives, a read-back job, and a partition that runs out of
// blocks on one socket while the others finish.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

// The image ends with the last partition's End, block 25. The jobs run on to block 29, so blocks
// 26-29 are checked without having any image data.
constexpr uint32_t kImageBlocks = 26;
constexpr uint32_t kSpan = 30;
// Data 1-6 with reserve 7-9; data 12-18 with reserve 19-21; data 22-24 with reserve 25.
// Blocks 0, 10 and 11 belong to no partition.
const std::vector<Part> kParts = {{1, 9, 6}, {12, 21, 7}, {22, 25, 3}};

// One scheme under test: the settings it reads, the marks it needs to see and the behaviour
// expected of it. The tests take their differences from these fields, so a further scheme of this
// kind needs only a row in kVariants.
struct Variant {
    const char* name;
    unsigned long id;
    const char* labels;            // the settings' family
    // Offsets from byte 2048 of the page: 5 stands for byte 2053. Empty means that the simulated
    // factory marks are left as they are.
    std::vector<uint32_t> marks;   // spare bytes a factory-bad block must carry for the list
    const char* partMsg;           // a full partition 0 on DUT index 1 (socket 3)
    // True where the job itself programs the factory bad blocks, which turns the usual check for
    // no writes into a check for exact writes.
    bool fillsBadBlocks;
};

const Variant kVariants[] = {
    {"Harman", 190, "QMP", {}, "Not enough blocks in partition 1 on DUT3 \n", false},
    {"SkipMpfOmap", 217, "QMP", {}, "Not enough blocks in partition 1 on SKT 3 \n", false},
    {"Marvell", 105, "QMP", {0, 5}, "Not enough blocks in partition 1 on DUT3 \n", false},
    {"Infinion", 136, "IMP", {0, 52, 53}, "Not enough blocks in partition 1 on DUT3 \n", false},
    {"Mlc", 153, "QMP", {}, "Not enough blocks in partition 1 on DUT3 \n", false},
    {"MixedEcc", 259, "QMP", {}, "Not enough blocks in partition 1 on SKT 3 \n", false},
    {"BrcmEcc", 231, "QMP", {}, "Not enough blocks in partition 1 on SKT 3 \n", false},
    {"XLoader", 114, "QMP", {}, "Not enough blocks in partition 1 on DUT3 \n", false},
    {"Nfc", 129, "QMP", {0, 53}, "Not enough blocks in partition 1 on DUT3 \n", true},
};

// Writes all 16 slots under the variant's own prefix, for example "IMP Partition 1 Start", with
// the unused ones set to 0xFFFFFFFF and Length 0.
void AddPartitions(host::JobSpec& j, const Variant& v) {
    for (int p = 0; p < 16; ++p) {
        const std::string n = std::string(v.labels) + " Partition " + std::to_string(p + 1);
        const bool used = p < static_cast<int>(kParts.size());
        j.values[n + " Start"] = used ? kParts[p].start : 0xFFFFFFFFul;
        j.values[n + " End"] = used ? kParts[p].end : 0xFFFFFFFFul;
        j.values[n + " Length"] = used ? kParts[p].length : 0;
    }
}

// Draws at most as many bad blocks per partition as it has spares (3, 3 and 1), so each socket can
// still hold its data. Repeated draws merge in the set, and block 0 is never drawn.
std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    for (const Part& p : kParts) {
        const uint32_t reserve = p.end - p.start + 1 - p.length;
        const uint32_t edges[] = {p.start, p.end, p.start + p.length - 1, p.start + p.length};
        for (uint32_t k = rng() % (reserve + 1); k > 0; --k)
            bad.insert(rng() % 2 == 0 ? edges[rng() % 4] : p.start + rng() % (p.end - p.start + 1));
    }
    // Blocks 10 and 11 lie between partitions and 26-29 after the last one, so being bad there
    // must not shift any data.
    if (rng() % 2 == 0) bad.insert(10 + rng() % 2);
    if (rng() % 3 == 0) bad.insert(26 + rng() % 4);
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

// The maps depend on the seed alone, so all variants meet the same bad blocks for a given seed.
host::JobSpec VariantJob(const Variant& v, uint32_t seed) {
    host::JobSpec j = BaseJob(v.id, kImageBlocks, kStandard);
    AddPartitions(j, v);
    j.lastBlock = kSpan - 1;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) s.badBlocks = RandomBad(rng);
    return j;
}

// A device whose factory marks also cover the positions the scheme's list tests: the list
// takes a block for bad only when every listed position fails.
void MarkAsTheListExpects(host::JobRunner& run, const host::JobSpec& j, const Variant& v) {
    for (int socket = 1; socket <= 4; ++socket)
        for (uint32_t b : BadSet(j, socket))
            for (uint32_t p : {0u, 1u}) {
                // The page is read first and put back whole, so marks already in it survive. For a
                // variant with no marks it goes back unchanged.
                board::NandPage page = run.Device(socket).PageGet(b, p);
                for (uint32_t m : v.marks) page[2048 + m] = 0x00;
                run.Device(socket).PageSet(b, p, page);
            }
}

void ExpectBadBlocksKept(host::JobRunner& run, const host::JobSpec& j, const Variant& v, int socket) {
    const board::NandCounters& c = run.Device(socket).Counters();
    if (!v.fillsBadBlocks) {
        ExpectNoBadBlockWrites(run, socket);
        return;
    }
    // The scheme has the engine overwrite pages 0 and 1 of each factory bad block with zeros.
    const std::set<uint32_t> bad = BadSet(j, socket);
    // Two programs per bad block, one for each page: three bad blocks make six. Bad blocks outside
    // the partitions count too.
    EXPECT_EQ(c.badBlockPrograms, 2 * bad.size()) << "socket " << socket;
    EXPECT_EQ(c.badBlockErases, 0u) << "socket " << socket;
    for (uint32_t b : bad)
        for (uint32_t p : {0u, 1u}) {
            const board::NandPage page = run.Device(socket).PageGet(b, p);
            EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t x) { return x == 0; }))
                << "socket " << socket << " bad block " << b << " page " << p;
        }
}

class VariantJobs : public ::testing::TestWithParam<std::tuple<Variant, uint32_t>> {};

TEST_P(VariantJobs, EachSocketsPartitionsSkipItsOwnBadBlocksAndReadGivesThemBack) {
    const Variant& v = std::get<0>(GetParam());
    host::JobSpec j = VariantJob(v, std::get<1>(GetParam()));
    std::vector<uint8_t> devices[4];
    {
        // This runner lives only inside the block; the exported bytes are all that the read-back
        // job gets from its devices.
        host::JobRunner run(j);
        MarkAsTheListExpects(run, j, v);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        // The ID check reports success as 1, the other operations as 0.
        for (const host::OpResult& o : r.ops)
            EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            std::vector<int64_t> layout = PartitionLayout(kSpan, kParts, BadSet(j, socket));
            if (v.fillsBadBlocks)  // checked page by page below
                for (auto& l : layout)
                    if (l == kFactoryBad) l = kErased - 1;
            // Blocks are compared one at a time, with b as the base, so that single blocks can be
            // left out.
            for (uint32_t b = 0; b < kSpan; ++b)
                if (layout[b] != kErased - 1)
                    ExpectLayout(run, socket, j.image, std::vector<int64_t>{layout[b]}, b);
            ExpectBadBlocksKept(run, j, v, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
    }
    // Read back from socket 4 (the gang's first socket in DUT order), into a cleared buffer.
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    // With the buffer zeroed, image data found in it after the job can only have come from the
    // devices.
    std::fill(rj.image.begin(), rj.image.end(), 0);
    host::JobRunner reader(rj);
    for (int socket = 1; socket <= 4; ++socket) reader.Device(socket).Import(devices[socket - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    EXPECT_EQ(OpOf(rr, JobOp::Read)->result, 0);
    // Used only to name the physical block in the failure message; the comparison itself goes by
    // logical block.
    const std::vector<uint32_t> map = PartitionMap(kParts, BadSet(j, 4), kImageBlocks);
    // Only the partitions' data blocks are compared, as the image's other blocks are never stored
    // on the device.
    for (const Part& p : kParts)
        for (uint32_t l = p.start; l < p.start + p.length; ++l)
            for (uint32_t pg = 0; pg < kPages; ++pg) {
                const std::size_t at = (static_cast<std::size_t>(l) * kPages + pg) * kPageBytes;
                ASSERT_TRUE(std::equal(&j.image[at], &j.image[at] + kPageBytes, &reader.Host().Image()[at]))
                    << "logical block " << l << " page " << pg << " (socket 4 block " << map[l] << ")";
            }
}

std::string VariantName(const ::testing::TestParamInfo<std::tuple<Variant, uint32_t>>& i) {
    return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param));
}

// Nine variants with two seeds each give 18 cases.
INSTANTIATE_TEST_SUITE_P(Jobs, VariantJobs,
                         ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::Values(3u, 4242u)), VariantName);

class VariantFullPartition : public ::testing::TestWithParam<Variant> {};

TEST_P(VariantFullPartition, FailsThatSocketOnlyWithTheSchemesMessage) {
    const Variant& v = GetParam();
    // The seed has no effect here, because all four sockets get fixed lists below.
    host::JobSpec j = VariantJob(v, 5);
    j.board.sockets[0].badBlocks = {3};
    j.board.sockets[1].badBlocks = {};
    // Of blocks 12-21 only 12 and 17-21 remain good, six blocks for seven blocks of data.
    j.board.sockets[2].badBlocks = {13, 14, 15, 16};  // partition 1 (0-based) holds 3 spare blocks
    // Still fits: 21 is a reserve block that is not needed, and bad block 22 moves data 22-24 to
    // 23-25, using the last partition's only spare.
    j.board.sockets[3].badBlocks = {21, 22};
    host::JobRunner run(j);
    MarkAsTheListExpects(run, j, v);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, v.partMsg));
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        EXPECT_EQ(r.sockets[socket - 1].passed, socket != 3) << r.sockets[socket - 1].failedOp;
        if (socket == 3) {
            // The failure is booked under READ, and the socket's contents are not checked any
            // further.
            EXPECT_EQ(r.sockets[2].devOp, AlgorithmTypes::READ);
            continue;
        }
        if (!v.fillsBadBlocks) ExpectLayout(run, socket, j.image, PartitionLayout(kSpan, kParts, BadSet(j, socket)));
        ExpectBadBlocksKept(run, j, v, socket);
    }
}

// The name goes into the test name as it is, so names in kVariants must be unique and hold only
// letters, digits or underscores.
std::string Plain(const ::testing::TestParamInfo<Variant>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Jobs, VariantFullPartition, ::testing::ValuesIn(kVariants), Plain);

}  // namespace
