#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/Menu.h"

namespace {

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
    EXPECT_EQ(Menu::Plain("&1 " + Menu::Literal("Tom & Jerry&")), "1 Tom & Jerry&");
    EXPECT_EQ(Menu::KeyLetter("&1 " + Menu::Literal("&Tom")), '1');
    EXPECT_EQ(Menu::KeyLetter("Save && &Quit"), 'q');
    EXPECT_EQ(Menu::KeyLetter(Menu::Literal("&x&")), 0);
}
