// The cost of rewinding on the three machine workloads of Workloads.h:
// frames per wall second with every frame drawn, without and with a
// Rewinder recording (a snapshot every half second, the keys by frame), the
// slowdown (target: under 10 %), the memory the recording holds for a
// minute (the default RewindSeconds; target: under 64 MB), and the mean and
// worst wall time of one step back (a restore and a re-run of up to half a
// second), which must stay under a frame's 20 ms for rewinding at real speed
// to cost under one core. Then where the recording's time goes: one
// snapshot's serialisation, its difference from the one before, and the
// rest of the recording per frame (the key log and the buffer's upkeep).
// The recording runs carry a full double-sided disc in each drive (1.25 MB
// of disc bytes, the most there can be), unwritten, kept once; what making
// and comparing their part costs at a snapshot after a write is shown on
// its own.
//
// Each speed is the best of ROUNDS runs of `frames` frames, the runs with
// and without recording taken in turn, so that a busy machine's noise hits
// both alike.
//
//   bench_rewind_cost [frames [a|b|c]]   (default 3000 frames: a minute)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Workloads.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "machine/StateBytes.h"
#include "machine/RewindBuffer.h"
#include "machine/Rewinder.h"

namespace {

constexpr int ROUNDS = 3;

struct Figures {
    double fps = 0;
    size_t bytes = 0;
    double stepMean = 0, stepWorst = 0;  // ms
    double serialise = 0, difference = 0;  // us a snapshot
    double discs = 0, discsDifference = 0;   // us a snapshot: the two discs' part
};

// A full double-sided disc of changing bytes, read from memory (no file:
// it is write-protected, and nothing is ever written back).
std::unique_ptr<DiscImage> FullDisc(uint8_t seed)
{
    std::vector<uint8_t> bytes(DiscImage::BUFFER_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
    auto image = std::make_unique<DiscImage>();
    if (!image->Load("bench.adl", bytes, false, nullptr))
        return nullptr;
    return image;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The mean wall time of `f` in microseconds over `n` calls.
template <class F>
double Microseconds(int n, F f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return Seconds(start) * 1e6 / n;
}

// One round; the recording one also measures its memory, its step back and
// its snapshot's parts.
bool Measure(const workloads::Workload& w, int frames, bool recording, Figures& out)
{
    workloads::Run run;
    if (!run.Build(w, "bench_rewind_cost"))
        return false;
    Machine& machine = run.GetMachine();
    FileSnapshotMedia media;
    std::unique_ptr<Rewinder> rewinder;
    if (recording) {
        for (int slot = 0; slot < 2; ++slot)
            if (machine.GetPlus3().InsertDisc(FullDisc(uint8_t(slot)), slot) != 2)
                return false;
        rewinder = std::make_unique<Rewinder>(machine, media, Settings{}.RewindSeconds);
    }
    if (!run.Start())
        return false;
    out.fps = std::max(out.fps, run.FramesPerSecond(frames));
    if (!rewinder)
        return true;
    out.bytes = rewinder->Bytes();

    // The snapshot's parts, on this machine as it runs.
    const std::vector<uint8_t> before = SaveSnapshot(machine, media, SnapshotPacking::Plain);
    run.FramesPerSecond(int(Rewinder::SNAPSHOT_FRAMES));
    std::vector<uint8_t> after;
    out.serialise = Microseconds(200, [&] { after = SaveSnapshot(machine, media, SnapshotPacking::Plain); });
    size_t kept = 0;
    out.difference = Microseconds(200, [&] { kept += RewindBuffer::Difference(before, after).size(); });
    if (kept == 0)
        return false;
    // The discs' part of the rewinder's snapshot, made and compared as it is.
    auto discs = [&] {
        StateWriter part;
        for (int slot = 0; slot < 2; ++slot)
            SaveDriveContents(machine.GetPlus3(), slot, part);
        return part.bytes;
    };
    const std::vector<uint8_t> discsBefore = discs();
    std::vector<uint8_t> discsAfter;
    out.discs = Microseconds(50, [&] { discsAfter = discs(); });
    out.discsDifference = Microseconds(50, [&] { kept += RewindBuffer::Difference(discsBefore, discsAfter).size(); });

    // Two seconds of stepping back, drawing as rewinding does.
    machine.GetDisplay().SetDrawEveryFrame(false);
    rewinder->BeginRewind();
    int steps = 0;
    double total = 0, worst = 0;
    for (; steps < 100; ++steps) {
        auto step = std::chrono::steady_clock::now();
        if (!rewinder->StepBack())
            break;
        const double ms = Seconds(step) * 1000;
        total += ms;
        worst = std::max(worst, ms);
    }
    rewinder->PlayOn();
    out.stepMean = steps ? total / steps : 0;
    out.stepWorst = std::max(out.stepWorst, worst);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 0;
    char only = 0;
    if (!workloads::Arguments(argc, argv, "bench_rewind_cost", frames, only))
        return 2;
    workloads::HeadlessSdl sdl;
    int status = 0;
    for (const workloads::Workload& w : workloads::ALL) {
        if (only && w.letter != only)
            continue;
        Figures plain, recorded;
        bool ran = true;
        for (int round = 0; round < ROUNDS && ran; ++round)
            ran = Measure(w, frames, false, plain) && Measure(w, frames, true, recorded);
        if (!ran) {
            std::fprintf(stderr, "%s: the machine did not run\n", w.name);
            status = 1;
            continue;
        }
        const double slowdown = (plain.fps / recorded.fps - 1) * 100;
        const double perFrame = (1 / recorded.fps - 1 / plain.fps) * 1e6;
        const double snapshotPerFrame = (recorded.serialise + recorded.difference) / Rewinder::SNAPSHOT_FRAMES;
        std::printf("%-34s %7.0f frames/s, recording %7.0f (%+5.1f %%, target < 10 %%); %5.2f MB held for %d s "
                    "(target < 64 MB); a step back %5.2f ms (worst %5.2f)\n",
                    w.name, plain.fps, recorded.fps, slowdown, recorded.bytes / 1048576.0,
                    std::min(frames / 50, int(Settings{}.RewindSeconds)), recorded.stepMean, recorded.stepWorst);
        std::printf("%-34s   recording per frame %5.2f us of %5.2f: a snapshot %5.1f us serialised + %5.1f us "
                    "difference (%4.2f us a frame), the rest %5.2f us a frame; after a disc write, its discs "
                    "%5.1f us + %5.1f us more\n",
                    "", perFrame, 1e6 / plain.fps, recorded.serialise, recorded.difference, snapshotPerFrame,
                    perFrame - snapshotPerFrame, recorded.discs, recorded.discsDifference);
        std::fflush(stdout);
    }
    return status;
}
