// Sideways ROMs and sideways RAM of the user's choice, as Acorn's operating
// system finds and uses them: a ROM of our own answering *HELP and its own
// command, entered as a language by name, the ROM table listing exactly the
// fitted slots, and sideways RAM that a program writes, which lasts through
// BREAK and a snapshot in another process but not a power-on.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fixtures/ProgramRun.h"
#include "fixtures/RealRoms.h"
#include "host/SnapshotFiles.h"
#include "machine/Snapshot.h"
#include "support/TempDir.h"

namespace {

const std::string TOOL = OMBRIX_FIXTURE_DIR "/sideways_tool.bin";

Settings WithSlots(const std::vector<std::pair<int, std::string>>& slots)
{
    Settings s = RealRomMachine::DefaultSettings();
    for (const auto& [page, value] : slots)
        s.Roms[page] = value;
    return s;
}

// A service ROM that claims nothing, titled `title`.
std::string ServiceRom(const std::string& title)
{
    std::string rom(0x4000, '\0');
    rom[3] = '\x4C', rom[4] = '\x40', rom[5] = '\x80';  // JMP &8040: RTS
    rom[6] = '\x82';
    rom.replace(9, title.size(), title);
    const size_t copyright = 9 + title.size();
    rom[7] = char(copyright);
    rom.replace(copyright, 4, std::string("\0(C)", 4));
    rom[0x40] = '\x60';
    return rom;
}

// Runs the sideways RAM writer from BASIC; true when it finished.
bool RunRamWriter(RealRomMachine& m)
{
    std::string program = TempDir::Read(OMBRIX_FIXTURE_DIR "/sideways_ram_writer.bin");
    if (program.empty())
        return false;
    for (size_t i = 0; i < program.size(); ++i)
        m.Harness().Poke(uint16_t(0x2000 + i), uint8_t(program[i]));
    m.Type("CALL &2000\r");
    for (int frame = 0; frame < 200 && m.Peek(0x79) != 0xFF; frame += 5)
        m.RunFrames(5);
    return m.Peek(0x79) == 0xFF;
}

std::vector<uint8_t> WrittenPattern()
{
    std::vector<uint8_t> ram(0x4000, 0);
    for (int i = 0; i < 256; ++i)
        ram[i] = uint8_t(i ^ 0x5A);
    ram[0x3FFF] = 0xC3;
    return ram;
}

std::vector<uint8_t> SidewaysRam(Machine& machine, int page)
{
    std::vector<uint8_t> bytes;
    machine.GetUla().ReadSidewaysRam(page, bytes);
    return bytes;
}

}  // namespace

TEST(RealRomSideways, ARomOfOurOwnInSlot5AnswersHelpAndItsOwnCommand)
{
    REQUIRE_REAL_ROMS();
    RealRomMachine m(WithSlots({{5, TOOL}}));
    ASSERT_TRUE(m.GetMachine().SlotNotes().empty());
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    m.Type("*HELP\r");
    EXPECT_TRUE(m.RunUntilScreenHas("OMBRIX TOOL", 200)) << m.ScreenDump();
    m.Type("*TOOLHI\r");
    EXPECT_TRUE(m.RunUntilScreenHas("HELLO FROM TOOL", 200)) << m.ScreenDump();
    // A command nobody claims is still refused by the OS.
    m.Type("*NOSUCH\r");
    EXPECT_TRUE(m.RunUntilScreenHas("Bad command", 200)) << m.ScreenDump();
}

TEST(RealRomSideways, ALanguageRomOfOurOwnIsEnteredByName)
{
    REQUIRE_REAL_ROMS();
    RealRomMachine m(WithSlots({{5, TOOL}}));
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    EXPECT_FALSE(m.ScreenHas("OMBRIX LANGUAGE"));  // BASIC, ROM 11, is the language at power-on
    m.Type("*OLANG\r");
    EXPECT_TRUE(m.RunUntilScreenHas("OMBRIX LANGUAGE", 200)) << m.ScreenDump();
}

// OS 1.00's table at 0x02A0 + n: the type byte of each ROM it found at
// power-on. Sideways RAM that holds nothing yet has no header, and an empty
// slot floats: neither is listed.
TEST(RealRomSideways, TheRomTableListsExactlyTheFittedSlots)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    const std::string service = dir.Write("service.rom", ServiceRom("OWN SERVICE"));
    RealRomMachine m(WithSlots({{1, service}, {5, TOOL}, {6, "ram"}, {14, service + ".gz-not"}}));
    // The missing file is said and leaves its slot empty.
    ASSERT_EQ(m.GetMachine().SlotNotes().size(), 1u);
    EXPECT_NE(m.GetMachine().SlotNotes()[0].find("ROM14: "), std::string::npos);
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    std::array<uint8_t, 16> table{}, expected{};
    for (int n = 0; n < 16; ++n)
        table[n] = m.Peek(uint16_t(0x02A0 + n));
    expected[1] = 0x82;
    expected[5] = 0xC2;
    expected[11] = 0x60;  // BASIC
    EXPECT_EQ(table, expected);
}

TEST(RealRomSideways, SidewaysRamKeepsWhatAProgramWroteAcrossBreakButNotPowerOn)
{
    REQUIRE_REAL_ROMS();
    const Settings s = WithSlots({{6, "ram"}});
    {
        RealRomMachine m(s);
        ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
        ASSERT_TRUE(RunRamWriter(m)) << m.ScreenDump();
        // The program read back what it wrote, through the paged slot.
        EXPECT_EQ(m.Peek(0x70), 0x5A);
        EXPECT_EQ(m.Peek(0x71), 0xA5);
        EXPECT_EQ(m.Peek(0x72), 0xC3);
        m.Type("PRINT 6*7\r");
        EXPECT_TRUE(m.RunUntilScreenHas("42", 100)) << m.ScreenDump();

        Ula& ula = m.Harness().GetUla();
        ula.BeginKeySequence();
        ula.PressKey(15, 0x01);  // BREAK
        ula.SetStepDelay(FRAME_CYCLES);
        ula.ReleaseKey(15, 0x01);
        m.RunFrames(100);
        EXPECT_TRUE(m.ScreenHas(">")) << m.ScreenDump();
        EXPECT_EQ(SidewaysRam(m.GetMachine(), 6), WrittenPattern());
    }
    RealRomMachine poweredOn(s);
    EXPECT_EQ(SidewaysRam(poweredOn.GetMachine(), 6), std::vector<uint8_t>(0x4000, 0));
}

// Saved by this process, opened by the program in a run of its own, which
// saves again at its end: the sideways RAM came through both.
TEST(RealRomSideways, SidewaysRamSurvivesASnapshotRoundTripInANewProcess)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    const std::string saved = dir / "saved.uef", again = dir / "again.uef";
    const std::string config = dir.Write("ombrix.cfg", "ROM6 = ram\n");
    {
        RealRomMachine m(WithSlots({{6, "ram"}}));
        ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
        ASSERT_TRUE(RunRamWriter(m)) << m.ScreenDump();
        ASSERT_TRUE(SaveSnapshot(m.GetMachine(), saved.c_str()));
    }
    ProgramOutput out = RunOmbrixCapturing("--headless --config " + ShellQuote(config) + " --rom-path " +
                                           ShellQuote(RealRomFolder()) + " --frames 50 --save-state " +
                                           ShellQuote(again) + " " + ShellQuote(saved));
    ASSERT_EQ(out.status, 0) << out.text;

    // Opened into a machine without sideways RAM, the snapshot fits it.
    RealRomMachine restored;
    std::vector<uint8_t> image;
    ASSERT_TRUE(ReadSnapshotFile(again.c_str(), image));
    FileSnapshotMedia files;
    SnapshotLoad load = LoadSnapshot(restored.GetMachine(), image.data(), image.size(), files);
    EXPECT_TRUE(load.restored);
    EXPECT_TRUE(load.notes.empty());
    EXPECT_EQ(SidewaysRam(restored.GetMachine(), 6), WrittenPattern());
    restored.Type("PRINT 6*7\r");
    EXPECT_TRUE(restored.RunUntilScreenHas("42", 100)) << restored.ScreenDump();
}
