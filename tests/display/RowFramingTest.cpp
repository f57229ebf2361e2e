// The row-framing program on our own OS image (row_framing_rom.s), so that
// it is checked without Acorn's ROMs too: the counts measured on a real
// Electron must frame the same character row here.
#include <gtest/gtest.h>

#include <memory>

#include "RowFraming.h"

namespace {

using namespace row_framing;

// Frames enough for two rounds of the way the program's wait for the
// display end falls against the flag (it repeats every nine frames or less).
constexpr int WATCHED_FRAMES = 18;

class RowFraming : public ::testing::Test {
protected:
    void SetUp() override
    {
        roms.AddFixture("os.rom", "row_framing_rom");
        roms.Add("basic.rom", RomFolder::Image("B"));
        h = std::make_unique<MachineHarness>(Settings{}, roms.path);
        h->GetMachine().GetDisplay().SetDrawEveryFrame(true);
        h->Reset();
        h->RunFrames(20);  // clears the screen and draws the rows at 1 MHz
        for (int row = 6; row <= 8; ++row)
            ASSERT_TRUE(RowHasInk(*h, row)) << "row " << row << " was not drawn";
    }
    RomFolder roms;
    std::unique_ptr<MachineHarness> h;
};

}  // namespace

TEST_F(RowFraming, TheCountsMeasuredOnARealElectronShowRowSevenAlone)
{
    for (const std::string& lines : FramedLinesOver(*h, WATCHED_FRAMES))
        EXPECT_TRUE(FramesRow7(lines)) << "lines of rows 6, 7, 8: " << lines;
}

// The check sees a shift of the window by a line or two either way.
TEST_F(RowFraming, OtherCountsShowOtherLines)
{
    const struct {
        uint16_t n1, n2;
    } cases[] = {
        {REAL_N1 - 10, REAL_N2},  // a line and a half earlier: row 6's last lines
        {REAL_N1 + 10, REAL_N2},  // later: row 8's first lines
        {REAL_N1, REAL_N2 - 16},  // shorter: row 7's last lines hidden
        {REAL_N1, REAL_N2 + 16},  // longer: row 8's first lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "N1 " << c.n1 << ", N2 " << c.n2);
        SetCounts(*h, c.n1, c.n2);
        h->RunFrames(1);
        for (const std::string& lines : FramedLinesOver(*h, WATCHED_FRAMES))
            EXPECT_FALSE(FramesRow7(lines)) << lines;
    }
}
