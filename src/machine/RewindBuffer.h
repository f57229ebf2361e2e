#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The snapshots rewinding goes back through, newest last. The newest is kept
// whole; each older one as the difference from the one after it (the bytes
// that changed, runs of unchanged bytes skipped), so half a second of a
// program that changes a little of its memory costs a little. Oldest
// snapshots are dropped to stay within the byte budget.
class RewindBuffer {
public:
    explicit RewindBuffer(size_t budgetBytes) : budget(budgetBytes) {}

    // Adds the snapshot taken at `frame` (frames only grow).
    void Push(uint64_t frame, std::vector<uint8_t> snapshot);
    // The snapshot `back` steps before the newest (0: the newest), with its
    // frame; false when there are not that many.
    bool Get(size_t back, std::vector<uint8_t>& snapshot, uint64_t& frame) const;
    // The frame of the snapshot `back` steps before the newest, without
    // making the snapshot; false when there are not that many.
    bool FrameAt(size_t back, uint64_t& frame) const;
    // How many steps back the newest snapshot at or before `frame` stands:
    // the count of those newer than it (Count() when none is that old).
    size_t StepsAfter(uint64_t frame) const;
    // Drops every snapshot newer than the one `back` steps back, which
    // becomes the newest: what rewinding to it and playing on does.
    bool DropNewerThan(size_t back);
    // Drops the oldest snapshots while the one after it is at or before
    // `frame`: the oldest kept is the newest at or before `frame`.
    void DropBefore(uint64_t frame);
    void Clear();

    size_t Count() const { return older.size() + (newest.empty() ? 0 : 1); }
    size_t Bytes() const { return bytes; }
    uint64_t NewestFrame() const { return newestFrame; }
    uint64_t OldestFrame() const { return older.empty() ? newestFrame : older.front().frame; }

    // The difference that turns `to` into `from`, and its application. A
    // difference between snapshots of different sizes compares them over
    // `from`'s length: the bytes before the first change in size cost
    // nothing when unchanged.
    static std::vector<uint8_t> Difference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to);
    static bool Apply(const std::vector<uint8_t>& difference, std::vector<uint8_t>& snapshot);

private:
    struct Older {
        uint64_t frame;
        std::vector<uint8_t> difference;  // from the snapshot after it
    };
    void Trim();

    size_t budget;
    size_t bytes = 0;
    std::deque<Older> older;  // oldest first
    std::vector<uint8_t> newest;
    uint64_t newestFrame = 0;
};
