// A line whose words the processor has not written since the last drawn
// frame is drawn without comparing them with those it was drawn from. Two
// machines run the gathering test's random program side by side (it writes
// screen memory, changes the mode, the screen start and the palette, with
// still spells between): one as it runs, the other handing out its target
// before every frame, which makes it compare every line. After every frame
// both must show the same picture, while screen memory also changes in each
// other way it can: writes routed to a component that stores them, the store
// written from outside, a restored snapshot; and while the mode and palette
// change in frames that write no word.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "machine/Snapshot.h"

namespace {

// Component 3 in place of the TapeDeck: owns the addresses 0x?010-0x?01F of
// 0x4000-0x7FFF, and stores what is written there as a plain write would.
// Its pages' other addresses stay plain, written through the bus's routed path.
class StoringTraps final : public Component {
public:
    explicit StoringTraps(Machine& m) : machine(m) {}
    int Attach(Machine* m, int index) override
    {
        m->SetTraps(index, 0x4010, 0xC0F0);
        return 1;
    }
    bool Write(uint32_t address, uint32_t, uint8_t value, uint32_t companion) override
    {
        machine.GetCpu().PokeMemory(0xFFFF, address, value, companion);
        ++writes;
        return true;
    }
    bool Read(uint32_t address, uint32_t t, uint8_t& value, uint32_t& companion) override
    {
        return machine.GetCpu().Read(address, t, value, companion);
    }
    bool Notify(const Message&, uint32_t) override { return false; }
    uint32_t Run(uint32_t, uint8_t) override { return FRAME_CYCLES; }

    int writes = 0;

private:
    Machine& machine;
};

enum class Change { ProgramOnly, RoutedWrites, OutsideWrites, RestoredState, NewModeAndPalette };

// One of the two machines.
struct Side {
    Side(const std::string& roms, Change change, bool multiplexed)
        : harness(Settings{}, roms, MachineHarness::WITHOUT_INTERRUPTS, MachineHarness::Window::None),
          traps(harness.GetMachine())
    {
        Machine& machine = harness.GetMachine();
        if (change == Change::RoutedWrites) {
            machine.SubstituteComponent(3, &traps);
            machine.Configure(Settings{});
        }
        if (multiplexed)
            machine.GetDisplay().SetMultiplexRequested(true);
        harness.Reset();
        std::mt19937 random(7);
        for (uint32_t a = 0x0200; a < 0x8000; ++a)
            harness.GetCpu().PokeMemory(0xFFFF, a, uint8_t(random()), random());
    }
    ~Side() { harness.GetMachine().SubstituteComponent(3, nullptr); }

    Display& GetDisplay() const { return harness.GetMachine().GetDisplay(); }

    MachineHarness harness;
    StoringTraps traps;
    std::vector<uint8_t> snapshot;
};

TEST(UnwrittenLines, DrawnFramesFollowEveryChangeOfScreenMemory)
{
    std::string image = TempDir::Read(OMBRIX_FIXTURE_DIR "/gather_random.bin");
    ASSERT_EQ(image.size(), 0x4000u);
    image[0x3FF8] = char(0x34);
    image[0x3FF9] = char(0x12);
    RomFolder roms;
    roms.Add("os.rom", image);
    roms.Add("basic.rom", TempDir::Read(std::string(OMBRIX_ROM_DIR) + "/basic.rom"));

    struct Case {
        const char* name;
        Change change;
        bool multiplexed;
    } cases[] = {
        {"plain writes", Change::ProgramOnly, false},
        {"plain writes, multiplexed", Change::ProgramOnly, true},
        {"routed writes", Change::RoutedWrites, false},
        {"the store written from outside", Change::OutsideWrites, false},
        {"a restored state", Change::RestoredState, false},
        {"a new mode and palette", Change::NewModeAndPalette, false},
    };
    constexpr int FRAMES = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side running(roms.path, c.change, c.multiplexed), comparing(roms.path, c.change, c.multiplexed);
        Side* sides[] = {&running, &comparing};
        FileSnapshotMedia media;
        std::mt19937 random(11);
        int compared[2] = {}, framesWithoutComparison = 0;
        for (int f = 0; f < FRAMES; ++f) {
            // The same change to both, between frames.
            const uint32_t address = 0x3000 + random() % 0x5000;
            const uint8_t byte = uint8_t(random());
            for (Side* side : sides) {
                Cpu& cpu = side->harness.GetCpu();
                Machine& machine = side->harness.GetMachine();
                if (c.change == Change::OutsideWrites && f % 3 == 1) {
                    cpu.PokeMemory(0xFFFF, address, byte, 0);
                    uint8_t page[256];
                    for (int i = 0; i < 256; ++i)
                        page[i] = uint8_t(byte + i);
                    cpu.LoadStore((address ^ 0x0800) & 0x7F00, sizeof page, page, nullptr);
                }
                if (c.change == Change::NewModeAndPalette) {
                    // Every other frame a register written with what it holds.
                    Display& display = side->GetDisplay();
                    display.Write(0xFE08 + f % 8, machine.time, f % 2 ? display.PaletteRegister(f % 8) : byte, 0);
                    if (f % 5 == 2)
                        side->GetDisplay().SetScreenMode(machine.time, int(address % 7));
                }
                if (c.change == Change::RestoredState && f == 4)
                    side->snapshot = SaveSnapshot(machine, media, SnapshotPacking::Plain);
                if (c.change == Change::RestoredState && f % 9 == 8) {
                    const SnapshotLoad load =
                        LoadSnapshot(machine, side->snapshot.data(), side->snapshot.size(), media);
                    ASSERT_TRUE(load.restored) << load.damage;
                }
            }
            comparing.GetDisplay().GatherTarget();  // taken: every line compared
            for (Side* side : sides)
                side->harness.RunFrames(1);

            const FrameBuffer& shown = running.GetDisplay().Frame();
            const FrameBuffer& truth = comparing.GetDisplay().Frame();
            ASSERT_EQ(shown.Bytes(), truth.Bytes());
            EXPECT_EQ(std::memcmp(shown.Pixels(), truth.Pixels(), shown.Bytes()), 0) << "frame " << f;
            EXPECT_EQ(running.GetDisplay().LinesDrawnLastFrame(), comparing.GetDisplay().LinesDrawnLastFrame())
                << "frame " << f;
            compared[0] += running.GetDisplay().LinesComparedLastFrame();
            compared[1] += comparing.GetDisplay().LinesComparedLastFrame();
            framesWithoutComparison += running.GetDisplay().LinesComparedLastFrame() == 0 &&
                                       comparing.GetDisplay().LinesComparedLastFrame() > 0;
        }
        // The comparisons were skipped, or the test shows nothing.
        EXPECT_LT(compared[0], compared[1]);
        if (c.change != Change::OutsideWrites) {
            EXPECT_GT(framesWithoutComparison, 0);
        }
        if (c.change == Change::RoutedWrites) {
            EXPECT_GT(running.traps.writes, 0);
        }
    }
}

}  // namespace
