// The Machine and Tape menus over a running interface: every item with a key
// names the key that does the same, and each item does what its key does.
#include <filesystem>
#include <map>

#include "UiTestSupport.h"
#include "app/DesktopControls.h"
#include "app/Keymap.h"
#include "fixtures/FolderHost.h"
#include "host/SnapshotFiles.h"
#include "host/VideoOutput.h"
#include "machine/Messages.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "ui/OnScreenMessage.h"

namespace {

constexpr int MACHINE = 3, TAPE = 4;

// A key as the menu names it ("F2", "Alt+Return"), back to a key and its
// modifiers; SDLK_UNKNOWN for a name no key has.
std::pair<SDLKey, SDLMod> KeyNamed(std::string name)
{
    SDLMod mod = KMOD_NONE;
    if (name.rfind("Alt+", 0) == 0) {
        mod = KMOD_LALT;
        name = name.substr(4);
    }
    const std::map<std::string, SDLKey> named = {
        {"Pause", SDLK_PAUSE}, {"Print Screen", SDLK_PRINT}, {"Return", SDLK_RETURN}, {"Menu", SDLK_MENU},
        {"End", SDLK_END}};
    if (named.count(name))
        return {named.at(name), mod};
    if (name.size() >= 2 && name[0] == 'F')
        return {static_cast<SDLKey>(SDLK_F1 + std::stoi(name.substr(1)) - 1), mod};
    return {SDLK_UNKNOWN, mod};
}

class MachineMenuTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        host = std::make_unique<FolderHost>(files.path);
        controls = std::make_unique<DesktopControls>(*host, *machine, *video, settings);
        ui->SetControls(controls.get());
        OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
    }
    void TearDown() override
    {
        InterfaceTest::TearDown();
        // The machine goes before the host, which closes its tape's file.
        controls.reset();
        harness.reset();
    }
    void OpenTitle(int title)
    {
        Press(SDLK_F1);
        for (int i = 0; i < title; ++i)
            Press(SDLK_RIGHT);
        ASSERT_NE(ui->OpenMenu(), nullptr);
        ASSERT_EQ(ui->OpenMenu()->OpenTitle(), title);
    }
    const std::vector<Menu::Item>& Items(int title) { return ui->OpenMenu()->Titles()[static_cast<size_t>(title)].items; }
    // Chooses the item by its letter from the menu opened afresh.
    void Choose(int title, SDLKey letter)
    {
        OpenTitle(title);
        Press(letter);
        EXPECT_FALSE(ui->IsOpen());
    }

    // Highlights the item of the open menu that runs `command`.
    void Highlight(int command)
    {
        const auto& items = ui->OpenMenu()->Titles()[static_cast<size_t>(ui->OpenMenu()->OpenTitle())].items;
        for (size_t tries = 0; tries < items.size(); ++tries) {
            if (items[static_cast<size_t>(ui->OpenMenu()->Highlighted())].command == command)
                return;
            Press(SDLK_DOWN);
        }
        FAIL() << "no item runs command " << command;
    }
    // The window's pixels (0xFFRRGGBB) in a rectangle of the picture.
    std::vector<uint32_t> WindowPixels(const SDL_Rect& r)
    {
        SDL_Surface* window = video->Screen();
        const int left = window->w / 2 - 320, top = window->h / 2 - 256;
        std::vector<uint32_t> pixels;
        SDL_LockSurface(window);
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(window->pixels) + (top + y) * window->pitch +
                                   (left + x) * window->format->BytesPerPixel;
                uint32_t value = 0;
                for (int k = 0; k < window->format->BytesPerPixel; ++k)
                    value |= uint32_t(p[k]) << (8 * k);
                uint8_t red, green, blue;
                SDL_GetRGB(value, window->format, &red, &green, &blue);
                pixels.push_back(0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
            }
        SDL_UnlockSurface(window);
        return pixels;
    }

    std::unique_ptr<FolderHost> host;
    std::unique_ptr<DesktopControls> controls;
};

}  // namespace

TEST_F(MachineMenuTest, EveryShownKeyIsTheKeymapsKeyForTheSameCommand)
{
    // What each item runs, as the keymap's command.
    const std::map<int, Keymap::Command> commands = {
        {CMD_PAUSE, Keymap::Command::Pause},         {CMD_TURBO, Keymap::Command::Turbo},
        {CMD_RESET, Keymap::Command::Reset},         {CMD_SAVE_STATE, Keymap::Command::QuickSave},
        {CMD_LOAD_STATE, Keymap::Command::QuickLoad}, {CMD_SCREENSHOT, Keymap::Command::Screenshot},
        {CMD_FULL_SCREEN, Keymap::Command::FullScreen}, {CMD_WINDOW_SIZE, Keymap::Command::WindowSize},
        {CMD_VOLUME_UP, Keymap::Command::VolumeUp},  {CMD_VOLUME_DOWN, Keymap::Command::VolumeDown},
        {CMD_MUTE, Keymap::Command::Mute},           {CMD_SLOT + 1, Keymap::Command::NextSlot},
        {CMD_REWIND, Keymap::Command::Rewind},
    };
    OpenTitle(MACHINE);
    size_t keyed = 0;
    for (const Menu::Item& item : Items(MACHINE)) {
        if (item.shortcut.empty())
            continue;
        SCOPED_TRACE(item.text + " / " + item.shortcut);
        ++keyed;
        ASSERT_TRUE(commands.count(item.command));
        // The current slot's item also says what its key does ("F4: next"),
        // and the rewind's that its key is held ("hold End").
        std::string name = item.shortcut.substr(0, item.shortcut.find(':'));
        if (name.rfind("hold ", 0) == 0)
            name = name.substr(5);
        const auto [key, mod] = KeyNamed(name);
        ASSERT_NE(key, SDLK_UNKNOWN);
        const Keymap::Binding binding = Keymap::Lookup(key, mod);
        EXPECT_EQ(binding.kind, Keymap::Binding::COMMAND);
        EXPECT_EQ(binding.command, commands.at(item.command));
    }
    EXPECT_EQ(keyed, commands.size());
}

TEST_F(MachineMenuTest, ItemsDoWhatTheirKeysDo)
{
    // Save into slot 3, chosen from the menu: the slot then shows its time.
    Choose(MACHINE, SDLK_3);
    EXPECT_EQ(controls->Slot(), 3);
    EXPECT_TRUE(controls->SlotTime(3).empty());
    Choose(MACHINE, SDLK_s);
    EXPECT_TRUE(std::filesystem::exists(controls->SlotPath(3)));
    OpenTitle(MACHINE);
    bool listed = false;
    for (const Menu::Item& item : Items(MACHINE))
        listed = listed || Menu::Plain(item.text) == "> Slot 3: " + controls->SlotTime(3);
    EXPECT_TRUE(listed);
    Press(SDLK_ESCAPE);
    Choose(MACHINE, SDLK_l);
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()).back(), "State loaded (slot 3)");

    Choose(MACHINE, SDLK_t);
    EXPECT_TRUE(machine->Turbo());
    Choose(MACHINE, SDLK_t);
    EXPECT_FALSE(machine->Turbo());

    const int32_t volume = settings.Volume;
    Choose(MACHINE, SDLK_d);
    EXPECT_LT(settings.Volume, volume);
    Choose(MACHINE, SDLK_m);
    EXPECT_EQ(settings.Volume, 0);
    Choose(MACHINE, SDLK_m);
    EXPECT_LT(settings.Volume, volume);
    Choose(MACHINE, SDLK_u);
    EXPECT_EQ(settings.Volume, volume);

    Choose(MACHINE, SDLK_c);
    EXPECT_FALSE(controls->LastScreenshot().empty());
    EXPECT_TRUE(std::filesystem::exists(controls->LastScreenshot()));

    TakePosted();
    Choose(MACHINE, SDLK_f);
    Choose(MACHINE, SDLK_r);
    EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_TOGGLE_FULL_SCREEN, EVENT_RESET}));
    Choose(MACHINE, SDLK_a);
    EXPECT_TRUE(ui->UserPaused());
    OpenTitle(MACHINE);
    EXPECT_EQ(Menu::Plain(Items(MACHINE)[0].text), "Resume");
    Press(SDLK_RETURN);
    EXPECT_FALSE(ui->UserPaused());
}

TEST_F(MachineMenuTest, TapeMenuListsTheFilesWindsToOneAndRewinds)
{
    using namespace testtape;
    OpenTitle(TAPE);
    EXPECT_FALSE(Items(TAPE)[0].enabled);  // no tape: nothing to play
    Press(SDLK_ESCAPE);

    const std::vector<File> tape = {{"LOADER", 0x1900, 0x8023, Bytes(300, 1)}, {"GAME&CO", 0x3000, 0x3400, Bytes(40, 2)}};
    const std::string path = files / "game.uef";
    WriteBytes(path, UefImage(TapeChunks(tape)));
    TapeDeck& deck = machine->GetTapeDeck();
    ASSERT_TRUE(deck.OpenTape(path.c_str()));

    OpenTitle(TAPE);
    const std::vector<Menu::Item> items = Items(TAPE);
    ASSERT_EQ(items.size(), 7u);
    // The counter: time played of the tape's length, and the block.
    const std::string counter = Menu::Plain(items[3].text);
    EXPECT_EQ(counter.rfind("Counter 0:00 of 0:", 0), 0u) << counter;
    EXPECT_NE(counter.find(", block 1 of 3"), std::string::npos) << counter;
    EXPECT_EQ(Menu::Plain(items[5].text), "> LOADER");  // the tape stands at its lead tone
    EXPECT_EQ(items[5].shortcut, "00001900 00008023 012C");
    EXPECT_EQ(Menu::Plain(items[6].text), "  GAME&CO");
    EXPECT_EQ(items[6].shortcut, "00003000 00003400 0028");
    // The second file: Down past the separators and the counter.
    Press(SDLK_DOWN);
    Press(SDLK_DOWN);
    Press(SDLK_DOWN);
    Press(SDLK_RETURN);
    EXPECT_FALSE(ui->IsOpen());
    EXPECT_EQ(deck.CounterBlock(), 2);
    EXPECT_GT(deck.PlayedCycles(), 0u);
    OpenTitle(TAPE);
    EXPECT_EQ(Menu::Plain(Items(TAPE)[6].text), "> GAME&CO");
    Press(SDLK_ESCAPE);

    Choose(TAPE, SDLK_r);
    EXPECT_EQ(deck.PlayedCycles(), 0u);
    Choose(TAPE, SDLK_s);
    EXPECT_TRUE(deck.UserStopped());
    OpenTitle(TAPE);
    EXPECT_EQ(Menu::Plain(Items(TAPE)[0].text), "Play");
    Press(SDLK_p);
    EXPECT_FALSE(deck.UserStopped());
}

TEST_F(MachineMenuTest, AHighlightedSlotShowsItsThumbnailBesideTheMenuAndAnEmptyOneABlankBox)
{
    // A window of true colour shows the thumbnail's colours as they are.
    video->SetWindowMode(640, 512, 32);
    harness->RunFrames(2);
    // The picture of the save, shrunk, is the slot's thumbnail file.
    Choose(MACHINE, SDLK_s);
    ASSERT_TRUE(std::filesystem::exists(controls->SlotPath(1)));
    SDL_Surface* picture = video->CopyScreen();
    std::vector<uint32_t> expected;
    ASSERT_TRUE(ShrinkToThumbnail(picture, expected));
    SDL_FreeSurface(picture);
    std::vector<uint32_t> stored;
    ASSERT_TRUE(ReadThumbnail(controls->ThumbnailPath(1).c_str(), stored));
    EXPECT_EQ(stored, expected);
    // The start-up screen is not one colour: the thumbnail shows something.
    EXPECT_NE(std::count(expected.begin(), expected.end(), expected[0]), static_cast<long>(expected.size()));

    // The panel's picture: the thumbnail, or half of it where the menu
    // leaves no room for the whole.
    auto panel = [&] {
        const SDL_Rect r = ui->OpenMenu()->PreviewRect();
        return WindowPixels({int16_t(r.x + 1), int16_t(r.y + 1), uint16_t(r.w - 2), uint16_t(r.h - 2)});
    };
    auto shown = [&](const std::vector<uint32_t>& thumbnail) {
        return ui->OpenMenu()->PreviewRect().w == Menu::PREVIEW_WIDTH + 2
                   ? thumbnail
                   : MeanOfBlocks(thumbnail, Menu::PREVIEW_WIDTH, Menu::PREVIEW_HEIGHT, 2);
    };
    OpenTitle(MACHINE);
    // Not a slot: no panel.
    EXPECT_EQ(ui->OpenMenu()->PreviewRect().w, 0);
    Highlight(CMD_SLOT + 1);
    const SDL_Rect beside = ui->OpenMenu()->PreviewRect();
    ASSERT_GT(beside.w, 0);
    // Within the picture, and over none of the menu's items.
    const SDL_Rect drop = ui->OpenMenu()->DropRect();
    EXPECT_TRUE(beside.x >= drop.x + drop.w || beside.x + beside.w <= drop.x || beside.y >= drop.y + drop.h)
        << beside.x << "," << beside.y << " beside " << drop.x << "," << drop.y << " " << drop.w << "x" << drop.h;
    EXPECT_GE(beside.x, 0);
    EXPECT_LE(beside.x + beside.w, 640);
    EXPECT_LE(beside.y + beside.h, 512);
    EXPECT_EQ(panel(), shown(expected));

    // An empty slot: a blank box.
    Highlight(CMD_SLOT + 2);
    EXPECT_EQ(panel(), std::vector<uint32_t>(shown(expected).size(), Canvas::PANEL));
    Press(SDLK_ESCAPE);

    // A thumbnail older than its slot's snapshot belongs to another state.
    const auto snapshotTime = std::filesystem::last_write_time(controls->SlotPath(1));
    std::filesystem::last_write_time(controls->ThumbnailPath(1), snapshotTime - std::chrono::seconds(5));
    std::vector<uint32_t> none;
    EXPECT_FALSE(controls->SlotThumbnail(1, none));
    OpenTitle(MACHINE);
    Highlight(CMD_SLOT + 1);
    EXPECT_EQ(panel(), std::vector<uint32_t>(shown(expected).size(), Canvas::PANEL));
    Press(SDLK_ESCAPE);

    // A damaged thumbnail is none, and a new save makes it again.
    files.Write("states/slot1.png", "damaged");
    EXPECT_FALSE(controls->SlotThumbnail(1, none));
    Choose(MACHINE, SDLK_s);
    EXPECT_TRUE(controls->SlotThumbnail(1, none));
    EXPECT_EQ(none, expected);
}
