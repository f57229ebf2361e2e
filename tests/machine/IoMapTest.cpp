/*
 * Checks that trapping one address marks it and records its owner in the page's table, and that
 * untrapping clears only the mark.
 */
#include <gtest/gtest.h>

#include "machine/IoMap.h"

TEST(IoMap, TrapSetsBitAndOwner)
{
    IoMap map;
    map.Trap(0xFE05, 1);
    EXPECT_TRUE(map.IsTrapped(0xFE05));
    EXPECT_FALSE(map.IsTrapped(0xFE04));
    ASSERT_NE(map.PageTable(0xFE00), nullptr);
    EXPECT_EQ(map.PageTable(0xFE00)[0x05], 1u);
    EXPECT_EQ(map.PageTable(0x1200), nullptr);
    map.Untrap(0xFE05);
    EXPECT_FALSE(map.IsTrapped(0xFE05));
    EXPECT_EQ(map.PageTable(0xFE00)[0x05], 1u);  // owner stays recorded
}
