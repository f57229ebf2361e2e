#include <gtest/gtest.h>

#include <memory>

#include <SDL.h>

#include "cpu/Cpu.h"
#include "display/Display.h"
#include "host/Host.h"
#include "host/VideoOutput.h"
#include "ula/Ula.h"
#include "machine/Machine.h"
#include "host/SnapshotFiles.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/PlainMemory.h"

namespace {

// Plain RAM over the whole address space when the Ula has built no memory
// (RAM then starts at store address 0, where the Ula's RamStoreAddress points).
void EnsureMemory(Cpu& cpu)
{
    if (cpu.StoreSize() == 0) {
        ASSERT_TRUE(GivePlainMemory(cpu));
    }
}

uint8_t RamByte(const Cpu& cpu, uint32_t address)
{
    uint8_t byte = 0;
    cpu.PeekMemoryByte(0x0000, address, byte);
    return byte;
}

// Applies the single chunk of a one-chunk file to the machine.
bool ApplyOnly(Machine& machine, const TempDir& dir, uint16_t id, const Bytes& data)
{
    std::string path = dir / "state.uef";
    EXPECT_TRUE(WritePlain(path, UefBytes().Chunk(id, data).bytes));
    UefFile file;
    EXPECT_TRUE(file.Open(path.c_str(), 0x000A, "r"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    return machine.ApplyStateChunk(cursor->Peek());
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override { EnsureMemory(machine.GetCpu()); }
    TempDir dir;
    Machine machine{Settings()};
};

}  // namespace

// A whole register chunk replaces the six registers and keeps the
// companions.
TEST_F(Snapshot, RegisterChunkSetsTheRegistersAndCancelsThePendingReset)
{
    Cpu& cpu = machine.GetCpu();
    CpuRegisters before;
    before.aCompanion = 0x11111111;
    cpu.SetRegisters(before);
    machine.Reset();  // as at start-up

    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0400, {0x00, 0x12, 0xC3, 0x34, 0x56, 0xF0, 0x00, 0xD0}));
    CpuRegisters after;
    cpu.GetRegisters(after);
    EXPECT_EQ(after.A, 0x12);
    EXPECT_EQ(after.P, 0xF3);  // B and bit 5 always set on restore
    EXPECT_EQ(after.X, 0x34);
    EXPECT_EQ(after.Y, 0x56);
    EXPECT_EQ(after.S, 0xF0);
    EXPECT_EQ(after.PC, 0xD000);
    EXPECT_EQ(after.aCompanion, 0x11111111u);  // companions kept
    // The start-up reset would otherwise undo the restored registers.
    EXPECT_EQ(cpu.State().resetRequest, 0);
}

// A state chunk shorter than its fixed fields would restore 0xFF for what
// is missing (an empty register chunk: PC = 0xFFFF, P = 0xFF): it is skipped,
// with a message, and changes nothing. That includes a register chunk that
// ends after Y.
TEST_F(Snapshot, ShortStateChunksAreSkippedAndChangeNothing)
{
    Cpu& cpu = machine.GetCpu();
    CpuRegisters before;
    before.PC = 0x1234;
    before.S = 0x80;
    before.aCompanion = 0x5;
    cpu.SetRegisters(before);
    machine.Reset();
    cpu.PokeMemory(0, 0x0000, 0x77, 0);
    const bool multiplexRequested = machine.GetDisplay().MultiplexRequested();

    struct Case {
        uint16_t id;
        Bytes data;
    } cases[] = {
        {0x0400, {}},
        {0x0400, {0x00, 0x12, 0xC3, 0x34, 0x56}},
        {0x0401, Bytes(17, 0)},
        {0x0410, {0x00}},
        {0x0412, Bytes(16, 0xAA)},
        {0x0006, {}},
        {0x0007, Bytes(767, 0x10)},
        {0x0008, {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ApplyOnly(machine, dir, c.id, c.data)) << std::hex << c.id << " of " << c.data.size();
        CpuRegisters after;
        cpu.GetRegisters(after);
        EXPECT_EQ(after.PC, 0x1234);
        EXPECT_EQ(after.S, 0x80);
        EXPECT_EQ(after.aCompanion, 0x5u);
        EXPECT_NE(cpu.State().resetRequest, 0);
        EXPECT_EQ(RamByte(cpu, 0), 0x77);
        EXPECT_EQ(machine.GetDisplay().MultiplexRequested(), multiplexRequested);
    }
}

TEST_F(Snapshot, CompanionChunkSetsTheFourCompanions)
{
    Bytes data = {0};
    for (uint32_t word : {0xA0A0A0A0u, 0x0000000Fu, 0xB0B0B0B0u, 0xC0C0C0C0u})
        for (int i = 0; i < 4; i++)
            data.push_back(uint8_t(word >> (8 * i)));
    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0412, data));
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    EXPECT_EQ(registers.aCompanion, 0xA0A0A0A0u);
    EXPECT_EQ(registers.carryCompanion, 0xFu);
    EXPECT_EQ(registers.xCompanion, 0xB0B0B0B0u);
    EXPECT_EQ(registers.yCompanion, 0xC0C0C0C0u);
}

// RAM is restored in whole pages and never past its end.
TEST_F(Snapshot, MemoryChunkRestoresWholePagesOfRam)
{
    struct Case {
        uint32_t bytes;
        uint32_t restored;
    } cases[] = {{32768, 32768}, {1000, 768}, {40000, 32768}};
    Cpu& cpu = machine.GetCpu();
    for (const Case& c : cases) {
        for (uint32_t a = 0; a < 0x8000; a++)
            cpu.PokeMemory(0, a, 0xEE, 0);
        Bytes data = {0x00, 0x00};
        for (uint32_t i = 0; i < c.bytes; i++)
            data.push_back(uint8_t(i * 3 + i / 256));
        ASSERT_TRUE(ApplyOnly(machine, dir, 0x0410, data));
        uint32_t wrong = 0;
        for (uint32_t a = 0; a < 0x8000; a++)
            wrong += RamByte(cpu, a) != (a < c.restored ? uint8_t(a * 3 + a / 256) : 0xEE);
        EXPECT_EQ(wrong, 0u) << c.bytes << " bytes";
    }
    // A non-zero format byte restores nothing but is still recognised.
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0410, {0x00, 0x01, 0x55}));
    EXPECT_EQ(RamByte(cpu, 0), 0x00);
}

TEST_F(Snapshot, UnknownChunksAreSkipped)
{
    for (uint16_t id : {0x0000, 0x0100, 0x0402, 0x0999, 0xFFFF})
        EXPECT_FALSE(ApplyOnly(machine, dir, id, {1, 2, 3})) << std::hex << id;
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0411, {}));
    // Named disc ROMs are not supported, but the chunk is known.
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0008, {0x01, 0x01, 'x', 0}));
    EXPECT_FALSE(machine.ApplyStateChunk(nullptr));
}

// The ULA chunk goes through the register writes. When the page check
// matches the paged ROM, 0x10 is written to 0xFE05 first, which also clears
// the display-end interrupt (status bit 2).
TEST_F(Snapshot, UlaChunkRestoresThroughTheRegisters)
{
    struct Case {
        uint8_t pagedRom, pageCheck;
        uint8_t status;  // afterwards, enable 0x04 making bit 0 follow bit 2
    } cases[] = {{0x0C, 0x0C, 0x80}, {0x0C, 0x05, 0x85}, {0x1C, 0x0C, 0x80}};
    Ula& ula = machine.GetUla();
    Display& display = machine.GetDisplay();
    for (const Case& c : cases) {
        ASSERT_TRUE(ApplyOnly(machine, dir, 0x0401,
                              {0, 0x04, 0x84, 0x40, 0x1A, 0, c.pagedRom, c.pageCheck, 0x33, 0x18,
                               1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(ula.InterruptEnable(), 0x04);
        EXPECT_EQ(ula.InterruptStatus(), c.status) << std::hex << int(c.pagedRom) << " " << int(c.pageCheck);
        EXPECT_EQ(ula.RomPage(), 0x0C);
        EXPECT_EQ(ula.SoundDivider(), 0x33);
        EXPECT_EQ(ula.Control(), 0x18);
        EXPECT_EQ(display.ScreenStart(), 0x3480);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(display.PaletteRegister(i), i + 1);
    }
    // Pages 0-7 are restored also from behind BASIC's paging lock.
    ula.Write(0xFE05, machine.time, 0x0A, 0);
    ASSERT_EQ(ula.RomPage(), 0x0A);
    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0401, {0, 0, 0, 0, 0, 0, 0x03, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ula.RomPage(), 0x03);
}

// After a reconfiguration the components' clocks start again from 0 while
// the Machine's time runs on: the restored registers are stamped in the
// components' time base, so a screen start restored before the first
// displayed line takes effect in the same frame.
TEST_F(Snapshot, UlaChunkAfterReconfigurationUsesTheComponentsTime)
{
    machine.RunFrames(3);
    machine.Configure(machine.CurrentSettings());
    ASSERT_NE(machine.time, 0u);
    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0401, {0, 0, 0, 0x40, 0x1A, 0, 0x0C, 0xFF, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(machine.GetDisplay().Lists().rawAddress[56 * 128], 0x3480);
}

// A snapshot file without tape chunks: every chunk is visited once and the
// result tells whether any was recognised.
TEST_F(Snapshot, OpenMediaAppliesEveryChunkOfASnapshot)
{
    std::string known = dir / "known.uef";
    ASSERT_TRUE(WritePlain(known, UefBytes()
                                      .Chunk(0x0000, {'h', 'i', 0})
                                      .Chunk(0x0400, {0, 1, 0, 2, 3, 0xF0, 0x00, 0xC0})
                                      .Chunk(0x0999, {})
                                      .Chunk(0x0400, {0, 4, 0, 5, 6, 0xE0, 0x34, 0xD2})
                                      .Chunk(0x0401, Bytes(18, 0))
                                      .Chunk(0x0410, {0x00, 0x01})  // no RAM saved
                                      .bytes));
    std::string unknown = dir / "unknown.UEF";
    ASSERT_TRUE(WritePlain(unknown, UefBytes().Chunk(0x0000, {'h', 'i', 0}).Chunk(0x0999, {}).bytes));

    EXPECT_FALSE(machine.OpenMedia(unknown.c_str()));
    EXPECT_FALSE(machine.OpenMedia((dir / "absent.uef").c_str()));
    EXPECT_TRUE(machine.OpenMedia(known.c_str()));
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    EXPECT_EQ(registers.A, 4);  // the later chunk applied last
    EXPECT_EQ(registers.S, 0xE0);
    EXPECT_EQ(registers.PC, 0xD234);
    EXPECT_TRUE(machine.CurrentSettings().Plus3);  // auto-configured for a snapshot
}

namespace {

struct MachineState {
    CpuRegisters registers;
    Bytes ram;
    Bytes registerFile;  // ULA and display registers
};

// The state at the next instruction boundary.
MachineState Capture(Machine& machine)
{
    machine.GetCpu().FinishCurrentInstruction();
    MachineState state;
    machine.GetCpu().GetRegisters(state.registers);
    for (uint32_t a = 0; a < 0x8000; a++)
        state.ram.push_back(RamByte(machine.GetCpu(), a));
    Ula& ula = machine.GetUla();
    Display& display = machine.GetDisplay();
    state.registerFile = {ula.InterruptEnable(), ula.InterruptStatus(), ula.RomPage(),
                          ula.SoundDivider(), ula.Control(), uint8_t(display.ScreenStart()),
                          uint8_t(display.ScreenStart() >> 8)};
    for (int i = 0; i < 8; i++)
        state.registerFile.push_back(display.PaletteRegister(i));
    return state;
}

void ExpectSame(const MachineState& a, const MachineState& b)
{
    EXPECT_EQ(a.registers.A, b.registers.A);
    EXPECT_EQ(a.registers.X, b.registers.X);
    EXPECT_EQ(a.registers.Y, b.registers.Y);
    EXPECT_EQ(a.registers.S, b.registers.S);
    EXPECT_EQ(a.registers.P & 0xCF, b.registers.P & 0xCF);  // B and bit 5 are no flags
    EXPECT_EQ(a.registers.PC, b.registers.PC);
    EXPECT_EQ(a.registers.aCompanion, b.registers.aCompanion);
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_EQ(a.registerFile, b.registerFile);
}

// The test program as the machine's ROMs: the Ula loads them from the ROM
// folder; a machine whose Ula builds no memory gets it as plain RAM with the
// program at 0xC000. Then the reset that start-up broadcasts starts it.
class ProgramRoms {
public:
    ProgramRoms()
    {
        std::filesystem::create_directory(dir / "roms");
        std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/os.rom");
        std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/basic.rom");
        if (GetHost().RomPath())
            saved = GetHost().RomPath();
        GetHost().SetPathVariable("%ROMPATH%", (dir / "roms").c_str());
    }
    ~ProgramRoms() { GetHost().SetPathVariable("%ROMPATH%", saved.empty() ? nullptr : saved.c_str()); }
    TempDir dir;

private:
    std::string saved;
};

void StartProgram(Machine& machine)
{
    if (machine.GetCpu().StoreSize() == 0) {
        EnsureMemory(machine.GetCpu());
        Bytes rom = ReadRaw(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin");
        ASSERT_EQ(rom.size(), 0x4000u);
        machine.GetCpu().LoadStore(0xC000, 0x4000, rom.data(), nullptr);
    }
    machine.Reset();
}

uint8_t Marker(Machine& machine, uint32_t address) { return RamByte(machine.GetCpu(), address); }
int Written(Machine& m) { return Marker(m, 0x74) | Marker(m, 0x75) << 8; }

// Runs whole frames until the byte at address holds value; false after 1000.
bool RunUntil(Machine& machine, uint32_t address, uint8_t value)
{
    for (int frames = 0; frames < 1000; frames++) {
        if (Marker(machine, address) == value)
            return true;
        machine.RunFrames(1);
    }
    return false;
}

}  // namespace

// A state saved half-way through a run and restored into a new machine at
// start-up gives back the same registers, RAM and ULA state at once, and the
// restored machine then ends exactly as the uninterrupted one. (The machines
// run one after another: SDL has one screen, which each one's display takes
// over when it starts.)
TEST(SnapshotRoundTrip, RestoredRunEndsLikeTheUninterruptedOne)
{
    ProgramRoms roms;
    std::string path = roms.dir / "half-way.uef";
    MachineState saved, finished;
    {
        Machine first{Settings()};
        VideoOutput firstVideo(first, Settings());
        StartProgram(first);
        first.RunFrames(4);
        if (Written(first) == 0 && Marker(first, 0x77) == 0 && Marker(first, 0x3000) == 0)
            GTEST_SKIP() << "the processor does not execute the instruction set yet";
        ASSERT_TRUE(RunUntil(first, 0x77, 1));
        first.RunFrames(3);
        ASSERT_EQ(Marker(first, 0x76), 0x00) << "the program finished too soon";
        ASSERT_TRUE(SaveSnapshot(first, path.c_str()));
        saved = Capture(first);
        ASSERT_TRUE(RunUntil(first, 0x76, 0xD0));
        finished = Capture(first);
        EXPECT_FALSE(finished.ram == saved.ram);
    }
    {
        Machine second{Settings()};
        StartProgram(second);  // broadcasts the start-up reset, as the program does
        ASSERT_TRUE(second.OpenMedia(path.c_str()));
        ExpectSame(Capture(second), saved);
        // It goes on from there: the start-up reset does not begin it again.
        int before = Written(second);
        second.RunFrames(1);
        EXPECT_GT(Written(second), before);
        ASSERT_TRUE(RunUntil(second, 0x76, 0xD0));
        ExpectSame(Capture(second), finished);
    }
    {
        // Opened into a machine already running, parked somewhere inside an
        // instruction, the snapshot takes over just the same.
        Machine third{Settings()};
        StartProgram(third);
        third.RunFrames(2);
        ASSERT_TRUE(third.OpenMedia(path.c_str()));
        ExpectSame(Capture(third), saved);
        ASSERT_TRUE(RunUntil(third, 0x76, 0xD0));
        ExpectSame(Capture(third), finished);
    }
}

// Multiplexed display and its extra palette travel with the snapshot.
TEST(SnapshotRoundTrip, MultiplexedDisplayAndExtraPalette)
{
    TempDir dir;
    std::string path = dir / "colours.uef";
    Machine first{Settings()};
    EnsureMemory(first.GetCpu());
    first.GetDisplay().SetMultiplexRequested(true);
    uint8_t colours[256 * 4] = {};
    for (int i = 0; i < 256 * 4; i++)
        colours[i] = (i % 4 == 3) ? 0 : uint8_t(i * 7 + 1);
    first.GetDisplay().SetExtraPalette(colours);
    ASSERT_TRUE(SaveSnapshot(first, path.c_str()));

    Machine second{Settings()};
    EnsureMemory(second.GetCpu());
    ASSERT_FALSE(second.GetDisplay().MultiplexRequested());
    ASSERT_TRUE(ApplyOnly(second, dir, 0x0006, {0}));  // only 1 turns it on
    EXPECT_FALSE(second.GetDisplay().MultiplexRequested());
    ASSERT_TRUE(second.OpenMedia(path.c_str()));
    EXPECT_TRUE(second.GetDisplay().MultiplexRequested());
    uint8_t restored[256 * 4];
    second.GetDisplay().GetExtraPalette(restored);
    EXPECT_EQ(Bytes(restored, restored + sizeof restored), Bytes(colours, colours + sizeof colours));
}

namespace {

// The picture of the last drawn frame, as rows of 24-bit pixels.
Bytes ScreenPixels(VideoOutput& video)
{
    Bytes pixels;
    SDL_Surface* copy = video.CopyScreen();
    if (!copy)
        return pixels;
    SDL_LockSurface(copy);
    const uint8_t* row = static_cast<const uint8_t*>(copy->pixels);
    for (int y = 0; y < copy->h; y++, row += copy->pitch)
        pixels.insert(pixels.end(), row, row + copy->w * 3);
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    return pixels;
}

}  // namespace

// The restored machine's first frame shows the screen the saved machine
// showed: mode, screen start and palette come back with the ULA's registers
// (the program set them up only in the machine that was saved).
TEST(SnapshotRoundTrip, RestoredMachineShowsTheSameScreen)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ProgramRoms roms;
    std::string path = roms.dir / "screen.uef";
    Bytes before;
    {
        Machine first{Settings()};
        VideoOutput firstVideo(first, Settings());
        StartProgram(first);
        ASSERT_TRUE(RunUntil(first, 0x77, 1));
        first.RunFrames(2);
        ASSERT_TRUE(SaveSnapshot(first, path.c_str()));
        before = ScreenPixels(firstVideo);
    }
    ASSERT_FALSE(before.empty());
    Machine second{Settings()};
    VideoOutput secondVideo(second, Settings());
    StartProgram(second);
    ASSERT_TRUE(second.OpenMedia(path.c_str()));
    second.RunFrames(1);
    Bytes after = ScreenPixels(secondVideo);
    EXPECT_TRUE(after == before) << "pixels " << after.size() << " vs " << before.size();
}

// Auto-configuration for a snapshot needs both Autoload and Autoconfigure:
// the Plus 3 goes on and the DFS ROM comes out (no disc was named); the ADFS
// ROM stays, inside the Plus 3.
TEST(SnapshotAutoconfigure, OnlyWithAutoloadAndAutoconfigure)
{
    TempDir dir;
    std::string path = dir / "state.uef";
    ASSERT_TRUE(WritePlain(path, UefBytes()
                                     .Chunk(0x0400, {0x00, 0x12, 0x30, 0x34, 0x56, 0xF0, 0x00, 0xD0})
                                     .Chunk(0x0401, Bytes(18, 0))
                                     .Chunk(0x0410, {0x00, 0x01})
                                     .Chunk(0x0411, {0})
                                     .bytes));
    const struct {
        bool autoload, autoconfigure, changed;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        Settings settings;
        settings.Autoload = c.autoload;
        settings.Autoconfigure = c.autoconfigure;
        Machine machine(settings);
        EnsureMemory(machine.GetCpu());
        Ula& ula = machine.GetUla();
        ula.SetSlotType(3, Ula::SLOT_WRITABLE);
        ula.SetSlotType(4, Ula::SLOT_ROM);
        EXPECT_TRUE(machine.OpenMedia(path.c_str()));
        EXPECT_EQ(machine.CurrentSettings().Plus3, c.changed) << c.autoload << c.autoconfigure;
        EXPECT_EQ(ula.SlotType(3), c.changed ? Ula::SLOT_EMPTY : Ula::SLOT_WRITABLE);
        EXPECT_EQ(ula.SlotType(4), Ula::SLOT_ROM);
    }
}

// Opening a snapshot into a running machine brings the processor to an
// instruction boundary first; the cycles that takes are the machine's next
// cycles, so the processor's clocks still meet the machine's at every slice.
TEST(SnapshotClock, ProcessorStaysOnTheMachinesTimeAcrossSnapshotOpens)
{
    TempDir dir;
    MachineHarness h(Settings{}, OMBRIX_ROM_DIR);
    h.Reset();
    h.RunFrames(5);
    std::string path = dir / "state.uef";
    ASSERT_TRUE(SaveSnapshot(h.GetMachine(), path.c_str()));
    Machine& m = h.GetMachine();
    for (int i = 0; i < 10; ++i) {
        // Each run ends with the processor parked inside an instruction.
        h.RunFrames(1);
        ASSERT_TRUE(m.OpenMedia(path.c_str()));
    }
    h.RunFrames(2);
    EXPECT_EQ(m.GetCpu().Bus().CycleCount(), m.time);
    EXPECT_EQ(m.GetCpu().Bus().framePosition, m.time % FRAME_CYCLES);
}
