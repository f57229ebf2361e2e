#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/GatherList.h"

namespace {

constexpr uint32_t Slot(uint32_t line, uint32_t column) { return (56 + line) * 128 + column; }

std::unique_ptr<GatherList> Fresh()
{
    auto lists = std::make_unique<GatherList>();
    lists->Clear();
    return lists;
}

}  // namespace

TEST(GatherList, WordIndicesOfDataAndCompanionWords)
{
    for (uint32_t a = 0x3000; a <= 0x3003; ++a)
        EXPECT_EQ(GatherList::WordIndex(a, false), 15360) << std::hex << a;
    EXPECT_EQ(GatherList::WordIndex(0x3002, true), 15426);
    // The last screen byte's companion word is still a 16-bit index.
    EXPECT_EQ(GatherList::WordIndex(0x7FFF, true), 127 * 320 + 64 + 255);

    auto lists = Fresh();
    lists->Build(0, 0, 0x3000, true);
    EXPECT_EQ(lists->gatherSource[Slot(0, 0)], 15360 + 64);
    EXPECT_EQ(lists->gatherSource[Slot(0, 1)], 15360 + 64 + 8);
}

TEST(GatherList, ModeZeroCharacterCellOrder)
{
    auto lists = Fresh();
    lists->Build(0, 0, 0, false);  // 0: the mode's default base, 0x3000
    for (uint32_t c = 0; c < 80; ++c)
        EXPECT_EQ(lists->rawAddress[Slot(0, c)], 0x3000 + 8 * c) << c;
    EXPECT_EQ(lists->rawAddress[Slot(0, 79)], 0x3278);
    EXPECT_EQ(lists->rawAddress[Slot(1, 0)], 0x3001);
    EXPECT_EQ(lists->rawAddress[Slot(8, 0)], 0x3280);  // first line of the second character row
    EXPECT_EQ(lists->gatherSource[Slot(0, 1)], GatherList::WordIndex(0x3008, false));
    // The undisplayed cycles are left alone.
    EXPECT_EQ(lists->rawAddress[Slot(0, 80)], 0);
    EXPECT_EQ(lists->rawAddress[Slot(0, 0) - 1], 0);
    for (int j = 0; j < 256; ++j)
        EXPECT_FALSE(lists->blankLine[j]);
}

TEST(GatherList, TenLineRowsOfModesThreeAndSix)
{
    auto lists = Fresh();
    lists->Build(3, 0, 0, false);
    EXPECT_TRUE(lists->blankLine[8]);
    EXPECT_TRUE(lists->blankLine[9]);
    EXPECT_FALSE(lists->blankLine[10]);
    // Mode 3's blank lines are still gathered.
    EXPECT_EQ(lists->rawAddress[Slot(8, 0)], 0x4008);
    EXPECT_EQ(lists->rawAddress[Slot(9, 0)], 0x4009);
    EXPECT_EQ(lists->rawAddress[Slot(10, 0)], 0x4280);
    for (int j = 250; j < 256; ++j)
        EXPECT_TRUE(lists->blankLine[j]) << j;

    lists = Fresh();
    lists->Build(6, 0, 0x6000, false);
    EXPECT_TRUE(lists->blankLine[8]);
    EXPECT_TRUE(lists->blankLine[9]);
    EXPECT_EQ(lists->rawAddress[Slot(8, 0)], 0);  // no entries
    EXPECT_EQ(lists->gatherSource[Slot(9, 0)], 0);
    EXPECT_EQ(lists->rawAddress[Slot(10, 0)], 0x6140);
    // Two cycles per byte: both slots gather the byte, the raw address is on the first.
    EXPECT_EQ(lists->rawAddress[Slot(0, 2)], 0x6008);
    EXPECT_EQ(lists->gatherSource[Slot(0, 3)], lists->gatherSource[Slot(0, 2)]);
    EXPECT_EQ(lists->rawAddress[Slot(0, 3)], 0);
    EXPECT_TRUE(lists->blankLine[250]);
}

TEST(GatherList, AddressesWrapByTheModesSize)
{
    auto lists = Fresh();
    lists->Build(1, 0, 0x7F00, false);
    EXPECT_EQ(lists->rawAddress[Slot(0, 31)], 0x7FF8);
    EXPECT_EQ(lists->rawAddress[Slot(0, 32)], 0x3000);
    EXPECT_EQ(lists->rawAddress[Slot(0, 79)], 0x3000 + 47 * 8);
    // Mode 4 wraps by 0x2800.
    lists->Build(4, 0, 0x7FC0, false);
    EXPECT_EQ(lists->rawAddress[Slot(0, 14)], 0x7FF8);
    EXPECT_EQ(lists->rawAddress[Slot(0, 16)], 0x5800);
}

// A change from an 8-line to a 10-line mode in the middle of a line keeps the
// line's place in its character row and continues from the address shown.
TEST(GatherList, ModeZeroToSixMidFrameKeepsTheRowPhase)
{
    auto lists = Fresh();
    lists->Build(0, 0, 0x3000, false);
    const uint16_t shown = lists->rawAddress[Slot(12, 40)];
    ASSERT_EQ(shown, 0x3284 + 40 * 8);
    lists->Build(6, Slot(12, 40), 0x3000, false);

    EXPECT_EQ(lists->rowPhase, 8u);  // line 12 is line 4 of a 10-line row
    EXPECT_EQ(lists->listMode, 6);
    EXPECT_EQ(lists->rawAddress[Slot(12, 0)], 0x3284);  // before the change: untouched
    EXPECT_EQ(lists->rawAddress[Slot(12, 38)], 0x3284 + 38 * 8);
    EXPECT_EQ(lists->rawAddress[Slot(12, 40)], shown);
    EXPECT_EQ(lists->rawAddress[Slot(12, 42)], shown + 8);
    EXPECT_EQ(lists->rawAddress[Slot(13, 0)], 0x3285);
    for (int j = 12; j < 16; ++j)
        EXPECT_FALSE(lists->blankLine[j]) << j;
    EXPECT_TRUE(lists->blankLine[16]);
    EXPECT_TRUE(lists->blankLine[17]);
    EXPECT_EQ(lists->rawAddress[Slot(18, 0)], 0x3287 + 313);

    // And back: a 10-line row's line 6 (displayed line 14) starts an 8-line
    // count such that it stays line 6.
    lists->Build(0, Slot(14, 0), 0x3000, false);
    EXPECT_EQ(lists->rowPhase, 8u);
    EXPECT_FALSE(lists->blankLine[16]);
}

TEST(GatherList, ContinuationAfterABlankLineStartsOnTheNextLine)
{
    auto lists = Fresh();
    lists->Build(6, 0, 0x6000, false);
    uint16_t before[FRAME_CYCLES];
    std::memcpy(before, lists->rawAddress, sizeof before);
    lists->Build(3, Slot(8, 10), 0x6000, false);  // line 8 is blank in mode 6
    EXPECT_EQ(std::memcmp(before, lists->rawAddress, sizeof(uint16_t) * Slot(9, 0)), 0);
    EXPECT_NE(lists->rawAddress[Slot(9, 0)], 0);
}

TEST(GatherList, ContinuationPastTheLastLineChangesNothing)
{
    auto lists = Fresh();
    lists->Build(0, 0, 0x3000, false);
    uint16_t before[FRAME_CYCLES];
    std::memcpy(before, lists->gatherSource, sizeof before);
    lists->Build(4, Slot(255, 100), 0x3000, false);
    lists->Build(6, FRAME_CYCLES - 1, 0x3000, false);
    lists->Build(3, FRAME_CYCLES + 5, 0x3000, false);
    EXPECT_EQ(std::memcmp(before, lists->gatherSource, sizeof before), 0);
}
