#include "machine/Rewinder.h"

#include <algorithm>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "machine/Log.h"
#include "machine/Messages.h"
#include "machine/StateBytes.h"
#include "tape/TapeSource.h"
#include "ula/Ula.h"

namespace {

constexpr uint64_t FRAMES_PER_SECOND = 50;

}  // namespace

size_t Rewinder::BudgetFor(int seconds)
{
    if (seconds < 1)
        seconds = 1;
    // Half a megabyte a second: 30 MB for a minute, room for every
    // snapshot of it whole; and the newest snapshot's two discs, kept whole.
    return (size_t(seconds) << 19) + 2 * (DiscImage::BUFFER_BYTES + DRIVE_PATH_BYTES_MAX + 64);
}

std::string Rewinder::CachedMedia::Name(const std::string& path)
{
    auto it = names.find(path);
    if (it == names.end())
        it = names.emplace(path, files.Name(path)).first;
    return it->second;
}

bool Rewinder::CachedMedia::Hash(const std::string& path, uint64_t& hash)
{
    auto it = hashes.find(path);
    if (it == hashes.end()) {
        uint64_t h = 0;
        const bool read = files.Hash(path, h);
        it = hashes.emplace(path, std::make_pair(read, h)).first;
    }
    hash = it->second.second;
    return it->second.first;
}

std::unique_ptr<TapeSource> Rewinder::CachedMedia::OpenTape(const std::string& path, std::string& why)
{
    return files.OpenTape(path, why);
}

bool Rewinder::CachedMedia::OpenDisc(Plus3& plus3, const std::string& path, std::string& why)
{
    return files.OpenDisc(plus3, path, why);
}

Rewinder::Rewinder(Machine& machine, SnapshotMediaAccess& files, int seconds)
    : machine(machine),
      keyboard(machine.GetUla().Keys()),
      media(files, true),
      buffer(BudgetFor(seconds)),
      span(uint64_t(seconds < 1 ? 1 : seconds) * FRAMES_PER_SECOND)
{
    keyboard.GateHostKeys(true);
    machine.SetFrameEndHook(this);
    RecordDiscs();
}

Rewinder::~Rewinder()
{
    machine.SetFrameEndHook(nullptr);
    keyboard.GateHostKeys(false);
    if (rewinding)
        machine.GetUla().Sound().Unmute();
}

size_t Rewinder::Bytes() const
{
    size_t keys = 0;
    for (const auto& [at, changes] : keyLog)
        keys += sizeof at + changes.capacity() * sizeof(Keyboard::HostKey);
    return buffer.Bytes() + keyStates.size() * Keyboard::StateSize() + keys;
}

void Rewinder::FrameEnded()
{
    ++frame;
    if (!replaying) {
        if (frame >= dueFrom || DiscsChanged())
            TakeSnapshot();
        arriving.clear();
        keyboard.TakeHostKeys(arriving);
        if (!arriving.empty()) {
            std::vector<Keyboard::HostKey>& logged = keyLog[frame];
            logged.insert(logged.end(), arriving.begin(), arriving.end());
        }
    }
    Deliver(frame);
}

void Rewinder::Deliver(uint64_t atFrame)
{
    auto it = keyLog.find(atFrame);
    if (it == keyLog.end())
        return;
    for (const Keyboard::HostKey& key : it->second)
        keyboard.DeliverHostKey(key);
}

void Rewinder::TakeSnapshot()
{
    // Only where the restored machine starts as this one goes on: a frame's
    // end (the loop's slices need not end there). A disc command in flight
    // is saved with the controller.
    Cpu& cpu = machine.GetCpu();
    if (cpu.MachineFramePosition() != 0)
        return;
    std::shared_ptr<const Keyboard::State> keys = keyboard.SaveState(cpu.MachineCycleCount());
    const std::vector<uint8_t> snapshot = SaveSnapshot(machine, media, SnapshotPacking::Plain);
    if (snapshot.empty())
        return;
    // The discs first, so that a snapshot that grows or shrinks leaves their
    // bytes where they were.
    Plus3& plus3 = machine.GetPlus3();
    StateWriter entry;
    entry.bytes.reserve(snapshot.size() + 2 * (DiscImage::BUFFER_BYTES + 64));
    for (int slot = 0; slot < 2; ++slot)
        SaveDriveContents(plus3, slot, entry);
    entry.bytes.insert(entry.bytes.end(), snapshot.begin(), snapshot.end());
    // A disc went in or out: the machine before it is not to be gone back to.
    if (DiscsChanged()) {
        if (buffer.Count())
            discCut = frame;
        buffer.Clear();
        RecordDiscs();
    }
    buffer.Push(frame, std::move(entry.bytes));
    keyStates[frame] = std::move(keys);
    dueFrom = frame + SNAPSHOT_FRAMES;
    // Keep the span asked for, and no more than the budget kept.
    if (frame > span)
        buffer.DropBefore(frame - span);
    const uint64_t oldest = buffer.OldestFrame();
    keyStates.erase(keyStates.begin(), keyStates.lower_bound(oldest));
    keyLog.erase(keyLog.begin(), keyLog.lower_bound(oldest));
}

void Rewinder::BeginRewind()
{
    if (rewinding)
        return;
    rewinding = true;
    machine.GetUla().Sound().Mute();
}

bool Rewinder::DiscsChanged() const
{
    const Plus3& plus3 = machine.GetPlus3();
    return plus3.DiscChanges() != recordedDiscs || plus3.DiscPath(0) != recordedPaths[0] ||
           plus3.DiscPath(1) != recordedPaths[1];
}

void Rewinder::RecordDiscs()
{
    const Plus3& plus3 = machine.GetPlus3();
    recordedDiscs = plus3.DiscChanges();
    for (int slot = 0; slot < 2; ++slot)
        recordedPaths[slot] = plus3.DiscPath(slot);
}

bool Rewinder::AtDiscChange() const
{
    return DiscsChanged() || (buffer.Count() && buffer.OldestFrame() == discCut && frame <= discCut + 1);
}

bool Rewinder::StepBack(uint64_t frames)
{
    if (DiscsChanged())
        return false;
    // The oldest frame a snapshot before it can show.
    const uint64_t oldest = buffer.OldestFrame() + 1;
    if (buffer.Count() == 0 || frame <= oldest || frames == 0)
        return false;
    return ShowFrame(frame - std::min(frames, frame - oldest));
}

bool Rewinder::ShowFrame(uint64_t target)
{
    // The nearest snapshot before the frame: re-running at least one frame
    // draws it.
    uint64_t at = 0;
    size_t back = 0;
    for (;; ++back) {
        if (!buffer.FrameAt(back, at))
            return false;
        if (at < target)
            break;
    }
    std::vector<uint8_t> snapshot;
    if (!buffer.Get(back, snapshot, at))
        return false;
    auto keys = keyStates.find(at);
    if (keys == keyStates.end())
        return false;
    // The discs ahead of the machine's snapshot, checked before anything
    // changes.
    DriveContents discs[2];
    size_t offset = 0;
    for (DriveContents& disc : discs) {
        size_t used = 0;
        if (!ReadDriveContents(snapshot.data() + offset, snapshot.size() - offset, disc, used)) {
            logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                           "rewind: the discs of frame %llu are damaged: not rewound", (unsigned long long)at);
            return false;
        }
        offset += used;
    }
    const SnapshotLoad load = LoadSnapshot(machine, snapshot.data() + offset, snapshot.size() - offset, media);
    if (!load.restored) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "rewind: the snapshot of frame %llu could not be restored%s%s", (unsigned long long)at,
                       load.damage.empty() ? "" : ": ", load.damage.c_str());
        return false;
    }
    // The same discs as now (a change ends the recording): their bytes as
    // they were.
    Plus3& plus3 = machine.GetPlus3();
    for (int slot = 0; slot < 2; ++slot)
        if (!discs[slot].path.empty() && !RestoreDriveContents(plus3, slot, discs[slot]))
            logging::Write(logging::Category::Disc, logging::Level::Warning,
                           "rewind: the disc in drive %d is not the one recorded at frame %llu: its bytes are "
                           "left as they are", slot + 1, (unsigned long long)at);
    keyboard.LoadState(*keys->second, machine.GetCpu().MachineCycleCount());
    frame = at;
    Deliver(at);  // what was passed on after this snapshot was taken
    replaying = true;
    machine.Replay(target - at);
    replaying = false;
    return true;
}

void Rewinder::PlayOn()
{
    if (!rewinding)
        return;
    rewinding = false;
    // The newer snapshots and keys belong to the future left behind.
    size_t back = 0;
    uint64_t at = 0;
    while (buffer.FrameAt(back, at) && at > frame)
        ++back;
    buffer.DropNewerThan(back);
    keyStates.erase(keyStates.upper_bound(frame), keyStates.end());
    keyLog.erase(keyLog.upper_bound(frame), keyLog.end());
    dueFrom = (buffer.Count() ? buffer.NewestFrame() : frame) + SNAPSHOT_FRAMES;
    machine.GetUla().Sound().Unmute();
}
