/*
 * Drives a menu directly with key symbols and mouse positions, then reads back its open title, its
 * highlighted row and the outcome: whether to close, and which command was chosen. No menu is
 * shared between tests, so highlights and presses cannot carry over. Further tests cover the '&'
 * marking of key letters and where the preview panel lands in a 640 x 512 picture. The last one
 * checks the averaging that shrinks a preview to half size.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "host/SnapshotFiles.h"
#include "ui/Menu.h"

namespace {

// Rows count from 0 and include the separator, so "E&xit" is row 3. Commands start at 1 because
// the tests read 0 as nothing chosen.
Menu Sample()
{
    return Menu({{"&File", {{"&Open...", 1}, {}, {"&Greyed", 2, false}, {"E&xit", 3}}},
                 {"&Edit", {{"&Copy", 4}}}});
}

}  // namespace

TEST(Menu, ArrowsSkipSeparatorsAndGreyedItemsAndWrap)
{
    Menu menu = Sample();
    EXPECT_EQ(menu.Highlighted(), 0);
    menu.Key(KeyEvent(SDLK_DOWN).key.keysym);
    EXPECT_EQ(menu.Highlighted(), 3);  // past the separator and the greyed item
    menu.Key(KeyEvent(SDLK_DOWN).key.keysym);
    EXPECT_EQ(menu.Highlighted(), 0);
    menu.Key(KeyEvent(SDLK_UP).key.keysym);
    EXPECT_EQ(menu.Highlighted(), 3);
    menu.Key(KeyEvent(SDLK_RIGHT).key.keysym);
    EXPECT_EQ(menu.OpenTitle(), 1);
    // With two titles, Right from the last wraps to the first. The highlight starts again at row
    // 0, though it stood on row 3 when "File" was left.
    menu.Key(KeyEvent(SDLK_RIGHT).key.keysym);
    EXPECT_EQ(menu.OpenTitle(), 0);
    EXPECT_EQ(menu.Highlighted(), 0);
}

TEST(Menu, KeysChooseAndClose)
{
    struct Case {
        SDLKey key;
        bool close;
        int command;
    };
    // A letter chooses its item wherever the highlight is, while Return takes the highlighted row,
    // here row 0 with command 1. A greyed item's letter acts like one no item has: the menu stays
    // open. Escape closes with command 0.
    for (const Case& c : {Case{SDLK_x, true, 3}, Case{SDLK_g, false, 0}, Case{SDLK_RETURN, true, 1},
                          Case{SDLK_ESCAPE, true, 0}, Case{SDLK_q, false, 0}}) {
        Menu menu = Sample();
        Menu::Outcome outcome = menu.Key(KeyEvent(c.key).key.keysym);
        EXPECT_EQ(outcome.close, c.close) << "key " << c.key;
        EXPECT_EQ(outcome.command, c.command) << "key " << c.key;
    }
}

TEST(Menu, MouseChoosesOnReleaseOfAPressInsideIt)
{
    Menu menu = Sample();
    // The bar, 2 pixels of edge, three full rows (the separator is as tall as an item), then 4
    // pixels into row 3.
    const int exitY = Menu::BAR_HEIGHT + 2 + 3 * Menu::ITEM_HEIGHT + 4;
    // A release without a press in the menu (the one that opened it) does nothing.
    EXPECT_EQ(menu.MouseUp(20, exitY, SDL_BUTTON_RIGHT).command, 0);
    EXPECT_EQ(menu.MouseDown(20, exitY, SDL_BUTTON_LEFT).close, false);
    Menu::Outcome outcome = menu.MouseUp(20, exitY, SDL_BUTTON_LEFT);
    EXPECT_TRUE(outcome.close);
    EXPECT_EQ(outcome.command, 3);
    // The greyed item cannot be chosen; a press beside the menu closes it.
    const int greyedY = Menu::BAR_HEIGHT + 2 + 2 * Menu::ITEM_HEIGHT + 4;
    menu.MouseDown(20, greyedY, SDL_BUTTON_LEFT);
    EXPECT_EQ(menu.MouseUp(20, greyedY, SDL_BUTTON_LEFT).command, 0);
    EXPECT_TRUE(menu.MouseDown(500, 400, SDL_BUTTON_LEFT).close);
}

TEST(Menu, KeyLettersAreMarkedWithAnAmpersand)
{
    EXPECT_EQ(Menu::Plain("E&xit"), "Exit");
    EXPECT_EQ(Menu::KeyLetter("E&xit"), 'x');
    EXPECT_EQ(Menu::KeyLetter("Plus &1"), '1');
    EXPECT_EQ(Menu::KeyLetter("Volume"), 0);
    EXPECT_EQ(Menu::KeyLetter("trailing&"), 0);
    // "&&" is a plain '&', which text from outside is given as.
    EXPECT_EQ(Menu::Literal("Tom & Jerry&"), "Tom && Jerry&&");
    // Only the outside text goes through Literal, so the "&1" in front still marks the key.
    EXPECT_EQ(Menu::Plain("&1 " + Menu::Literal("Tom & Jerry&")), "1 Tom & Jerry&");
    EXPECT_EQ(Menu::KeyLetter("&1 " + Menu::Literal("&Tom")), '1');
    EXPECT_EQ(Menu::KeyLetter("Save && &Quit"), 'q');
    EXPECT_EQ(Menu::KeyLetter(Menu::Literal("&x&")), 0);
}

TEST(Menu, APreviewStandsBesideTheMenuWhereThereIsRoomElseBelowItElseAtHalfSize)
{
    auto previewed = [](std::string text) {
        Menu::Item item(std::move(text), 7);
        item.preview = true;
        return item;
    };
    const std::string wide(60, 'w');   // 480 pixels: no room for the whole picture on either side
    const std::string wider(74, 'w');  // 592 pixels: no room for half of it either
    // `title` is both the index of the title to open and the number of Right presses that reach
    // it; `shrink` divides the preview's width and height.
    struct Case {
        const char* where;
        std::vector<Menu::Title> titles;
        int title;
        int shrink;
    };
    // A long first title pushes the second one right, which leaves room only on its left. Two wide
    // rows leave space below, but 24 rows do not, so the preview halves and fits on the right. At
    // 592 pixels wide even the half does not fit beside, and the panel covers the menu's foot.
    const std::vector<Case> cases = {
        {"right", {{"&Left", {{"&Plain", 1}, previewed("&Slot")}}}, 0, 1},
        {"left", {{std::string(60, 'a'), {{"x", 1}}}, {"&Right", {{"&Plain", 1}, previewed("&Slot")}}}, 1, 1},
        {"below", {{"&Left", {{"&Plain", 1}, previewed(wide)}}}, 0, 1},
        {"right", {{"&Left", std::vector<Menu::Item>(24, previewed(wide))}}, 0, 2},
        {"over its foot", {{"&Left", std::vector<Menu::Item>(24, previewed(wider))}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + (c.shrink > 1 ? ", half size" : ""));
        Menu menu(c.titles);
        for (int i = 0; i < c.title; ++i)
            menu.Key(KeyEvent(SDLK_RIGHT).key.keysym);
        // Only a highlighted item with a preview has its panel.
        if (!menu.Titles()[static_cast<size_t>(c.title)].items[0].preview) {
            EXPECT_EQ(menu.PreviewRect().w, 0);
            menu.Key(KeyEvent(SDLK_DOWN).key.keysym);
        }
        const SDL_Rect drop = menu.DropRect(), r = menu.PreviewRect();
        // The 2 is a border of one pixel on each side of the picture.
        ASSERT_EQ(r.w, Menu::PREVIEW_WIDTH / c.shrink + 2);
        ASSERT_EQ(r.h, Menu::PREVIEW_HEIGHT / c.shrink + 2);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, 640);
        EXPECT_LE(r.y + r.h, 512);
        const int itemY = drop.y + 2 + menu.Highlighted() * Menu::ITEM_HEIGHT;
        const std::string where = c.where;
        if (where == "right" || where == "left") {
            // The panel's top lines up with the highlighted row, moved up where it would pass the
            // picture's bottom edge at 512.
            EXPECT_EQ(r.y, std::min(itemY, 512 - r.h));
            if (where == "right")
                EXPECT_EQ(r.x, drop.x + drop.w + 2);
            else
                EXPECT_EQ(r.x + r.w, drop.x - 2);
        } else {
            EXPECT_EQ(r.x, std::min(static_cast<int>(drop.x), 640 - r.w));
            EXPECT_EQ(r.y, where == "below" ? drop.y + drop.h + 2 : 512 - r.h);
        }
    }
}

TEST(Menu, AHalfSizePreviewPixelIsTheMeanOfItsBlock)
{
    // Two by two blocks of 4 x 2 pixels: each channel averaged on its own.
    const std::vector<uint32_t> pixels = {
        0xFF000000, 0xFF040800, 0xFFFFFFFF, 0xFFFFFFFF,
        0xFF080400, 0xFF0C0C04, 0xFFFFFFFF, 0xFF000000,
    };
    // The left block's reds are 0, 4, 8 and 12, mean 6; its blues 0, 0, 0 and 4, mean 1. The right
    // block has three FF and one 00 in each colour: 765 / 4 = 191.25, stored as BF (191).
    EXPECT_EQ(MeanOfBlocks(pixels, 4, 2, 2), (std::vector<uint32_t>{0xFF060601, 0xFFBFBFBF}));
}
