#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "UiTestSupport.h"
#include "display/PngReader.h"
#include "host/PngWriter.h"
#include "app/Events.h"
#include "ui/FileBrowser.h"
#include "ui/OnScreenMessage.h"
#include "ui/PreferencesDialog.h"
#include "ula/Ula.h"

namespace {

// Waits until the run loop's frame counter stands still (or a second passed)
// and returns it.
uint64_t SettledFrames(Machine& machine)
{
    // Two equal readings 20 ms apart count as standing still, which a slow frame could also
    // produce. Callers therefore sleep another 100 ms and compare the counter with the returned
    // value again.
    uint64_t frames = machine.FramesCompleted();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uint64_t now = machine.FramesCompleted();
        if (now == frames)
            return now;
        frames = now;
    }
    return frames;
}

// Returns as soon as one more frame is completed, and gives up after 100 waits of 10 ms, about a
// second, so a machine that stays paused fails the test instead of hanging it.
bool FramesMove(Machine& machine)
{
    uint64_t before = machine.FramesCompleted();
    for (int i = 0; i < 100 && machine.FramesCompleted() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return machine.FramesCompleted() != before;
}

// The window's 640 x 512 picture area as RGB, for golden comparisons.
PngImage WindowPicture(VideoOutput& video)
{
    SDL_Surface* window = video.Screen();
    std::vector<uint8_t> png;
    EXPECT_TRUE(EncodePng(window, window->w / 2 - 320, window->h / 2 - 256, 640, 512, png));
    TempDir dir;
    std::string path = dir.Write("window.png", std::string(png.begin(), png.end()));
    PngImage image;
    EXPECT_TRUE(ReadPng(path, image));
    return image;
}

void ExpectGolden(VideoOutput& video, const std::string& name)
{
    const std::string golden = std::string(OMBRIX_SOURCE_DIR) + "/tests/ui/golden/" + name;
    PngImage made = WindowPicture(video), expected;
    const bool same = ReadPng(golden, expected) && made == expected;
    if (!same) {
        const std::string output = std::string(OMBRIX_ROM_DIR) + "/../ui-test-output";
        std::filesystem::create_directories(output);
        SDL_Surface* window = video.Screen();
        WritePng((output + "/" + name).c_str(), window, window->w / 2 - 320, window->h / 2 - 256, 640, 512);
    }
    EXPECT_TRUE(same) << name << " differs from the golden picture; the one made is in build/ui-test-output/";
}

}  // namespace

TEST_F(InterfaceTest, MenuOpensByKeyMenuKeyAndRightButtonAndPausesTheEmulation)
{
    struct Opener {
        const char* name;
        bool byMouse;
        SDLKey key;
    };
    // The start-up hint is shown until the menu has been opened once.
    EXPECT_FALSE(config->GetBool(Interface::MENU_OPENED_KEY, false));
    for (const Opener& opener : {Opener{"F1", false, SDLK_F1}, Opener{"Menu key", false, SDLK_MENU},
                                 Opener{"right button", true, SDLK_UNKNOWN}}) {
        SCOPED_TRACE(opener.name);
        if (opener.byMouse)
            Click(300, 300, SDL_BUTTON_RIGHT);
        else
            Press(opener.key);
        ASSERT_NE(ui->OpenMenu(), nullptr);
        EXPECT_EQ(ui->OpenMenu()->OpenTitle(), 0);
        EXPECT_TRUE(machine->Paused());
        // The release of the button that opened it chooses nothing.
        EXPECT_TRUE(TakePosted().empty());
        Press(SDLK_ESCAPE);
        EXPECT_FALSE(ui->IsOpen());
        EXPECT_FALSE(machine->Paused());
        EXPECT_TRUE(config->GetBool(Interface::MENU_OPENED_KEY, false));
    }
}

TEST_F(InterfaceTest, WhileTheMenuIsOpenFramesStandStillUntilTheClosingKeyIsReleased)
{
    // The counter advances while this thread merely sleeps, so the emulation runs beside the test.
    // That is why the tests poll it rather than step it.
    machine->Start();
    ASSERT_TRUE(FramesMove(*machine));
    ui->HandleEvent(KeyEvent(SDLK_F1));
    // A frame already under way may still be completed after the menu opens, so the reference
    // count is taken only once the counter has settled.
    const uint64_t frames = SettledFrames(*machine);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(machine->FramesCompleted(), frames);
    // Escape closes the menu, but the Electron would see it held: the
    // emulation waits for its release.
    ui->HandleEvent(KeyEvent(SDLK_F1, false));
    // F1 was released first, so Escape is the only key still down when the menu closes, and its
    // release alone decides when the frames go on.
    ui->HandleEvent(KeyEvent(SDLK_ESCAPE));
    EXPECT_FALSE(ui->IsOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(machine->FramesCompleted(), frames);
    ui->HandleEvent(KeyEvent(SDLK_ESCAPE, false));
    EXPECT_TRUE(FramesMove(*machine));
}

TEST_F(InterfaceTest, PauseKeyAndMenuItemStopTheFramesAndResume)
{
    machine->Start();
    Press(SDLK_PAUSE);
    EXPECT_TRUE(ui->UserPaused());
    const uint64_t frames = SettledFrames(*machine);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(machine->FramesCompleted(), frames);
    // Tools > Resume (the Pause item's text while paused).
    Press(SDLK_F1);
    // From File, two steps right lead to Tools, title 2.
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    EXPECT_EQ(Menu::Plain(ui->OpenMenu()->Titles()[2].items[0].text), "Resume");
    // No Down is needed before Return: opening a title already selects its first item, here
    // Resume.
    Press(SDLK_RETURN);
    EXPECT_FALSE(ui->UserPaused());
    EXPECT_TRUE(FramesMove(*machine));
}

TEST_F(InterfaceTest, MenuCommandsPostTheirUserEvents)
{
    struct Case {
        std::vector<SDLKey> keys;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {{SDLK_F1, SDLK_x}, {EVENT_QUIT}},
        {{SDLK_F1, SDLK_UP, SDLK_RETURN}, {EVENT_QUIT}},  // Exit is last: Up wraps to it
        {{SDLK_F1, SDLK_RIGHT, SDLK_RETURN}, {EVENT_COPY_SCREEN}},
        {{SDLK_F1, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_c}, {EVENT_COPY_SCREEN}},
        {{SDLK_F1, SDLK_RIGHT, SDLK_RIGHT, SDLK_r}, {EVENT_RESET}},
        {{SDLK_F1, SDLK_RIGHT, SDLK_p}, {EVENT_PASTE}},
        {{SDLK_F1, SDLK_RIGHT, SDLK_DOWN, SDLK_RETURN}, {EVENT_PASTE}},
        {{SDLK_F1, SDLK_F1}, {}},  // F1 again closes
        {{SDLK_F1, SDLK_o, SDLK_ESCAPE}, {}},  // the Open box cancelled
    };
    for (const Case& c : cases) {
        for (SDLKey key : c.keys)
            Press(key);
        EXPECT_FALSE(ui->IsOpen());
        EXPECT_EQ(Codes(TakePosted()), c.codes) << "after " << c.keys.size() << " keys ending in " << c.keys.back();
    }
}

TEST_F(InterfaceTest, MenuItemsChosenWithTheMouse)
{
    // Help is the last title; About is its last item.
    Click(300, 300, SDL_BUTTON_RIGHT);
    const Menu* menu = ui->OpenMenu();
    ASSERT_NE(menu, nullptr);
    const int helpX = 8 + 8 * 4 + 16 + 8 * 4 + 16 + 8 * 5 + 16 + 8 * 7 + 16 + 8 * 4 + 16;
    Click(helpX + 4, 5);  // on "Help"
    ASSERT_NE(ui->OpenMenu(), nullptr);
    EXPECT_EQ(ui->OpenMenu()->OpenTitle(), 5);
    const int aboutY = Menu::BAR_HEIGHT + 2 + 4 * Menu::ITEM_HEIGHT + 5;
    ui->HandleEvent(MouseEvent(SDL_MOUSEMOTION, helpX + 20, aboutY));
    Click(helpX + 20, aboutY);
    const auto* about = dynamic_cast<const MessageDialog*>(ui->OpenDialog());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Caption(), "About this program:");
    EXPECT_EQ(about->Lines(), (std::vector<std::string>{"Ombrix", "Ombrix version " OMBRIX_VERSION}));
    Press(SDLK_RETURN);
    EXPECT_FALSE(ui->IsOpen());
    // A click beside the menu closes it and chooses nothing.
    Click(300, 300, SDL_BUTTON_RIGHT);
    Click(600, 400);
    EXPECT_FALSE(ui->IsOpen());
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(InterfaceTest, OpenWalksIntoAFolderFiltersTapesAndPostsTheChosenPath)
{
    std::filesystem::create_directories(files / "media/sub");
    files.Write("media/state.uef", "x");
    files.Write("media/disc.ssd", "x");
    files.Write("media/notes.txt", "x");
    // Has to be set before the Open box is asked for, since that is the folder the browser starts
    // in.
    config->SetString(Interface::LAST_FOLDER_KEY, files.path.c_str());
    Press(SDLK_F1);
    Press(SDLK_o);
    const auto* browser = dynamic_cast<const FileBrowser*>(ui->OpenDialog());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Folder(), files.path);
    Press(SDLK_m);  // type-ahead to "media"
    Press(SDLK_RETURN);
    EXPECT_EQ(browser->Folder(), files / "media");
    // Reads the list afresh at each call, as it changes with the folder and the filter. The
    // browser belongs to the interface, so neither this nor the pointer is used after the Return
    // that closes the box.
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : browser->Entries())
            n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "sub", "disc.ssd", "state.uef"}));
    Press(SDLK_TAB);
    EXPECT_EQ(std::string(FileBrowser::FilterName(browser->Filter())), "Tapes");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "sub", "state.uef"}));
    // The two letters are taken together as "st". S alone would also fit the folder sub, and
    // Return would then walk into it instead of choosing state.uef.
    Press(SDLK_s);
    Press(SDLK_t);
    Press(SDLK_RETURN);
    EXPECT_FALSE(ui->IsOpen());
    std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, EVENT_OPEN);
    EXPECT_EQ(posted[0].path, files / "media/state.uef");
    // What is remembered is the folder of the chosen file, not the one the box started in.
    OwnedString folder(config->GetString(Interface::LAST_FOLDER_KEY, nullptr));
    EXPECT_EQ(std::string(folder.get()), files / "media");
}

TEST_F(InterfaceTest, OpenedFilesSayWhatTheyWereAndBecomeRecentFiles)
{
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left from other tests
    std::vector<std::string> paths;
    for (int i = 0; i < 7; ++i)
        paths.push_back(files.Write("game" + std::to_string(i) + ".uef", "x"));
    for (const std::string& p : paths)
        ui->NoteOpened(p.c_str(), true);
    ui->NoteOpened(paths[3].c_str(), true);  // again: moves to the front
    ui->NoteOpened((files / "absent.uef").c_str(), false);
    EXPECT_EQ(ui->RecentFiles(), (std::vector<std::string>{paths[3], paths[6], paths[5], paths[4], paths[2], paths[1]}));
    for (int i = 0; i < Interface::RECENT_FILES; ++i) {
        OwnedString saved(config->GetString(Interface::RecentKey(i).c_str(), nullptr));
        ASSERT_TRUE(saved);
        EXPECT_EQ(std::string(saved.get()), ui->RecentFiles()[i]);
    }
    // A snapshot (the machine took it as no tape or disc); the newest three show.
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()),
              (std::vector<std::string>{"State restored: game6.uef", "State restored: game3.uef", "Unable to open absent.uef"}));
    // The second recent file, from the File menu.
    Press(SDLK_F1);
    Press(SDLK_2);
    std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].path, paths[6]);
    // A new interface reads them back.
    Interface again(*machine, *video, GetHost(), *config, settings);
    EXPECT_EQ(again.RecentFiles(), ui->RecentFiles());
}

TEST_F(InterfaceTest, PreferencesOkPostsTheEditedRecordAndCancelChangesNothing)
{
    const Settings before = settings;
    Press(SDLK_F1);
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_p);
    ASSERT_NE(dynamic_cast<const PreferencesDialog*>(ui->OpenDialog()), nullptr);
    Press(SDLK_m);      // multiplexed display: off (the setting's default is on)
    Press(SDLK_DOWN);   // from Multiplexed Display to Volume
    Press(SDLK_RIGHT);  // 128 + 16
    Press(SDLK_RIGHT);
    Press(SDLK_ESCAPE);
    EXPECT_FALSE(ui->IsOpen());
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_EQ(settings.Volume, before.Volume);

    Press(SDLK_F1);
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_p);
    Press(SDLK_m);
    Press(SDLK_DOWN);
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_RETURN);
    // No hardware changed: applied at once, nothing asked.
    EXPECT_FALSE(ui->IsOpen());
    EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_RECONFIGURE}));
    EXPECT_FALSE(reconfigured.DisplayMultiplexed);
    EXPECT_EQ(reconfigured.Volume, 160);
    // The record saved at exit follows.
    EXPECT_EQ(settings.Volume, 160);
    EXPECT_FALSE(settings.DisplayMultiplexed);
}

// The box shows the setting as the file has it, whatever the display does.
TEST_F(InterfaceTest, PreferencesShowTheMultiplexedSettingAndOkKeepsIt)
{
    for (bool multiplexed : {true, false}) {
        settings.DisplayMultiplexed = multiplexed;
        Press(SDLK_F1);
        Press(SDLK_RIGHT);
        Press(SDLK_RIGHT);
        Press(SDLK_p);
        Press(SDLK_RETURN);
        TakePosted();
        EXPECT_EQ(reconfigured.DisplayMultiplexed, multiplexed);
        EXPECT_EQ(settings.DisplayMultiplexed, multiplexed);
    }
}

// A change of the hardware asks first: No applies the rest and keeps the
// hardware and its saved setting, Yes applies it all (the main loop resets).
TEST_F(InterfaceTest, AHardwareChangeAsksBeforeTheReset)
{
    for (SDLKey answer : {SDLK_n, SDLK_y}) {
        const Settings before = settings;
        Press(SDLK_F1);
        Press(SDLK_RIGHT);
        Press(SDLK_RIGHT);
        Press(SDLK_p);
        Press(SDLK_1);      // Plus 1
        Press(SDLK_i);      // instant tape loading
        Press(SDLK_RETURN);
        EXPECT_TRUE(TakePosted().empty());
        const auto* question = dynamic_cast<const QuestionDialog*>(ui->OpenDialog());
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->Lines().back(), "Reset the machine to apply?");
        Press(answer);
        EXPECT_FALSE(ui->IsOpen());
        EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_RECONFIGURE}));
        EXPECT_EQ(reconfigured.FastTape, !before.FastTape);
        EXPECT_EQ(reconfigured.Plus1, answer == SDLK_y);
        EXPECT_EQ(settings.Plus1, answer == SDLK_y);
        EXPECT_EQ(settings.FastTape, !before.FastTape);
        settings = before;
    }
}

TEST_F(InterfaceTest, AMissingHelpDocumentSaysWhereItBelongs)
{
    // Beside the test program there are no help documents.
    Press(SDLK_F1);
    for (int i = 0; i < 5; ++i)
        Press(SDLK_RIGHT);
    Press(SDLK_t);
    const auto* box = dynamic_cast<const MessageDialog*>(ui->OpenDialog());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->Lines().size(), 3u);
    EXPECT_EQ(box->Lines()[0], "The document technotes.html is missing.");
    EXPECT_NE(box->Lines()[2].find("technotes.html"), std::string::npos);
    // The website is greyed while the Website key is empty.
    Press(SDLK_ESCAPE);
    Press(SDLK_F1);
    for (int i = 0; i < 5; ++i)
        Press(SDLK_RIGHT);
    EXPECT_FALSE(ui->OpenMenu()->Titles()[5].items[2].enabled);
    Press(SDLK_ESCAPE);
    config->SetString(Interface::WEBSITE_KEY, "https://example.org/");
    Press(SDLK_F1);
    for (int i = 0; i < 5; ++i)
        Press(SDLK_RIGHT);
    EXPECT_TRUE(ui->OpenMenu()->Titles()[5].items[2].enabled);
}

TEST_F(InterfaceTest, MessagesAndMenusShowOverThePictureButNeverInTheScreenCopy)
{
    SDL_Surface* before = video->CopyScreen();
    ASSERT_NE(before, nullptr);
    const PngImage plain = WindowPicture(*video);
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
    ShowOnScreenMessage("Tape inserted: GAME");
    ui->Redraw();
    EXPECT_FALSE(WindowPicture(*video) == plain);
    Press(SDLK_F1);
    ExpectGolden(*video, "menu.png");
    SDL_Surface* copy = video->CopyScreen();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy->pixels, before->pixels, static_cast<size_t>(copy->pitch) * copy->h), 0);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(before);
    // Closed, and the message gone: the window shows the picture alone.
    Press(SDLK_ESCAPE);
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
    ui->Redraw();
    EXPECT_TRUE(WindowPicture(*video) == plain);
}

TEST_F(InterfaceTest, PreferencesBoxLooksAsDesigned)
{
    Press(SDLK_F1);
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_p);
    Press(SDLK_s);  // Slogger Turbo on: its modes are no longer greyed
    ExpectGolden(*video, "preferences.png");
}

TEST_F(InterfaceTest, FatalMessageWaitsInTheWindowForOk)
{
    SDL_Event ret = KeyEvent(SDLK_RETURN);
    // The answer is queued beforehand because ShowFatal doesn't return until it gets one; with an
    // empty queue the test would wait for ever.
    SDL_PushEvent(&ret);
    ui->ShowFatal("Unable to load OS ROM\n");
    EXPECT_FALSE(ui->IsOpen());
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ui->ShowFatal("Unable to load BASIC ROM\n");  // the window closed instead
    EXPECT_FALSE(ui->IsOpen());
}

// The preferences' ROM page: a file chosen for slot 5 through the Open box
// is fitted once the reset the change asks for has been made.
TEST_F(InterfaceTest, TheRomPageFitsARomThatTheMachineShowsAfterTheReset)
{
    std::string image(0x4000, '\0');
    image[6] = '\x82';
    image[7] = 9;
    image.replace(9, 4, std::string("\0(C)", 4));
    image[0x123] = '\x5E';
    const std::string rom = files.Write("tool.rom", image);
    Press(SDLK_F1);
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_l);  // Tools > ROM slots
    const auto* page = dynamic_cast<const PreferencesDialog*>(ui->OpenDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Page(), PreferencesDialog::ROM_PAGE);
    EXPECT_EQ(page->SlotText(5), "empty");
    EXPECT_EQ(page->SlotText(10), "BASIC");
    for (int i = 0; i < 10; ++i)  // File and RAM of slots 0-4, to slot 5's File
        Press(SDLK_DOWN);
    Press(SDLK_SPACE);
    ASSERT_NE(dynamic_cast<const FileBrowser*>(ui->OpenDialog()), nullptr);
    for (char c : rom) {
        SDL_Event key = KeyEvent(SDLKey(c));
        key.key.keysym.unicode = static_cast<Uint16>(c);
        ui->HandleEvent(key);
    }
    Press(SDLK_RETURN);
    page = dynamic_cast<const PreferencesDialog*>(ui->OpenDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SlotText(5), "tool.rom");
    Press(SDLK_RETURN);
    const auto* question = dynamic_cast<const QuestionDialog*>(ui->OpenDialog());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Lines().back(), "Reset the machine to apply?");
    Press(SDLK_y);
    EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_RECONFIGURE}));
    EXPECT_EQ(reconfigured.Roms[5], rom);
    EXPECT_EQ(settings.Roms[5], rom);

    // As the main loop does with the event.
    EXPECT_TRUE(machine->Reconfigure(reconfigured));
    EXPECT_TRUE(machine->SlotNotes().empty());
    Ula& ula = machine->GetUla();
    EXPECT_TRUE(ula.UserFitted(5));
    ula.Write(0xFE05, 0, 12, 0);
    ula.Write(0xFE05, 0, 5, 0);
    EXPECT_EQ(harness->Peek(0x8123), 0x5E);
}

// Open on a ROM image offers the first free cartridge slot; a bad image or
// no free slot is said, and nothing is asked.
TEST_F(InterfaceTest, OpeningARomImageOffersTheFirstFreeCartridgeSlot)
{
    std::string image(0x2000, '\0');
    image[7] = 9;
    image.replace(9, 4, std::string("\0(C)", 4));
    const std::string rom = files.Write("cart.rom", image);
    settings.Roms[0] = "ram";
    ui->OfferRomImage(rom);
    const auto* question = dynamic_cast<const QuestionDialog*>(ui->OpenDialog());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Lines().back(), "Fit it in cartridge slot 1 and reset the machine?");
    Press(SDLK_y);
    EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_RECONFIGURE}));
    EXPECT_EQ(reconfigured.Roms[1], rom);

    ui->OfferRomImage(files.Write("short.rom", std::string(1024, '\0')));
    EXPECT_FALSE(ui->IsOpen());
    settings.Roms[2] = settings.Roms[3] = rom;
    ui->OfferRomImage(rom);
    EXPECT_FALSE(ui->IsOpen());
    EXPECT_TRUE(TakePosted().empty());
}
