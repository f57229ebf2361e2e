/*
 * Drives the file browser directly: a test fills a TempDir, opens a browser on a folder, feeds it
 * key and mouse input, and reads back its folder, entries, selection and chosen path. Key and
 * MouseDown return true once the box is done, and an empty Chosen then tells a cancel from a
 * choice. The browser keeps its state between calls, so the order of the keys matters: the same
 * Return opens a folder, chooses a file or takes the typed path. Where a row's place counts, the
 * tests work out window coordinates from the box's layout.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "UiTestSupport.h"
#include "ui/Canvas.h"
#include "ui/FileBrowser.h"

TEST(FileBrowser, FiltersLetThroughTheirExtensionsInAnyCase)
{
    struct Case {
        const char* name;
        bool all, tapes, discs;
    };
    // Only the last extension counts, so "game.uef.bak" fails, and there must be a name before its
    // dot, so "uef" and ".uef" fail too. A ZIP may hold either kind and passes every filter.
    const Case cases[] = {
        {"game.uef", true, true, false}, {"GAME.UEF", true, true, false}, {"song.csw", true, true, false},
        {"a.ssd", true, false, true},    {"b.DSD", true, false, true},    {"c.img", true, false, true},
        {"d.adf", true, false, true},    {"e.adl", true, false, true},    {"f.adm", true, false, true},
        {"notes.txt", false, false, false}, {"uef", false, false, false}, {".uef", false, false, false},
        {"game.uef.bak", false, false, false}, {"games.ZIP", true, true, true},
    };
    for (const Case& c : cases) {
        // The filter numbers are positions: 0 takes both kinds, 1 tapes, 2 discs.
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
    // Names sort without regard to case within folders and within files; by byte value "Gamma.ssd"
    // would come before "beta.uef". The text file fails the filter and the dot file is hidden.
    EXPECT_EQ(names, (std::vector<std::string>{"..", "Alpha", "zeta", "beta.uef", "delta.uef", "Gamma.ssd"}));
    browser.Key(KeyEvent(SDLK_g).key.keysym);
    EXPECT_EQ(browser.Entries()[browser.Selected()].name, "Gamma.ssd");
    // Backspace goes up, with the folder left behind selected.
    browser.Key(KeyEvent(SDLK_z).key.keysym);
    // No name starts with "gz", so the z must have begun a new search and landed on "zeta" for
    // Return to open it.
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
    // HOME counts only when it is set and absolute; otherwise the root is the last resort.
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
    // The first press only selects the row. The second follows at once on the same row, which
    // makes it a double click.
    EXPECT_FALSE(browser.MouseDown(x, y, SDL_BUTTON_LEFT));
    EXPECT_TRUE(browser.MouseDown(x, y, SDL_BUTTON_LEFT));
    EXPECT_EQ(browser.Chosen(), dir / "game.uef");
    FileBrowser cancelled(GetHost(), dir.path);
    EXPECT_TRUE(cancelled.Key(KeyEvent(SDLK_ESCAPE).key.keysym));
    EXPECT_TRUE(cancelled.Chosen().empty());
}

// The dots take three places and the tail gets the odd one: a fit of 10 leaves 7, so 3 in front
// and 4 behind, "adv" + "..." + ".uef".
TEST(FileBrowser, ALongNameLosesItsMiddleAndKeepsItsExtension)
{
    const std::string longName = "a-very-long-name-of-a-tape-" + std::string(60, 'x') + "-side-two.uef";
    const struct {
        std::string text;
        size_t fit;
        std::string shown;
    } cases[] = {
        {"game.uef", 8, "game.uef"},
        {"adventure.uef", 9, "adv...uef"},
        {"adventure.uef", 10, "adv....uef"},
        {"tab\there.ssd", 9, "tab...ssd"},  // counted as shown, escapes and all
    };
    for (const auto& c : cases)
        EXPECT_EQ(Canvas::CutMiddle(c.text, c.fit), c.shown) << c.text;

    // The row in the Open box reads as the cut name does.
    TempDir dir;
    dir.Write(longName, "x");
    FileBrowser browser(GetHost(), dir.path);
    // The pixel check below looks at row 1, so the file must be the only entry after "..".
    ASSERT_EQ(browser.Entries().size(), 2u);
    // The box is 600 wide with 12 pixels kept free at each side of the text, which is also why x
    // below is 20 + 12.
    const size_t fit = (600 - 24) / Canvas::GLYPH_WIDTH;
    const std::string cut = Canvas::CutMiddle(longName, fit);
    ASSERT_EQ(cut.size(), fit);
    EXPECT_EQ(cut.substr(cut.size() - 13), "-side-two.uef");
    // Both surfaces share one size and pixel format, so a colour has the same value in each.
    SDL_Surface* drawn = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 512, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    SDL_Surface* expected = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 512, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ASSERT_TRUE(drawn && expected);
    Canvas canvas(drawn), text(expected);
    canvas.Clear();
    text.Clear();
    browser.Draw(canvas);
    // Row 1 (under the selected ".."), in the list's colour for files.
    const int x = 20 + 8 + 4, y = 24 + 76 + 18 + 1;
    text.Text(x, y, cut, Canvas::TEXT);
    // Only text against not text is compared, since the list's background need not match the
    // cleared canvas.
    for (int row = 0; row < Canvas::GLYPH_HEIGHT; ++row)
        for (int px = x; px < x + int(fit) * Canvas::GLYPH_WIDTH; ++px)
            ASSERT_EQ(canvas.Pixel(px, y + row) == Canvas::TEXT, text.Pixel(px, y + row) == Canvas::TEXT)
                << "at " << px << "," << y + row;
    SDL_FreeSurface(drawn);
    SDL_FreeSurface(expected);
}

namespace {

// A key that types `c`, as SDL reports it with character translation on.
SDL_keysym Char(char c)
{
    // The key symbol is that of the unshifted letter while unicode carries the character itself:
    // 'F' gives SDLK_f with unicode 'F'. Without this the case of a typed path would be lost.
    SDL_keysym key = KeyEvent(SDLKey(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)).key.keysym;
    key.unicode = static_cast<Uint16>(c);
    return key;
}

void TypeInto(FileBrowser& browser, const std::string& text)
{
    for (char c : text)
        browser.Key(Char(c));
}

}  // namespace

TEST(FileBrowser, APathTypedInTheFieldOpensItsFolderOrChoosesItsFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "games/arcade");
    dir.Write("games/arcade/Frogger.uef", "x");
    // Starts at the root, so reaching "games" can only come from the typed path.
    FileBrowser browser(GetHost(), "/");
    // "/" starts the field; Return on a folder opens it and leaves the field.
    TypeInto(browser, (dir / "games"));
    EXPECT_TRUE(browser.Editing());
    EXPECT_FALSE(browser.Key(KeyEvent(SDLK_RETURN).key.keysym));
    EXPECT_FALSE(browser.Editing());
    EXPECT_EQ(browser.Folder(), dir / "games");
    // A relative path is taken from the folder shown; a file is chosen.
    browser.Key(KeyEvent(SDLK_l, true, KMOD_LCTRL).key.keysym);
    EXPECT_EQ(browser.PathText(), (dir / "games") + "/");
    // Ctrl+L has filled the field with the current folder; Ctrl+U empties it, or the relative path
    // would be added to that text.
    browser.Key(KeyEvent(SDLK_u, true, KMOD_LCTRL).key.keysym);
    TypeInto(browser, "arcade/Frogger.uef");
    EXPECT_TRUE(browser.Key(KeyEvent(SDLK_RETURN).key.keysym));
    EXPECT_EQ(browser.Chosen(), dir / "games/arcade/Frogger.uef");

    // A path that names nothing says so and keeps the field; Escape leaves
    // the field, a second Escape cancels the box.
    FileBrowser wrong(GetHost(), dir.path);
    TypeInto(wrong, (dir / "nothing"));
    EXPECT_FALSE(wrong.Key(KeyEvent(SDLK_RETURN).key.keysym));
    EXPECT_TRUE(wrong.Editing());
    EXPECT_TRUE(wrong.Chosen().empty());
    EXPECT_FALSE(wrong.Key(KeyEvent(SDLK_ESCAPE).key.keysym));
    EXPECT_FALSE(wrong.Editing());
    EXPECT_TRUE(wrong.Key(KeyEvent(SDLK_ESCAPE).key.keysym));
}

TEST(FileBrowser, TabCompletesAsFarAsTheNamesAgree)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "tapes");
    dir.Write("tapes/Elite-side1.uef", "x");
    dir.Write("tapes/Elite-side2.uef", "x");
    dir.Write("tapes/Zalaga.uef", "x");
    FileBrowser browser(GetHost(), dir.path);
    TypeInto(browser, (dir / "ta"));
    // With the field open Tab completes the path; outside it, Tab steps to the next filter.
    browser.Key(KeyEvent(SDLK_TAB).key.keysym);
    // One match, a folder: completed with its slash.
    EXPECT_EQ(browser.PathText(), (dir / "tapes") + "/");
    // Carries on after the slash just completed, so the text is now "tapes/E", which leaves out
    // Zalaga.uef.
    TypeInto(browser, "E");
    browser.Key(KeyEvent(SDLK_TAB).key.keysym);
    // Two matches: as far as they agree, the list showing their folder with
    // the first selected.
    EXPECT_EQ(browser.PathText(), (dir / "tapes/Elite-side"));
    EXPECT_EQ(browser.Folder(), dir / "tapes");
    EXPECT_EQ(browser.Entries()[browser.Selected()].name, "Elite-side1.uef");
    // The "2" settles which of the two is meant, and Tab can finish the name. A file gets no slash
    // after it, so Return chooses it.
    TypeInto(browser, "2");
    browser.Key(KeyEvent(SDLK_TAB).key.keysym);
    EXPECT_EQ(browser.PathText(), (dir / "tapes/Elite-side2.uef"));
    EXPECT_TRUE(browser.Key(KeyEvent(SDLK_RETURN).key.keysym));
    EXPECT_EQ(browser.Chosen(), dir / "tapes/Elite-side2.uef");
}

TEST(FileBrowser, HiddenEntriesShowWhenAsked)
{
    TempDir dir;
    std::filesystem::create_directories(dir / ".config");
    dir.Write(".secret.uef", "x");
    dir.Write("shown.uef", "x");
    const auto names = [](const FileBrowser& b) {
        std::vector<std::string> out;
        for (const auto& e : b.Entries())
            out.push_back(e.name);
        return out;
    };
    FileBrowser browser(GetHost(), dir.path);
    EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "shown.uef"}));
    browser.Key(KeyEvent(SDLK_h, true, KMOD_LCTRL).key.keysym);
    EXPECT_TRUE(browser.ShowsHidden());
    // Showing hidden entries keeps the usual order: ".config" stands with the folders, ahead of
    // the files.
    EXPECT_EQ(names(browser), (std::vector<std::string>{"..", ".config", ".secret.uef", "shown.uef"}));
    // The box under the list does the same, and a browser can start with it on.
    EXPECT_FALSE(browser.MouseDown(20 + 8 + 4, 24 + 464 - 58 + 4, SDL_BUTTON_LEFT));
    EXPECT_FALSE(browser.ShowsHidden());
    FileBrowser again(GetHost(), dir.path, true);
    // The same four entries as above, this time without a key or click.
    EXPECT_EQ(names(again).size(), 4u);
}
