#include "machine/RewindBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// A difference is a tag byte, then for tag 0 (same size) pairs of
// (unchanged run, changed run) lengths, each followed by the changed run's
// bytes XORed with the newer snapshot's; for tag 1 the older snapshot whole;
// for tag 2 (another size) the older snapshot's length, then the pairs of
// tag 0 over that length, the newer snapshot cut or padded with zeros to it.
constexpr uint8_t SAME_SIZE = 0, WHOLE = 1, RESIZED = 2;
// No snapshot comes near this: a longer length is a damaged difference.
constexpr size_t SIZE_LIMIT = size_t(1) << 30;

void PutLength(std::vector<uint8_t>& out, size_t n)
{
    while (n >= 0x80) {
        out.push_back(uint8_t(n | 0x80));
        n >>= 7;
    }
    out.push_back(uint8_t(n));
}

bool GetLength(const std::vector<uint8_t>& in, size_t& at, size_t& n)
{
    n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size())
            return false;
        const uint8_t b = in[at++];
        n |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// The first position from `i` on where the two differ (or n), eight bytes
// at a time over the long unchanged stretches.
size_t Unchanged(const uint8_t* a, const uint8_t* b, size_t i, size_t n)
{
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

std::vector<uint8_t> RewindBuffer::Difference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    std::vector<uint8_t> out;
    if (from.size() != to.size()) {
        // Compared over the older one's length: what comes before a part
        // that grew or shrank costs nothing unchanged.
        std::vector<uint8_t> padded(to.begin(), to.begin() + std::min(to.size(), from.size()));
        padded.resize(from.size(), 0);
        out.push_back(RESIZED);
        PutLength(out, from.size());
        const std::vector<uint8_t> rest = Difference(from, padded);
        out.insert(out.end(), rest.begin() + 1, rest.end());
        return out;
    }
    out.push_back(SAME_SIZE);
    const size_t n = from.size();
    size_t i = 0;
    while (i < n) {
        const size_t same = Unchanged(from.data(), to.data(), i, n);
        // A changed run ends at the first four unchanged bytes: shorter gaps
        // cost less kept inside the run than as a pair of lengths.
        size_t end = same;
        while (end < n) {
            size_t gap = end;
            while (gap < n && gap - end < 4 && from[gap] == to[gap])
                ++gap;
            if (gap - end >= 4 || gap == n)
                break;
            end = gap + 1;
        }
        PutLength(out, same - i);
        PutLength(out, end - same);
        for (size_t k = same; k < end; ++k)
            out.push_back(uint8_t(from[k] ^ to[k]));
        i = end;
    }
    return out;
}

bool RewindBuffer::Apply(const std::vector<uint8_t>& difference, std::vector<uint8_t>& snapshot)
{
    if (difference.empty())
        return false;
    if (difference[0] == WHOLE) {
        snapshot.assign(difference.begin() + 1, difference.end());
        return true;
    }
    size_t at = 1, position = 0;
    if (difference[0] == RESIZED) {
        size_t length = 0;
        if (!GetLength(difference, at, length) || length > SIZE_LIMIT)
            return false;
        snapshot.resize(length, 0);
    } else if (difference[0] != SAME_SIZE) {
        return false;
    }
    while (at < difference.size()) {
        size_t same, changed;
        if (!GetLength(difference, at, same) || !GetLength(difference, at, changed))
            return false;
        if (same > snapshot.size() - position || changed > snapshot.size() - position - same ||
            changed > difference.size() - at)
            return false;
        position += same;
        for (size_t k = 0; k < changed; ++k)
            snapshot[position + k] ^= difference[at + k];
        position += changed;
        at += changed;
    }
    return true;
}

void RewindBuffer::Push(uint64_t frame, std::vector<uint8_t> snapshot)
{
    if (!newest.empty()) {
        Older entry{newestFrame, Difference(newest, snapshot)};
        bytes += entry.difference.size();
        older.push_back(std::move(entry));
        bytes -= newest.size();
    }
    newest = std::move(snapshot);
    newestFrame = frame;
    bytes += newest.size();
    Trim();
}

void RewindBuffer::Trim()
{
    while (bytes > budget && !older.empty()) {
        bytes -= older.front().difference.size();
        older.pop_front();
    }
}

bool RewindBuffer::Get(size_t back, std::vector<uint8_t>& snapshot, uint64_t& frame) const
{
    if (back >= Count())
        return false;
    snapshot = newest;
    frame = newestFrame;
    for (size_t k = 0; k < back; ++k) {
        const Older& entry = older[older.size() - 1 - k];
        if (!Apply(entry.difference, snapshot))
            return false;
        frame = entry.frame;
    }
    return true;
}

bool RewindBuffer::FrameAt(size_t back, uint64_t& frame) const
{
    if (back >= Count())
        return false;
    frame = back == 0 ? newestFrame : older[older.size() - back].frame;
    return true;
}

size_t RewindBuffer::StepsAfter(uint64_t frame) const
{
    size_t back = 0;
    for (uint64_t at = 0; FrameAt(back, at) && at > frame;)
        ++back;
    return back;
}

bool RewindBuffer::DropNewerThan(size_t back)
{
    std::vector<uint8_t> snapshot;
    uint64_t frame = 0;
    if (!Get(back, snapshot, frame))
        return false;
    for (size_t k = 0; k < back; ++k) {
        bytes -= older.back().difference.size();
        older.pop_back();
    }
    bytes -= newest.size();
    newest = std::move(snapshot);
    newestFrame = frame;
    bytes += newest.size();
    return true;
}

void RewindBuffer::DropBefore(uint64_t frame)
{
    while (!older.empty() && (older.size() > 1 ? older[1].frame : newestFrame) <= frame) {
        bytes -= older.front().difference.size();
        older.pop_front();
    }
}

void RewindBuffer::Clear()
{
    older.clear();
    newest.clear();
    bytes = 0;
    newestFrame = 0;
}
