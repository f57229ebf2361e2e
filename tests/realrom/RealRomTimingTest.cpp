// Timing that programs written on real Electrons rely on, with the real
// operating system.
#include <gtest/gtest.h>

#include <string>

#include "display/RowFraming.h"
#include "fixtures/RealRoms.h"
#include "support/TempDir.h"

// The row-framing program (tests/display/row_framing.inc) in RAM under the
// real OS: BASIC sets MODE 4 and prints a row of text on each of rows 6, 7
// and 8, then CALLs the program. With the counts measured on a real
// Electron only row 7 shows, in every frame; a count moved by a line or so
// shows other lines.
TEST(RealRomTiming, RowFramingShowsRowSevenAloneWithTheCountsOfARealElectron)
{
    using namespace row_framing;
    REQUIRE_REAL_ROMS();
    RealRomMachine m;
    m.GetMachine().GetDisplay().SetDrawEveryFrame(true);
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    const std::string program = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/row_framing_ram.bin");
    ASSERT_FALSE(program.empty());
    for (size_t k = 0; k < program.size(); ++k)
        m.Harness().Poke(uint16_t(0x3000 + k), uint8_t(program[k]));

    m.Type("MODE4:PRINTTAB(0,6)STRING$(8,\"Row 6\")TAB(0,7)STRING$(8,\"Row 7\")TAB(0,8)STRING$(8,\"Row 8\");"
           ":CALL&3004\r");
    ASSERT_TRUE(m.RunUntilScreenHas("Row 8Row 8", 1500)) << m.ScreenDump();
    m.RunFrames(5);
    const std::vector<std::string> screen = m.Screen();
    ASSERT_EQ(screen.size(), 32u);
    EXPECT_EQ(screen[6], "Row 6Row 6Row 6Row 6Row 6Row 6Row 6Row 6");
    EXPECT_EQ(screen[7], "Row 7Row 7Row 7Row 7Row 7Row 7Row 7Row 7");
    EXPECT_EQ(screen[8], "Row 8Row 8Row 8Row 8Row 8Row 8Row 8Row 8");
    ASSERT_EQ(m.GetMachine().GetDisplay().ScreenStart(), SCREEN) << "the screen scrolled";
    EXPECT_EQ(m.Harness().Registers().PC >> 8, 0x30) << "the program is not running";

    for (const std::string& lines : FramedLinesOver(m.Harness(), 18))
        EXPECT_TRUE(FramesRow7(lines)) << "lines of rows 6, 7, 8: " << lines;

    for (uint16_t n1 : {uint16_t(REAL_N1 - 10), uint16_t(REAL_N1 + 10)}) {
        SCOPED_TRACE(testing::Message() << "N1 " << n1);
        SetCounts(m.Harness(), n1, REAL_N2);
        m.RunFrames(1);
        for (const std::string& lines : FramedLinesOver(m.Harness(), 9))
            EXPECT_FALSE(FramesRow7(lines)) << lines;
    }
}
