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
    // snapshot of it whole.
    return size_t(seconds) << 19;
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
      // The newest discs whole and a quarter of the machine's budget for
      // what was written on them.
      discs(2 * (DiscImage::BUFFER_BYTES + DRIVE_PATH_BYTES_MAX + 64) + BudgetFor(seconds) / 4),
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
    return buffer.Bytes() + discs.Bytes() + keyStates.size() * Keyboard::StateSize() + keys;
}

void Rewinder::FrameEnded()
{
    ++frame;
    if (!replaying) {
        // A disc put in or taken out: the recording starts afresh here (a
        // disc moved to another file is seen at the next snapshot).
        if (frame >= dueFrom || machine.GetPlus3().DiscChanges() != recordedDiscs)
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
    std::vector<uint8_t> snapshot = SaveSnapshot(machine, media, SnapshotPacking::Plain);
    if (snapshot.empty())
        return;
    // A disc went in or out: the machine before it is not to be gone back to.
    if (DiscsChanged()) {
        if (buffer.Count())
            discCut = frame;
        buffer.Clear();
        discs.Clear();
        RecordDiscs();
    }
    buffer.Push(frame, std::move(snapshot));
    keyStates[frame] = std::move(keys);
    dueFrom = frame + SNAPSHOT_FRAMES;
    // Keep the span asked for, and no more than the budget kept.
    if (frame > span)
        buffer.DropBefore(frame - span);
    KeepDiscs();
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

void Rewinder::KeepDiscs()
{
    const Plus3& plus3 = machine.GetPlus3();
    const uint32_t writes = plus3.DiscWrites();
    const bool writing = plus3.WritingSector();
    // A sector half-written at the last snapshot may have been finished, or
    // dropped by a reset, without a count.
    if (discs.Count() == 0 || writes != discWrites || writing || writingSector) {
        StateWriter part;
        part.bytes.reserve(2 * (DiscImage::BUFFER_BYTES + 64));
        for (int slot = 0; slot < 2; ++slot)
            SaveDriveContents(plus3, slot, part);
        discs.Push(frame, std::move(part.bytes));
    }
    discWrites = writes;
    writingSector = writing;
    // Each snapshot's discs kept, and no snapshot without them (the discs'
    // budget may have dropped the oldest). Both buffers' frames are frames
    // of snapshots, so the machine's oldest is then at the discs' oldest.
    discs.DropBefore(buffer.OldestFrame());
    if (discs.OldestFrame() > buffer.OldestFrame())
        buffer.DropBefore(discs.OldestFrame());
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
    std::vector<uint8_t> snapshot;
    if (target == 0 || !buffer.Get(buffer.StepsAfter(target - 1), snapshot, at))
        return false;
    auto keys = keyStates.find(at);
    if (keys == keyStates.end())
        return false;
    // The discs as they were then: the newest kept at or before it, checked
    // before anything changes.
    uint64_t discsAt = 0;
    std::vector<uint8_t> discBytes;
    DriveContents drives[2];
    size_t offset = 0;
    bool whole = discs.Get(discs.StepsAfter(at), discBytes, discsAt) && discsAt <= at;
    for (DriveContents& drive : drives) {
        size_t used = 0;
        whole = whole && ReadDriveContents(discBytes.data() + offset, discBytes.size() - offset, drive, used);
        offset += used;
    }
    if (!whole) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "rewind: the discs of frame %llu are not there: not rewound", (unsigned long long)at);
        return false;
    }
    const SnapshotLoad load = LoadSnapshot(machine, snapshot.data(), snapshot.size(), media);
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
        if (!drives[slot].path.empty() && !RestoreDriveContents(plus3, slot, drives[slot]))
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
    buffer.DropNewerThan(buffer.StepsAfter(frame));
    discs.DropNewerThan(discs.StepsAfter(frame));
    keyStates.erase(keyStates.upper_bound(frame), keyStates.end());
    keyLog.erase(keyLog.upper_bound(frame), keyLog.end());
    dueFrom = (buffer.Count() ? buffer.NewestFrame() : frame) + SNAPSHOT_FRAMES;
    machine.GetUla().Sound().Unmute();
}
