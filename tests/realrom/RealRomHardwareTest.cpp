// The hardware's answers as Acorn's operating system and programs running on
// it see them: empty sideways slots, the keyboard page's upper bits, the
// cassette data register, and the Plus 3 with its ADFS ROM.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fixtures/AdfsImage.h"
#include "fixtures/RealRoms.h"
#include "support/TempDir.h"

namespace {

// OS 1.00's table of the sideways ROMs it found at power-on: the ROM type
// byte of ROM n at 0x02A0 + n, 0 where there is none.
constexpr uint16_t ROM_TABLE = 0x02A0;
using RomTable = std::array<uint8_t, 16>;

RomTable ReadRomTable(const RealRomMachine& m)
{
    RomTable table{};
    for (int n = 0; n < 16; ++n)
        table[n] = m.Peek(uint16_t(ROM_TABLE + n));
    return table;
}

// Runs until BASIC's prompt is on the screen; the frames that took, or -1.
int FramesToPrompt(RealRomMachine& m, int limit = RealRomMachine::START_UP_FRAMES)
{
    for (int frame = 0; frame <= limit; ++frame) {
        if (m.ScreenHas(">"))
            return frame;
        m.RunFrames(1);
    }
    return -1;
}

// A service ROM of our own: a header whose copyright offset points at
// "\0(C)" and a service entry that claims nothing.
std::string ServiceRom(uint8_t type)
{
    std::string rom(0x4000, '\0');
    const char header[] = {0, 0, 0, '\x4C', '\x20', '\x80', char(type), 11, 1, 'H', 'W', 0, '(', 'C', ')', 0};
    rom.replace(0, sizeof header, header, sizeof header);
    rom[0x20] = '\x60';  // RTS
    return rom;
}

Settings Plus3Manual()
{
    Settings s = RealRomMachine::DefaultSettings();
    s.Plus3 = true;
    s.Autoconfigure = false;
    s.Autoload = false;
    return s;
}

}  // namespace

// The OS's power-on scan finds no header in an empty slot, which floats (its
// copyright offset at 0x8007 reads 0x80, and 0x8080 reads 0x80, not 0), and
// moves on at once: BASIC's prompt comes by frame 30 (49 frames when empty
// slots showed BASIC and each was compared a kilobyte at a time with every
// higher slot). The ROM table then holds the fitted ROMs and nothing else:
// BASIC as ROM 11 (ROM 10 reads the same and gives way to it), a ROM of our
// own in slot 1, the Plus 3's ADFS as ROM 4.
TEST(RealRomHardware, TheStartUpSkipsEmptySlotsAndItsRomTableListsTheFittedRoms)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    std::string own = dir.Write("own.rom", ServiceRom(0x82));
    struct Case {
        const char* what;
        bool plus3;
        bool ownRom;
        RomTable table;
    };
    RomTable basicOnly{}, withOwn{}, withAdfs{};
    basicOnly[11] = withOwn[11] = withAdfs[11] = 0x60;
    withOwn[1] = 0x82;
    withAdfs[4] = 0x82;
    const Case cases[] = {
        {"OS and BASIC", false, false, basicOnly},
        {"a ROM of our own in slot 1", false, true, withOwn},
        {"the Plus 3 with Autoconfigure off", true, false, withAdfs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = c.plus3 ? Plus3Manual() : RealRomMachine::DefaultSettings();
        RealRomMachine m(s);
        if (c.ownRom) {
            ASSERT_TRUE(m.Harness().GetUla().LoadRom(own.c_str(), 1));
        }
        int frames = FramesToPrompt(m);
        ASSERT_GE(frames, 0) << m.ScreenDump();
        EXPECT_LE(frames, 30);
        EXPECT_EQ(ReadRomTable(m), c.table);
        EXPECT_EQ(m.ScreenHas("Acorn ADFS"), c.plus3) << m.ScreenDump();
    }
}

// A program of our own, called from BASIC, reads what the hardware answers:
// the keyboard drives only the row lines, so with no key down LDA &BFFF
// gives &B0 (the upper lines keep the address's high byte); an empty slot
// gives each address's high byte; 0xFE04 reads the receive side whatever
// was written to it, in cassette input and output mode alike.
TEST(RealRomHardware, AProgramReadsTheFloatingBusAndTheCassetteReceiveSide)
{
    REQUIRE_REAL_ROMS();
    RealRomMachine m;
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    std::string program = TempDir::Read(OMBRIX_FIXTURE_DIR "/hardware_answers.bin");
    ASSERT_FALSE(program.empty());
    for (size_t i = 0; i < program.size(); ++i)
        m.Harness().Poke(uint16_t(0x2000 + i), uint8_t(program[i]));
    m.Type("CALL &2000\r");
    for (int frame = 0; frame < 200 && m.Peek(0x79) != 0xFF; frame += 5)
        m.RunFrames(5);
    ASSERT_EQ(m.Peek(0x79), 0xFF) << "the program did not finish\n" << m.ScreenDump();

    EXPECT_EQ(m.Peek(0x70), 0xB0);
    // Every column: RETURN may still be down; the upper bits float all the same.
    EXPECT_EQ(m.Peek(0x71) & 0xF0, 0x80);
    EXPECT_EQ(m.Peek(0x72), 0x80);
    EXPECT_EQ(m.Peek(0x73), 0xBF);
    EXPECT_EQ(m.Peek(0x74), 0x9A);
    const uint8_t received = m.Peek(0x75);
    for (uint16_t at : {0x75, 0x76, 0x77, 0x78})
        EXPECT_EQ(m.Peek(at), received) << std::hex << at;
    EXPECT_NE(m.Peek(0x75), 0x5A);
    EXPECT_NE(m.Peek(0x76), 0xA5);
    EXPECT_NE(m.Peek(0x77), 0x5A);
    EXPECT_NE(m.Peek(0x78), 0xA5);
    // BASIC goes on as before.
    m.Type("PRINT 6*7\r");
    EXPECT_TRUE(m.RunUntilScreenHas("42", 200)) << m.ScreenDump();
}

// The Plus 3 carries its ADFS ROM: with Autoconfigure off it still reads a
// disc, whose catalogue *CAT lists.
TEST(RealRomHardware, ThePlus3WithAutoconfigureOffReadsAnAdfsDisc)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"HELLO", 0x1900, 0x1900, adfs::Text("PRINT \"HI\"\r")});
    disc.Add({"NOTES", 0x3000, 0x3000, adfs::Bytes(300, 0x41)});
    disc.Write(dir / "manual.adf");

    RealRomMachine m(Plus3Manual());
    ASSERT_TRUE(m.GetMachine().OpenMedia((dir / "manual.adf").c_str()));
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("Acorn ADFS")) << m.ScreenDump();
    m.Type("*CAT\r");
    EXPECT_TRUE(m.RunUntilScreenHas("HELLO", 500)) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("NOTES")) << m.ScreenDump();
}
