/*
 * Checks the file browser through its public calls alone. The filter rule is tested as a static
 * function on bare names; the rest builds real folders in a TempDir, opens a browser on one, feeds
 * it keys or mouse presses and reads back the entries, selection, folder and chosen path. Key and
 * MouseDown return true once the dialog is finished, whether by a choice or by cancelling, so
 * Chosen tells the two apart.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "UiTestSupport.h"
#include "ui/FileBrowser.h"

TEST(FileBrowser, FiltersLetThroughTheirExtensionsInAnyCase)
{
    struct Case {
        const char* name;
        bool all, tapes, discs;
    };
    // Only the last extension counts, so game.uef.bak fails, and a name must have something before
    // the dot, so .uef alone fails too.
    const Case cases[] = {
        {"game.uef", true, true, false}, {"GAME.UEF", true, true, false}, {"song.csw", true, true, false},
        {"a.ssd", true, false, true},    {"b.DSD", true, false, true},    {"c.img", true, false, true},
        {"d.adf", true, false, true},    {"e.adl", true, false, true},    {"f.adm", true, false, true},
        {"notes.txt", false, false, false}, {"uef", false, false, false}, {".uef", false, false, false},
        {"game.uef.bak", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileBrowser::Passes(0, c.name), c.all) << c.name;
        EXPECT_EQ(FileBrowser::Passes(1, c.name), c.tapes) << c.name;
        EXPECT_EQ(FileBrowser::Passes(2, c.name), c.discs) << c.name;
    }
}

TEST(FileBrowser, FoldersComeFirstParentOnTopAndTypingJumps)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "zeta");
    std::filesystem::create_directories(dir / "Alpha");
    for (const char* name : {"beta.uef", "Gamma.ssd", "delta.uef", "readme.txt", ".hidden.uef"})
        dir.Write(name, "x");
    FileBrowser browser(GetHost(), dir.path);
    std::vector<std::string> names;
    for (const auto& e : browser.Entries())
        names.push_back(e.name);
    // Files sort without regard to case: in plain byte order Gamma.ssd would stand before
    // beta.uef. The text file is filtered out, and .hidden.uef is left out although it ends in
    // .uef.
    EXPECT_EQ(names, (std::vector<std::string>{"..", "Alpha", "zeta", "beta.uef", "delta.uef", "Gamma.ssd"}));
    browser.Key(KeyEvent(SDLK_g).key.keysym);
    EXPECT_EQ(browser.Entries()[browser.Selected()].name, "Gamma.ssd");
    // Backspace goes up, with the folder left behind selected.
    browser.Key(KeyEvent(SDLK_z).key.keysym);
    browser.Key(KeyEvent(SDLK_RETURN).key.keysym);
    EXPECT_EQ(browser.Folder(), dir / "zeta");
    browser.Key(KeyEvent(SDLK_BACKSPACE).key.keysym);
    EXPECT_EQ(browser.Folder(), dir.path);
    EXPECT_EQ(browser.Entries()[browser.Selected()].name, "zeta");
}

TEST(FileBrowser, AFolderThatCannotBeReadFallsBackToHome)
{
    TempDir dir;
    FileBrowser browser(GetHost(), dir / "absent");
    const char* home = std::getenv("HOME");
    // HOME is expected only when it is an absolute path; unset, empty or relative, the root folder
    // takes its place.
    EXPECT_EQ(browser.Folder(), home && home[0] == '/' ? std::string(home) : std::string("/"));
    EXPECT_TRUE(browser.Chosen().empty());
}

TEST(FileBrowser, DoubleClickChoosesAFileAndCancelChoosesNothing)
{
    TempDir dir;
    dir.Write("game.uef", "x");
    FileBrowser browser(GetHost(), dir.path);
    // Row 1 (under "..") of the list.
    const int x = 100, y = 24 + 76 + 18 + 5;
    // The first press leaves the dialog open. The second, at the same spot straight after it,
    // makes the double click that finishes it.
    EXPECT_FALSE(browser.MouseDown(x, y, SDL_BUTTON_LEFT));
    EXPECT_TRUE(browser.MouseDown(x, y, SDL_BUTTON_LEFT));
    EXPECT_EQ(browser.Chosen(), dir / "game.uef");
    FileBrowser cancelled(GetHost(), dir.path);
    EXPECT_TRUE(cancelled.Key(KeyEvent(SDLK_ESCAPE).key.keysym));
    EXPECT_TRUE(cancelled.Chosen().empty());
}
