// The memory map of the SloggerMRB modes, the ROM slots and the wait tables,
// measured through the processor's own bus.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"

namespace {

// Timed accesses made by the processor core in place of instructions: for
// each probe the core idles on a ROM page (one cycle each) up to the probe's
// frame position, then reads the probe's address once.
struct Probe {
    uint16_t address;
    uint32_t line, column;
    uint32_t cycles = 0;
};

std::vector<Probe>* probes = nullptr;
size_t probesDone = 0;

void ProbeStep(CpuState&, CpuBus& bus)
{
    if (!probes || probesDone == probes->size()) {
        bus.Idle(0xC0);
        return;
    }
    Probe& p = (*probes)[probesDone];
    while (bus.framePosition != p.line * 128 + p.column)
        bus.Idle(0xC0);
    uint32_t before = bus.CycleCount();
    bus.Read(p.address);
    p.cycles = bus.CycleCount() - before;
    ++probesDone;
}

// Runs the probes with the processor's code at `pc` (which chooses the
// region map) and returns their cycle counts.
std::vector<uint32_t> Measure(MachineHarness& h, std::vector<Probe> list, uint16_t pc = 0xE000)
{
    CpuRegisters registers = h.Registers();
    registers.PC = pc;
    h.GetCpu().SetRegisters(registers);
    h.GetCpu().SetInstructionStep(ProbeStep);
    probes = &list;
    probesDone = 0;
    for (int frames = 0; probesDone < list.size() && frames < int(list.size()) + 2; ++frames)
        h.RunFrames(1);
    probes = nullptr;
    std::vector<uint32_t> cycles;
    for (const Probe& p : list)
        cycles.push_back(p.cycles);
    return cycles;
}

class UlaMemory : public ::testing::Test {
protected:
    UlaMemory()
    {
        roms.AddFixture("os.rom", "ula_os");
        roms.AddFixture("os300.rom", "ula_os");
        roms.AddFixture("basic.rom", "ula_basic");
    }
    std::unique_ptr<MachineHarness> Build(int mode)
    {
        Settings settings;
        settings.SloggerMRB = mode;
        return std::make_unique<MachineHarness>(settings, roms.path);
    }
    RomFolder roms;
};

}  // namespace

// The standard machine: RAM at 1 MHz, all of it held during the screen fetch
// of the 20 KB modes (a held access is made once the fetch ends at column 80,
// so it completes at 82); ROM at 2 MHz; page 0xFE at 1 MHz.
TEST_F(UlaMemory, StandardMachineTiming)
{
    auto h = Build(0);
    Ula& ula = h->GetUla();

    ula.SetContention(6);  // screen modes 4-6
    EXPECT_EQ(Measure(*h, {{0x3000, 100, 80}, {0x3000, 100, 81}, {0x0100, 300, 10}, {0x7FFF, 100, 11}}),
              (std::vector<uint32_t>{2, 1, 2, 1}));

    ula.SetContention(0);  // screen modes 0-2
    EXPECT_EQ(Measure(*h, {{0x3000, 20, 10}, {0x3000, 55, 79}, {0x3000, 56, 0}, {0x3000, 100, 10},
                           {0x0000, 100, 79}, {0x5000, 311, 80}, {0x3000, 100, 81}}),
              (std::vector<uint32_t>{2, 1, 82, 72, 3, 2, 1}));

    // ROM and everything above 0x8000 but page 0xFE: one cycle, even while
    // the RAM is held.
    EXPECT_EQ(Measure(*h, {{0x8000, 100, 10}, {0xBFFF, 100, 20}, {0xC000, 200, 30}, {0xFDFF, 60, 0},
                           {0xFF00, 100, 40}, {0xFFFF, 100, 50}}),
              (std::vector<uint32_t>(6, 1)));
    EXPECT_EQ(Measure(*h, {{0xFE00, 100, 10}, {0xFE07, 100, 11}, {0xFEFF, 20, 12}}),
              (std::vector<uint32_t>{2, 1, 2}));
}

// Turbo RAM: the low 16 KB is fast until the first screen-mode change
// claims 0x3000-0x7FFF for the screen.
TEST_F(UlaMemory, TurboRamIsFastUntilTheFirstModeChange)
{
    auto h = Build(1);
    Ula& ula = h->GetUla();
    EXPECT_EQ(Measure(*h, {{0x2000, 100, 10}, {0x3000, 100, 10}, {0x3FFF, 100, 12}, {0x4000, 100, 14},
                           {0xFE00, 100, 16}}),
              (std::vector<uint32_t>{1, 1, 1, 2, 2}));

    ula.SetContention(6);
    EXPECT_EQ(Measure(*h, {{0x2000, 100, 10}, {0x3000, 100, 10}}), (std::vector<uint32_t>{1, 2}));
    ula.SetContention(0);
    EXPECT_EQ(Measure(*h, {{0x2000, 100, 10}, {0x3000, 100, 10}, {0x7FFF, 20, 10}}),
              (std::vector<uint32_t>{1, 72, 2}));
}

// The same through the control register: the Display hears of each screen
// mode change and asks for the matching timing.
TEST_F(UlaMemory, ScreenModeWritesSetTheTiming)
{
    auto h = Build(1);
    auto control = [&](uint8_t value) { h->GetMachine().RoutedWrite(0xFE07, 0, value, 0); };
    std::vector<Probe> list = {{0x3000, 100, 10}, {0x5000, 100, 20}, {0x2000, 100, 30}};
    EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{1, 2, 1}));
    control(0x30);  // mode 6
    EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{2, 2, 1}));
    control(0x08);  // mode 1
    EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{72, 62, 1}));
    control(0x38);  // mode "7" is mode 4
    EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{2, 2, 1}));

    h.reset();  // one machine at a time: SDL has one video surface

    auto standard = Build(0);
    standard->GetMachine().RoutedWrite(0xFE07, 0, 0x10, 0);  // mode 2
    EXPECT_EQ(Measure(*standard, list), (std::vector<uint32_t>{72, 62, 52}));
}

// Configuring again keeps the timing of the screen mode in force: the
// Display keeps its mode and will not report it again.
TEST_F(UlaMemory, ReconfiguringKeepsTheScreenTiming)
{
    auto h = Build(0);
    Machine& m = h->GetMachine();
    std::vector<Probe> list = {{0x3000, 100, 10}, {0x2000, 100, 30}};
    m.RoutedWrite(0xFE07, 0, 0x08, 0);  // mode 1
    EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{72, 52}));
    for (int mode : {0, 1, 0}) {
        Settings settings;
        settings.SloggerMRB = mode;
        m.Configure(settings);
        m.RoutedWrite(0xFE07, 0, 0x08, 0);  // the same mode again: no change
        EXPECT_EQ(Measure(*h, list), (std::vector<uint32_t>{72, mode == 1 ? 1u : 52u})) << mode;
    }
}

// Shadow RAM: programs have their own 32 KB, fast; the OS screen driver
// (code at 0xC000-0xDFFF) sees the displayed bank at 0x3000-0x7FFF.
TEST_F(UlaMemory, ShadowRamViews)
{
    auto h = Build(2);
    const uint16_t program = 0x1000, screenDriver = 0xC000;

    // The stack page is shared, the screen area is not.
    h->Poke(0x0100, 0x11, program);
    EXPECT_EQ(h->Peek(0x0100, screenDriver), 0x11);
    h->Poke(0x5000, 0x22, program);
    EXPECT_EQ(h->Peek(0x5000, screenDriver), 0x00);
    EXPECT_EQ(h->Peek(0x5000, program), 0x22);
    h->Poke(0x5000, 0x33, screenDriver);
    EXPECT_EQ(h->Peek(0x5000, program), 0x22);
    // Both see the same ROMs.
    EXPECT_EQ(h->Peek(0x8000, program), 'B');
    EXPECT_EQ(h->Peek(0x8000, screenDriver), 'B');

    EXPECT_EQ(Measure(*h, {{0x5000, 100, 10}, {0x1000, 100, 10}}, program), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(Measure(*h, {{0x5000, 100, 10}, {0x1000, 100, 10}}, screenDriver), (std::vector<uint32_t>{2, 1}));

    // Through the trapped register: bit 7 shows programs the lower bank.
    EXPECT_TRUE(h->GetMachine().CurrentIoMap().IsTrapped(0xFC7F));
    h->GetMachine().RoutedWrite(0xFC7F, 0, 0x80, 0);
    EXPECT_EQ(h->Peek(0x5000, program), 0x33);
    h->Poke(0x5001, 0x44, 0xE000);
    EXPECT_EQ(h->Peek(0x5001, screenDriver), 0x44);
    EXPECT_EQ(Measure(*h, {{0x5000, 100, 10}}, program), (std::vector<uint32_t>{2}));
    h->GetMachine().RoutedWrite(0xFC7F, 0, 0x00, 0);
    EXPECT_EQ(h->Peek(0x5000, program), 0x22);
}

// In shadow mode every view of memory pages the same ROM, and the keyboard
// page sends writes to the sink in every view.
TEST_F(UlaMemory, ShadowModePagesEveryView)
{
    roms.Add("slot3.rom", RomFolder::Image("SLOT3"));
    auto h = Build(2);
    Machine& m = h->GetMachine();
    ASSERT_TRUE(h->GetUla().LoadRom("%ROMPATH%/slot3.rom", 3));
    h->GetUla().SetSlotType(3, Ula::SLOT_WRITABLE);
    m.RoutedWrite(0xFE05, 0, 0x0C, 0);
    m.RoutedWrite(0xFE05, 0, 0x03, 0);
    for (uint8_t shadow : {0x00, 0x80}) {
        m.RoutedWrite(0xFC7F, 0, shadow, 0);
        for (uint16_t code : {0x1000, 0xC000, 0xE000})
            EXPECT_EQ(h->Peek(0x8000, code), 'S') << std::hex << code << " " << int(shadow);
    }
    h->Poke(0x8001, 0x99, 0xC000);
    EXPECT_EQ(h->Peek(0x8001, 0x1000), 0x99);  // one writable slot behind all views

    m.RoutedWrite(0xFE05, 0, 0x08, 0);
    for (uint16_t code : {0x1000, 0xC000, 0xE000})
        h->Poke(0x8002, 0x77, code);
    m.RoutedWrite(0xFE05, 0, 0x0C, 0);
    m.RoutedWrite(0xFE05, 0, 0x03, 0);
    EXPECT_EQ(h->Peek(0x8002, 0x1000), 'O');

    // An empty slot floats in every view, and keeps no write.
    m.RoutedWrite(0xFE05, 0, 0x05, 0);
    for (uint16_t code : {0x1000, 0xC000, 0xE000}) {
        h->Poke(0x9ABC, 0x11, code);
        EXPECT_EQ(h->Peek(0x9ABC, code), 0x9A) << std::hex << code;
    }
}

TEST_F(UlaMemory, ShadowControlIsTrappedOnlyInShadowMode)
{
    auto h = Build(2);
    h->GetMachine().Configure([] {
        Settings s;
        s.SloggerMRB = 0;
        return s;
    }());
    EXPECT_FALSE(h->GetMachine().CurrentIoMap().IsTrapped(0xFC7F));
    // Written anyway, it changes nothing.
    h->Poke(0x5000, 0x55);
    h->GetUla().Write(0xFC7F, 0, 0x00, 0);
    EXPECT_EQ(h->Peek(0x5000, 0x1000), 0x55);
}

// In every screen mode the processor's RAM accesses are held on exactly the
// lines on which the display fetches a screen byte every cycle: all 256
// displayed lines in modes 0-2, the 8 fetched lines of each of the 25
// character rows in mode 3, none in modes 4-6, whose fetch takes every
// other cycle. Measured at column 10 of each line through the processor's
// bus, against the display's gather list of the same mode.
TEST_F(UlaMemory, ProcessorIsHeldOnTheLinesTheDisplayFetches)
{
    auto h = Build(0);
    std::vector<Probe> list;
    for (uint32_t line = 0; line < 312; ++line)
        list.push_back({0x3000, line, 10});
    // Mode 0 last: the machine starts in it, and only a change sets the timing.
    for (int mode : {1, 2, 3, 4, 5, 6, 0}) {
        SCOPED_TRACE(mode);
        h->GetMachine().RoutedWrite(0xFE07, 0, uint8_t(mode << 3), 0);
        h->RunFrames(2);  // the frame end builds the list from the top
        std::vector<uint32_t> cycles = Measure(*h, list);
        const GatherList& lists = h->GetMachine().GetDisplay().Lists();
        std::vector<uint32_t> held, fetched;
        for (uint32_t line = 0; line < 312; ++line)
            if (cycles[line] > 2)
                held.push_back(line);
        for (uint32_t j = 0; j < GatherList::LINES; ++j) {
            uint32_t s = (GatherList::FIRST_LINE + j) * 128;
            if (!lists.blankLine[j] && lists.gatherSource[s] != lists.gatherSource[s + 1])
                fetched.push_back(GatherList::FIRST_LINE + j);
        }
        EXPECT_EQ(held, fetched);
        size_t expected = mode <= 2 ? 256 : mode == 3 ? 200 : 0;
        EXPECT_EQ(held.size(), expected);
    }
}

TEST_F(UlaMemory, NoWaitsModeNeverWaits)
{
    auto h = Build(3);
    std::vector<Probe> list;
    for (uint16_t address : {0x0000, 0x3000, 0x5800, 0x7FFF, 0x8000, 0xFE00, 0xFE05, 0xFFFF})
        for (uint32_t line : {20u, 100u})
            for (uint32_t column : {10u, 81u})
                list.push_back({address, line, column});
    for (int screenMode : {0, 3, 6}) {
        h->GetUla().SetContention(screenMode);
        EXPECT_EQ(Measure(*h, list), std::vector<uint32_t>(list.size(), 1));
    }
}

// Store layout: RAM first, then the images and the sink page as loaded.
TEST_F(UlaMemory, SlotsGetMemoryOnce)
{
    roms.Add("adfs.rom", RomFolder::Image("ADFS"));
    roms.Add("DFSE00r3.rom", RomFolder::Image("DFS"));
    auto h = Build(0);
    Ula& ula = h->GetUla();
    EXPECT_EQ(ula.RamStoreAddress(), 0u);
    EXPECT_EQ(ula.SlotPage(Ula::SLOT_BASIC), 0x8000u);
    EXPECT_EQ(ula.SinkPage(), 0xC000u);
    EXPECT_EQ(ula.SlotPage(Ula::SLOT_OS), 0xC100u);
    EXPECT_EQ(ula.SlotType(Ula::SLOT_BASIC), Ula::SLOT_ROM);
    EXPECT_EQ(ula.SlotType(Ula::SLOT_OS), Ula::SLOT_ROM);

    ASSERT_TRUE(ula.LoadRom("%ROMPATH%/adfs.rom", 4));
    uint32_t adfs = ula.SlotPage(4);
    ASSERT_TRUE(ula.LoadRom("%ROMPATH%/adfs.rom", 4));
    EXPECT_EQ(ula.SlotPage(4), adfs);
    ASSERT_TRUE(ula.LoadRom("%ROMPATH%/DFSE00r3.rom", 3));
    EXPECT_EQ(ula.SlotPage(3), adfs + 0x4000);

    // ROM numbers and pages share the slot rule.
    const int slots[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 8, 9, 10, 11, 12, 13};
    for (int n = 0; n <= 16; ++n)
        EXPECT_EQ(Ula::SlotOf(n), slots[n]) << n;
    EXPECT_FALSE(ula.LoadRom("%ROMPATH%/adfs.rom", 17));
    EXPECT_FALSE(ula.LoadRom("%ROMPATH%/adfs.rom", -1));
}

// Images load plain or gzip-compressed; a short one fills the start of its
// slot and zeros the rest, a long one is cut at 16 KB; unreadable ones fail
// and leave the slot as it was.
TEST_F(UlaMemory, RomImages)
{
    auto h = Build(0);
    Ula& ula = h->GetUla();
    auto slot3 = [&](uint16_t offset) {
        return h->Peek(uint16_t(0x8000 + offset));
    };
    auto page3 = [&] {
        h->GetUla().Write(0xFE05, 0, 12, 0);
        h->GetUla().Write(0xFE05, 0, 3, 0);
    };

    std::string full = RomFolder::Image("FULL", char(0xEE));
    full += "beyond";
    roms.Add("full.rom", full);
    ASSERT_TRUE(ula.LoadRom("%ROMPATH%/full.rom", 3));
    page3();
    EXPECT_EQ(slot3(0), 'F');
    EXPECT_EQ(slot3(0x3FFF), 0xEE);

    gzFile gz = gzopen((roms / "short.rom").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, "SHORT", 5);
    gzclose(gz);
    ASSERT_TRUE(ula.LoadRom("%ROMPATH%/short.rom", 3));
    EXPECT_EQ(slot3(0), 'S');
    EXPECT_EQ(slot3(4), 'T');
    EXPECT_EQ(slot3(5), 0x00);       // not the earlier image's bytes
    EXPECT_EQ(slot3(0x3FFF), 0x00);

    std::filesystem::create_directory(roms / "folder.rom");
    roms.Add("broken.rom", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-not-deflate", 29));
    for (const char* bad : {"%ROMPATH%/missing.rom", "%ROMPATH%/folder.rom", "%ROMPATH%/broken.rom"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ula.LoadRom(bad, 5));
        EXPECT_EQ(ula.SlotType(5), Ula::SLOT_EMPTY);
        EXPECT_EQ(ula.SlotPage(5), ula.RamStoreAddress());
    }
}

// A missing BASIC or OS image is fatal; configuration goes on regardless and
// the failures reach the machine's owner, with their reasons, once the run
// loop starts.
TEST_F(UlaMemory, MissingImagesReportFatalErrors)
{
    const struct {
        int mode;
        std::vector<const char*> present;
        std::vector<Reported> events;
    } cases[] = {
        {0, {"os.rom", "basic.rom"}, {}},
        {0, {}, {Reported::BasicRomFailed, Reported::OsRomFailed}},
        {0, {"basic.rom"}, {Reported::OsRomFailed}},
        {1, {"os.rom"}, {Reported::BasicRomFailed}},
        {2, {"os.rom", "basic.rom"}, {Reported::OsRomFailed}},
        {2, {"os300.rom", "basic.rom"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        RomFolder folder;
        for (const char* name : c.present)
            folder.Add(name, RomFolder::Image(name));
        Settings settings;
        settings.SloggerMRB = c.mode;
        MachineHarness h(settings, folder.path);
        EXPECT_TRUE(h.Events().empty());
        h.Reset();
        h.RunFrames(2);
        EXPECT_EQ(h.Events(), c.events);
        std::vector<std::string> reasons;
        for (Reported report : c.events)
            reasons.push_back(report == Reported::OsRomFailed ? h.GetUla().OsRomError() : h.GetUla().BasicRomError());
        EXPECT_EQ(h.Observer().Reasons(), reasons);
        for (const std::string& why : reasons)
            EXPECT_NE(why.find(".rom"), std::string::npos) << why;
        for (int slot : {Ula::SLOT_BASIC, Ula::SLOT_OS}) {
            bool failed = h.GetUla().SlotPage(slot) == h.GetUla().RamStoreAddress();
            EXPECT_EQ(h.GetUla().SlotType(slot), failed ? Ula::SLOT_EMPTY : Ula::SLOT_ROM);
        }
    }
}
