#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/RewindBuffer.h"

namespace {

// A run of snapshots as a running program makes them: mostly the same bytes,
// a few hundred changed between one and the next, now and then a size change.
std::vector<std::vector<uint8_t>> Snapshots(int count, size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> s(size);
    for (auto& b : s)
        b = uint8_t(random());
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 300; ++k)
            s[random() % s.size()] = uint8_t(random());
        if (i % 17 == 16)
            s.resize(s.size() + 5, 0xEE);
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(RewindBuffer, EverySnapshotComesBackAsItWasPushed)
{
    const auto snapshots = Snapshots(60, 70000, 1);
    RewindBuffer buffer(64u << 20);
    for (size_t i = 0; i < snapshots.size(); ++i)
        buffer.Push(25 * i, snapshots[i]);
    ASSERT_EQ(buffer.Count(), snapshots.size());
    for (size_t back = 0; back < snapshots.size(); ++back) {
        std::vector<uint8_t> got;
        uint64_t frame = 0;
        ASSERT_TRUE(buffer.Get(back, got, frame));
        const size_t i = snapshots.size() - 1 - back;
        EXPECT_EQ(frame, 25 * i);
        EXPECT_TRUE(got == snapshots[i]) << "snapshot " << i;
        uint64_t at = 0;
        EXPECT_TRUE(buffer.FrameAt(back, at) && at == frame);
    }
    std::vector<uint8_t> none;
    uint64_t frame = 0;
    EXPECT_FALSE(buffer.Get(snapshots.size(), none, frame));
    EXPECT_FALSE(buffer.FrameAt(snapshots.size(), frame));
    // Differences cost a little of what whole snapshots would: the newest is
    // whole, the rest about 300 bytes changed each, a change of size
    // included (its grown tail is all that follows it).
    EXPECT_LT(buffer.Bytes(), 70000u + 60u * 1500);
}

TEST(RewindBuffer, TheBudgetDropsTheOldestAndPlayingOnDropsTheNewer)
{
    const auto snapshots = Snapshots(200, 20000, 2);
    RewindBuffer buffer(100000);
    for (size_t i = 0; i < snapshots.size(); ++i) {
        buffer.Push(i, snapshots[i]);
        EXPECT_LE(buffer.Bytes(), 100000u + 20100u);  // the newest is always kept
    }
    EXPECT_LT(buffer.Count(), 200u);
    EXPECT_EQ(buffer.NewestFrame(), 199u);
    EXPECT_EQ(buffer.OldestFrame(), 200u - buffer.Count());

    ASSERT_TRUE(buffer.DropNewerThan(5));
    EXPECT_EQ(buffer.NewestFrame(), 194u);
    std::vector<uint8_t> got;
    uint64_t frame = 0;
    ASSERT_TRUE(buffer.Get(0, got, frame));
    EXPECT_TRUE(got == snapshots[194]);
    ASSERT_TRUE(buffer.Get(3, got, frame));
    EXPECT_TRUE(got == snapshots[191]);
    // Pushing after going back follows on from there.
    buffer.Push(195, snapshots[0]);
    ASSERT_TRUE(buffer.Get(1, got, frame));
    EXPECT_TRUE(got == snapshots[194]);
    EXPECT_FALSE(buffer.DropNewerThan(buffer.Count()));
}

TEST(RewindBuffer, ADamagedDifferenceIsRefused)
{
    std::vector<uint8_t> a(1000, 1), b = a;
    b[10] = 2;
    b[999] = 3;
    const std::vector<uint8_t> d = RewindBuffer::Difference(a, b);
    std::vector<uint8_t> back = b;
    ASSERT_TRUE(RewindBuffer::Apply(d, back));
    EXPECT_TRUE(back == a);
    for (size_t cut = 1; cut < d.size(); ++cut) {
        std::vector<uint8_t> shorter(d.begin(), d.begin() + cut), target = b;
        RewindBuffer::Apply(shorter, target);  // may fail; must stay in bounds
    }
    std::vector<uint8_t> huge = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0xAA}, target = b;
    EXPECT_FALSE(RewindBuffer::Apply(huge, target));
    std::vector<uint8_t> small(10, 0);
    EXPECT_FALSE(RewindBuffer::Apply(d, small));
    EXPECT_FALSE(RewindBuffer::Apply({}, small));
}
