// Files whose names hold newlines, other control characters, bytes that are
// not UTF-8 or thousands of characters, opened the ways a user opens them:
// remembered and reopened exactly, never able to write a setting of their
// own into the configuration, and shown with their control characters
// escaped wherever the program shows or prints a name.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "UiTestSupport.h"
#include "fixtures/ProgramRun.h"
#include "host/SnapshotFiles.h"
#include "host/linux/X11Desktop.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "tape/TestTape.h"
#include "ui/Canvas.h"
#include "ui/FileBrowser.h"
#include "ui/Menu.h"
#include "ui/OnScreenMessage.h"

namespace {

const std::string HOSTILE = "a\nLoad = b.ssd\nVolume = 0\nx.uef";

// The keys of a configuration file: of every line a reader takes as a key
// and a value.
std::multiset<std::string> KeysOf(const std::string& text)
{
    std::multiset<std::string> keys;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line.find('=') == std::string::npos)
            continue;
        keys.insert(line.substr(start, line.find_first_of(" \t=", start) - start));
    }
    return keys;
}

const std::multiset<std::string> SETTINGS_KEYS = {
    "Plus1",   "FirstByte",          "FastTape",           "Autoload",     "Autoconfigure",
    "Plus3",   "Drive1WriteProtect", "Drive2WriteProtect", "AllowOverlay", "DisplayMultiplexed",
    "StartFullScreen", "Volume",     "SloggerMRB",         "Rewind",       "RewindSeconds"};

// A file:// URI for path, as a file manager puts it in a drop.
std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "\r\n";
}

std::string RealPath(const std::string& path)
{
    char full[PATH_MAX];
    return ::realpath(path.c_str(), full) ? full : path;
}

}  // namespace

class HostileNamesTest : public InterfaceTest {
protected:
    // A snapshot of the running machine under this name, a medium the
    // program opens.
    std::string Snapshot(const std::string& path)
    {
        EXPECT_TRUE(SaveSnapshot(*machine, path.c_str())) << path;
        return path;
    }
    // What the main loop does with EVENT_OPEN's path.
    void OpenAsTheMainLoopDoes(const std::string& path)
    {
        bool opened;
        {
            auto lock = machine->Exclusive();
            opened = machine->OpenMedia(path.c_str());
        }
        EXPECT_TRUE(opened) << path;
        ui->NoteOpened(path.c_str(), opened);
    }
    // Exit and start again on the same file: settings written as at exit,
    // the store closed (the file written) and read again.
    void Restart()
    {
        ui.reset();
        settings.Write(*config);
        const std::string path = config->Path();
        config.reset();
        config = std::make_unique<ConfigFile>(path.c_str());
        ui = std::make_unique<Interface>(*machine, *video, GetHost(), *config, settings);
    }
    // The item's text of recent file n (from 0) in the File menu.
    std::string RecentLabel(int n)
    {
        Press(SDLK_F1);
        const std::string text = Menu::Plain(ui->OpenMenu()->Titles()[0].items[1 + n].text);
        Press(SDLK_ESCAPE);
        return text;
    }
};

// The name of the issue: dropped on the window and chosen in the Open box
// (in a folder of such a name too), it leaves a file whose keys are the
// program's own and the user's, and the next start opens nothing.
TEST_F(HostileNamesTest, ANameHoldingSettingsWritesNoSettingByDropOrOpenBox)
{
    const std::string user = "# my settings\nMyOwnKey = mine\n";
    const std::string path = files.Write("hostile.cfg", user);
    config = std::make_unique<ConfigFile>(path.c_str());
    ui = std::make_unique<Interface>(*machine, *video, GetHost(), *config, settings);

    // Dropped: the drop's URI list, then what the main loop does with it.
    const std::string dropped = Snapshot(RealPath(files.path) + "/" + HOSTILE);
    const std::vector<std::string> paths = X11Desktop::ParseUriList(FileUri(dropped));
    ASSERT_EQ(paths, std::vector<std::string>{dropped});
    OpenAsTheMainLoopDoes(paths[0]);

    // The Open box, in a folder whose name holds a setting of its own.
    const std::string folder = RealPath(files.path) + "/f\nROMPath = nowhere\n";
    std::filesystem::create_directory(folder);
    const std::string chosen = Snapshot(folder + "/" + HOSTILE);
    config->SetString(Interface::LAST_FOLDER_KEY, folder.c_str());
    Press(SDLK_F1);
    Press(SDLK_o);
    const auto* browser = dynamic_cast<const FileBrowser*>(ui->OpenDialog());
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->Folder(), folder);
    Press(SDLK_a);
    Press(SDLK_RETURN);
    std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0].path, chosen);
    OpenAsTheMainLoopDoes(posted[0].path);
    EXPECT_EQ(ui->RecentFiles(), (std::vector<std::string>{chosen, dropped}));

    Restart();
    const std::string written = TempDir::Read(path);
    std::multiset<std::string> expected = SETTINGS_KEYS;
    expected.insert({"MyOwnKey", "RecentFile1", "RecentFile2", "LastFolder", Interface::MENU_OPENED_KEY});
    EXPECT_EQ(KeysOf(written), expected) << written;
    EXPECT_EQ(written.substr(0, user.size()), user);
    EXPECT_EQ(ui->RecentFiles(), (std::vector<std::string>{chosen, dropped}));
    OwnedString last(config->GetString(Interface::LAST_FOLDER_KEY, nullptr));
    EXPECT_EQ(std::string(last.get()), folder);
    EXPECT_EQ(config->GetInt("Volume", -1), 128);

    // The next start of the program itself opens nothing and keeps the volume.
    config.reset();
    ProgramOutput run = RunOmbrixCapturing("--headless --frames 20 --config " + ShellQuote(path));
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.text.find("open: "), std::string::npos) << run.text;
    ConfigFile after(path.c_str());
    EXPECT_EQ(after.GetInt("Volume", -1), 128);
    OwnedString load(after.GetString("Load", nullptr));
    EXPECT_FALSE(load);
}

// Each name is remembered, survives a restart, and reopens from the File menu.
TEST_F(HostileNamesTest, NamesOfAnyBytesAreRememberedAndReopenedExactly)
{
    const std::string base = RealPath(files.path);
    // 4,000 characters: folders of 200 and a name that makes up the rest.
    std::string deep = base;
    while (deep.size() + 1 + 200 < 4000 - 20) {
        deep += "/" + std::string(200, 'd');
        std::filesystem::create_directory(deep);
    }
    deep += "/" + std::string(4000 - deep.size() - 1 - 4, 'n') + ".uef";
    ASSERT_EQ(deep.size(), 4000u);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a CR", base + "/a\rb.uef"},
        {"a lone LF at the end", base + "/tape.uef\n"},
        {"a tab", base + "/a\tb.uef"},
        {"bytes that are not UTF-8", base + "/\xe9t\xe9\xff.uef"},
        {"an escape sequence", base + "/\x1b[2Jclear.uef"},
        {"a blank and '#'", base + "/sp ace #1.uef"},
        {"quotes and backslashes", base + "/\"q\\n\".uef"},
        {"4,000 characters", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAsTheMainLoopDoes(Snapshot(c.path));
        Restart();
        ASSERT_FALSE(ui->RecentFiles().empty());
        EXPECT_EQ(ui->RecentFiles()[0], c.path);
        Press(SDLK_F1);
        Press(SDLK_1);
        std::vector<Posted> posted = TakePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].path, c.path);
        OpenAsTheMainLoopDoes(posted[0].path);
    }
    // All of them still read as one key each.
    Restart();
    std::multiset<std::string> expected = SETTINGS_KEYS;
    for (int i = 0; i < Interface::RECENT_FILES; ++i)
        expected.insert(Interface::RecentKey(i));
    expected.insert(Interface::MENU_OPENED_KEY);  // the Open box was reached through the menu
    EXPECT_EQ(KeysOf(TempDir::Read(config->Path())), expected);
}

TEST_F(HostileNamesTest, NamesShowTheirControlCharactersEscapedInMessagesAndTheMenu)
{
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left from other tests
    const std::string base = RealPath(files.path);
    OpenAsTheMainLoopDoes(Snapshot(base + "/" + HOSTILE));
    ui->NoteOpened((base + "/gone\x1b[2J.uef").c_str(), false);
    // A snapshot: only the name's last extension counts, not the ".ssd" in it.
    const std::vector<std::string> messages = OnScreenMessages(SDL_GetTicks());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "State restored: a\\nLoad = b.ssd\\nVolume = 0\\nx.uef");
    EXPECT_EQ(messages[1], "Unable to open gone\\x1B[2J.uef");
    EXPECT_EQ(RecentLabel(0), "1 a\\nLoad = b.ssd\\nVolume = 0\\nx.uef");
    // A snapshot is no medium in a drive: the title names none.
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    EXPECT_STREQ(title, "Ombrix");
    // A tape of that name: the title carries it escaped, and loses it
    // with the tape.
    const std::string tape = base + "/" + HOSTILE;
    testtape::WriteBytes(tape, testtape::UefImage(testtape::TapeChunks({{"GAME", 0x1900, 0x1900, {1, 2, 3}}})));
    OpenAsTheMainLoopDoes(tape);
    SDL_WM_GetCaption(&title, nullptr);
    EXPECT_STREQ(title, "Ombrix - a\\nLoad = b.ssd\\nVolume = 0\\nx.uef");
    EXPECT_EQ(ui->Title(), title);
    {
        auto lock = machine->Exclusive();
        machine->EjectMedia(1);
    }
    ui->Redraw();
    SDL_WM_GetCaption(&title, nullptr);
    EXPECT_STREQ(title, "Ombrix");
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);

    // An '&' in a name is a letter of it, not the item's key.
    OpenAsTheMainLoopDoes(Snapshot(base + "/Tom & Jerry.uef"));
    EXPECT_EQ(RecentLabel(0), "1 Tom & Jerry.uef");
    Press(SDLK_F1);
    EXPECT_EQ(Menu::KeyLetter(ui->OpenMenu()->Titles()[0].items[1].text), '1');
    Press(SDLK_ESCAPE);
    // A long name keeps its ends.
    OpenAsTheMainLoopDoes(Snapshot(base + "/" + std::string(100, 'l') + "\t.uef"));
    EXPECT_EQ(RecentLabel(0), "1 " + std::string(22, 'l') + "..." + std::string(17, 'l') + "\\t.uef");
}

// Whatever text is drawn (a folder or file in the Open box, a message, a
// caption) shows its control characters escaped, never as raw bytes.
TEST_F(HostileNamesTest, DrawnTextShowsControlCharactersEscaped)
{
    SDL_Surface* a = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    SDL_Surface* b = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ASSERT_TRUE(a && b);
    Canvas raw(a), escaped(b);
    raw.Clear();
    escaped.Clear();
    raw.Text(0, 0, "a\nb\tc\x1b\xe9", Canvas::TEXT);
    escaped.Text(0, 0, "a\\nb\\tc\\x1B\\xE9", Canvas::TEXT);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, size_t(a->pitch) * a->h), 0);
    EXPECT_EQ(Canvas::TextWidth("a\nb"), 4 * Canvas::GLYPH_WIDTH);
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
}

TEST(ShownNames, ControlCharactersAndBytesThatAreNotUtf8AreEscaped)
{
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain name.uef", "plain name.uef"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},  // UTF-8 stays
        {"\xe9t\xe9", "\\xE9t\\xE9"},
        {"\xc2\x85\xc2\x9b", "\\xC2\\x85\\xC2\\x9B"},  // C1 controls
        {"\xc0\xae\xed\xa0\x80\xf4\x90\x80\x80", "\\xC0\\xAE\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},  // overlong, surrogate, too high
        {"\xe2\x82", "\\xE2\\x82"},  // cut short
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnostics::Shown(c.text), c.shown) << c.text;
}

// What the program prints about a file names it on one line: the "open:"
// line and the reason it could not be opened.
TEST(ShownNames, TheProgramPrintsANameOnOneLine)
{
    TempDir dir;
    dir.Write("ombrix.cfg", "");
    const std::string missing = dir / HOSTILE;
    ProgramOutput run =
        RunOmbrixCapturing("--headless --frames 10 --config " + ShellQuote(dir / "ombrix.cfg") + " " + ShellQuote(missing));
    EXPECT_EQ(run.status, 0) << run.text;
    const std::string shown = dir.path + "/a\\nLoad = b.ssd\\nVolume = 0\\nx.uef";
    EXPECT_NE(run.text.find("open: " + shown + "\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("ombrix: " + shown + ": no such file\n"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("\nLoad = "), std::string::npos) << run.text;
}

TEST(ShownNames, DiagnosticLinesShowControlCharactersEscaped)
{
    TempDir dir;
    const std::string log = dir / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ::close(fd);
    const bool was = logging::Enabled(logging::Category::Machine);
    logging::EnableAll(true);
    // A name goes through Shown; any other control character is caught on
    // the way out (a line feed of the format cannot be told from one of an
    // argument there, so names must go through Shown).
    logging::Write(logging::Category::Machine, logging::Level::Detail, "name: %s\n", diagnostics::Shown("a\nb").c_str());
    logging::Write(logging::Category::Machine, logging::Level::Detail, "raw: %s\tend\n", "\x1b[2J\r");
    logging::EnableAll(was);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(TempDir::Read(log), "name: a\\nb\nraw: \\x1B[2J\\r\\tend\n");
}
