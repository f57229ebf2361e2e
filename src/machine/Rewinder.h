#pragma once
// Rewinding: the machine run backwards, a frame at a time, and played on
// from any frame of the last RewindSeconds.
//
// Recording (run-loop thread, at every frame end through the Machine's
// FrameEndHook): every SNAPSHOT_FRAMES frames a plain snapshot goes into a
// RewindBuffer (with the keyboard's own state, which no snapshot holds),
// and the user's key changes that arrived during the frame are passed on to
// the keyboard there and logged under the frame. The keyboard is gated
// while a Rewinder exists, so every change reaches the machine at a frame
// end: a re-run from a snapshot meets the same changes at the same points.
//
// A snapshot is taken only where a restored machine starts exactly as the
// running one goes on: at a frame's end (position 0), a disc command in
// flight included (the controller keeps its place in saved fields).
//
// Beside the snapshots, a second RewindBuffer keeps both drives' discs
// (SaveDriveContents), so that a rewind takes back what the machine wrote
// on them with the rest. They are added only at a snapshot where a sector
// has been written since the last (or is being written), and a snapshot's
// discs are the newest added at or before it: a disc nobody writes costs one
// copy and no time, and one written costs the bytes that changed. Taking one
// leaves the discs' files alone (the Plus 3 writes a disc back on its own
// schedule, on an eject and at the end); a disc rewound is written back in
// time as after a write command, so the file ends up holding what the
// machine wrote on from the frame played on from.
// A disc put in or taken out (a swap, an eject, a snapshot file loaded with
// another disc) ends what can be rewound: the machine from before it would
// run on with a disc it no longer has, so the recording starts afresh at
// the first frame end after it, and AtDiscChange says so.
//
// Rewinding (main thread, with the run loop paused): StepBack shows the
// frame before the one shown, by restoring the nearest snapshot at or
// before it and re-running to it with the logged keys, drawing only that
// frame (Machine::Replay). PlayOn drops every newer snapshot and logged key
// and lets the machine run on from the frame shown. Sound is muted from
// BeginRewind until PlayOn.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/RewindBuffer.h"
#include "machine/Snapshot.h"
#include "ula/Keyboard.h"

class Rewinder final : public FrameEndHook {
public:
    static constexpr uint32_t SNAPSHOT_FRAMES = 25;  // half a second
    // The byte budget of `seconds` of rewinding: generous for a busy
    // program (a whole snapshot is about 100 KB; a half second's difference
    // is mostly far less), within 64 MB for 60 s.
    static size_t BudgetFor(int seconds);

    // Hooks itself into `machine` and gates its keyboard; with the run loop
    // stopped or paused. `media` gives the snapshots the media's names and
    // hashes (the hashes are asked for once per file).
    Rewinder(Machine& machine, SnapshotMediaAccess& media, int seconds);
    ~Rewinder() override;
    Rewinder(const Rewinder&) = delete;
    Rewinder& operator=(const Rewinder&) = delete;

    void FrameEnded() override;

    // With the run loop paused.
    void BeginRewind();
    // Shows the frame `frames` before the one shown, or the oldest recorded
    // one when the recording is shorter; false (changing nothing) when the
    // oldest recorded frame is shown already, or a disc went in or out since
    // the recording's oldest.
    bool StepBack(uint64_t frames = 1);
    // The oldest frame that can be shown is where a disc went in or out (or
    // a disc changed since the last snapshot, and none can be shown).
    bool AtDiscChange() const;
    // Plays on from the frame shown.
    void PlayOn();
    bool Rewinding() const { return rewinding; }

    // Frames since recording began, on the timeline that rewinding moves
    // back along: the frame the machine is at.
    uint64_t Frame() const { return frame; }
    uint64_t OldestFrame() const { return buffer.Count() ? buffer.OldestFrame() : frame; }
    size_t SnapshotCount() const { return buffer.Count(); }
    size_t Bytes() const;

    // The media's names and hashes, asked of the owner's once per file
    // (also what the libretro core's save states name, taken every frame).
    // `discsCarried`: the snapshots carry the discs' bytes.
    class CachedMedia final : public SnapshotMediaAccess {
    public:
        explicit CachedMedia(SnapshotMediaAccess& files, bool discsCarried = false)
            : files(files), discsCarried(discsCarried)
        {
        }
        std::string Name(const std::string& path) override;
        bool Hash(const std::string& path, uint64_t& hash) override;
        std::unique_ptr<TapeSource> OpenTape(const std::string& path, std::string& why) override;
        bool OpenDisc(Plus3& plus3, const std::string& path, std::string& why) override;
        bool DiscsCarried() const override { return discsCarried; }

    private:
        SnapshotMediaAccess& files;
        bool discsCarried;
        std::map<std::string, std::string> names;
        std::map<std::string, std::pair<bool, uint64_t>> hashes;
    };

private:
    void TakeSnapshot();
    // A disc went in or out since the snapshots kept were taken.
    bool DiscsChanged() const;
    void RecordDiscs();
    // Adds the discs as they are when they may have changed since the last
    // snapshot; then drops what neither buffer can use.
    void KeepDiscs();
    void Deliver(uint64_t atFrame);
    // Restores the machine to the end of `target` (no later than the frame
    // shown, no earlier than the oldest snapshot).
    bool ShowFrame(uint64_t target);

    Machine& machine;
    Keyboard& keyboard;
    CachedMedia media;
    RewindBuffer buffer;
    RewindBuffer discs;  // both drives' parts, at the snapshots after a change
    uint64_t span;  // the frames kept
    // The keyboard's own state at each snapshot in the buffer, by frame.
    std::map<uint64_t, std::shared_ptr<const Keyboard::State>> keyStates;
    // The key changes passed on at each frame's end, by frame.
    std::map<uint64_t, std::vector<Keyboard::HostKey>> keyLog;
    std::vector<Keyboard::HostKey> arriving;
    uint64_t frame = 0;
    uint64_t dueFrom = 0;  // a snapshot is due at the first frame end from here
    // The Plus 3's DiscChanges and its drives' files at the snapshots kept
    // (a write-back that finds the file changed elsewhere moves the disc to
    // a copy: another file from then on).
    uint32_t recordedDiscs = 0;
    std::string recordedPaths[2];
    uint64_t discCut = UINT64_MAX;  // the first snapshot after a disc change
    // The Plus 3's DiscWrites and WritingSector at the last snapshot.
    uint32_t discWrites = 0;
    bool writingSector = false;
    bool replaying = false;
    bool rewinding = false;
};
