/*
 * Lays the menu, the dialogs, the messages and the status line over the emulated picture, and
 * decides which input they take. Input enters through HandleEvent, where true means it was used
 * here; a menu choice goes on to Execute, a finished dialog to DialogFinished. Much of what
 * follows from a choice is posted as an event for the main loop to carry out. Redraw composes the
 * whole layer and then sets the next wake-up, which a thread posts back as EVENT_INTERFACE so that
 * Tick runs on the main thread. That thread shares wakeAt, repeatMs and stopping with the rest,
 * under wakeMutex.
 */
#include "ui/Interface.h"

#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/DesktopControls.h"
#include "app/Keymap.h"
#include "config/ConfigFile.h"
#include "debug/Debugger.h"
#include "disc/Plus3.h"
#include "app/Events.h"
#include "host/EventQueue.h"
#include "host/Host.h"
#include "host/Presentation.h"
#include "host/SnapshotFiles.h"
#include "host/VideoOutput.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "machine/Media.h"
#include "machine/Machine.h"
#include "machine/Settings.h"
#include "tape/TapeDeck.h"
#include "ui/Canvas.h"
#include "ui/FileBrowser.h"
#include "ui/OnScreenMessage.h"
#include "ui/PreferencesDialog.h"
#include "ula/Ula.h"

// POSIX leaves this declaration to the program; posix_spawnp needs it to hand the opener our
// environment.
extern char** environ;

namespace {

// "/a/b.uef" gives "b.uef"; a path without a slash comes back whole, and one that ends in a slash
// gives an empty name.
std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a link to a regular file counts; a folder or a path that cannot be looked
// up does not.
bool IsFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Limits the name alone: the number and space in front are added outside it.
constexpr size_t RECENT_LABEL_CHARACTERS = 48;

// A slot's thumbnail fills the menu's preview panel.
static_assert(Menu::PREVIEW_WIDTH == THUMBNAIL_WIDTH && Menu::PREVIEW_HEIGHT == THUMBNAIL_HEIGHT);

std::string Key(Keymap::Command command)
{
    return Keymap::ShortcutName(command);
}

// Ticks compared across their wrap.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The main loop's answer when the desktop's opener failed: the payload of
// an EVENT_INTERFACE event, what and where.
struct OpenerFailure final : EventPayload {
    // The payload owns its strings, since the thread that posts it may have ended before the main
    // loop reads them.
    OpenerFailure(std::string what, std::string where) : what(std::move(what)), where(std::move(where)) {}
    std::string what, where;
};

}  // namespace

Interface::Interface(Machine& m, VideoOutput& v, Host& h, ConfigFile& c, Settings& s)
    : machine(m), video(v), host(h), config(c), settings(s), presentation(v.GetPresentation())
{
    for (int i = 0; i < RECENT_FILES; ++i) {
        // A missing or empty key leaves no gap in the list: with only keys 0 and 2 set, they
        // become entries 0 and 1.
        OwnedString path(config.GetString(RecentKey(i).c_str(), nullptr));
        if (path && path.get()[0])
            recent.push_back(path.get());
    }
    // The kinds are bits: 1 is a tape, 2 and 4 are discs, so 6 tests for either disc bit.
    discLast = (machine.LastMediaKinds() & 6) != 0;
    UpdateTitle();
    // Waits without posting while wakeAt is 0; ScheduleWakeUp gives it a time.
    wakeThread = std::thread([this] { WakeUpLoop(); });
    // A status line from the start: the first look at once.
    if (StatusTicking()) {
        // Due now, so the thread finds nothing left to wait for and posts at once.
        nextStatusAt = SDL_GetTicks();
        ScheduleWakeUp();
    }
}

// A stopped debugger shows the status line whatever the setting says, so attaching one brings the
// next look forward to now. Null detaches it and leaves the wake-ups as they were scheduled.
void Interface::SetDebugger(Debugger* d)
{
    debugger = d;
    if (d) {
        nextStatusAt = SDL_GetTicks();
        ScheduleWakeUp();
    }
}

std::string Interface::Title() const
{
    // The run loop changes the paths (a disc written back to a new file).
    std::string tape, disc;
    {
        // Held just for the two copies; the title is put together after the lock is given up.
        auto lock = machine.Exclusive();
        tape = machine.GetTapeDeck().TapePath();
        disc = machine.GetPlus3().DiscPath(0);
    }
    // The kind used last goes first and the other fills in. With tape "/t/a.uef" and disc
    // "/d/b.ssd", discLast gives "Ombrix - b.ssd"; once that disc is ejected the title falls back
    // to "Ombrix - a.uef".
    const std::string& medium = discLast ? (disc.empty() ? tape : disc) : (tape.empty() ? disc : tape);
    return medium.empty() ? "Ombrix" : "Ombrix - " + diagnostics::Shown(BaseName(medium));
}

// Runs on each Redraw and each quiet Tick, so the window system is asked to change the caption
// only when the text differs from the one set last.
void Interface::UpdateTitle()
{
    std::string title = Title();
    if (title != shownTitle) {
        video.SetCaption(title);
        shownTitle = std::move(title);
    }
}

Interface::~Interface()
{
    {
        // Set under the mutex, so that the thread cannot test stopping, miss the change and then
        // go to sleep after the notification has passed.
        std::lock_guard<std::mutex> lock(wakeMutex);
        stopping = true;
    }
    wakeChanged.notify_all();
    // The thread uses this object's members, so it must have ended before they are destroyed; a
    // std::thread destroyed while still joinable would also end the program.
    wakeThread.join();
}

// Holds wakeMutex except inside the waits. After each wait it starts again from the top and reads
// stopping and wakeAt afresh, so a new time, a request to stop and a wake-up without cause all
// take the same path.
void Interface::WakeUpLoop()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (!stopping) {
        // 0 stands for no wake-up due: sleep until ScheduleWakeUp or the destructor notifies.
        if (!wakeAt) {
            wakeChanged.wait(lock);
            continue;
        }
        // The signed difference holds across the wrap of the tick count: wakeAt 5 seen at tick
        // 0xFFFFFFFB gives 10 ms to wait, not a time long past.
        const int32_t wait = static_cast<int32_t>(wakeAt - SDL_GetTicks());
        if (wait > 0) {
            wakeChanged.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        // While the status line is read, wake-ups come again by themselves:
        // one lost (a change of video mode empties SDL's queue) stops nothing.
        wakeAt = repeatMs ? SDL_GetTicks() + repeatMs : 0;
        // The sum can wrap to exactly 0, which would be read as no wake-up; 1 is just a
        // millisecond later.
        if (repeatMs && !wakeAt)
            wakeAt = 1;
        // Posted rather than called, because drawing and the interface's state belong to the main
        // thread.
        PostUserEvent(EVENT_INTERFACE);
    }
}

// Built anew each time the menu opens, so the labels, the enabled items and the shortcuts are
// those of that moment. An item holds its label, its command, whether it can be chosen and the
// text at its right; an empty item parts two groups.
std::vector<Menu::Title> Interface::MenuTitles() const
{
    // Without a single RAM page LoadSidewaysRam would have nowhere to load to, so its item is then
    // disabled.
    bool haveRam = false;
    for (int page = 0; page < Settings::ROM_PAGES; ++page)
        haveRam = haveRam || machine.GetUla().SidewaysRam(page);
    std::vector<Menu::Item> file = {{"&Open...", CMD_OPEN}};
    // Labels count from 1, commands from 0: the newest file is labelled 1 and sent as CMD_RECENT +
    // 0, which Execute turns back into an index.
    for (int i = 0; i < static_cast<int>(recent.size()); ++i) {
        std::string label = "&";
        label += std::to_string(i + 1);
        label += ' ';
        // The name as it may be shown, its middle left out when it is long.
        label += Menu::Literal(Canvas::CutMiddle(BaseName(recent[i]), RECENT_LABEL_CHARACTERS));
        file.push_back({label, CMD_RECENT + i});
    }
    file.push_back({});
    file.push_back({"Eject &Tape", CMD_EJECT_TAPE});
    file.push_back({"Eject &Disc", CMD_EJECT_DISC});
    file.push_back({});
    file.push_back({"E&xit", CMD_EXIT});
    // The item stays in the menu without an address but cannot be chosen; null and empty text
    // count alike.
    OwnedString website(config.GetString(WEBSITE_KEY, nullptr));
    const bool haveWebsite = website && website.get()[0];
    return {
        {"&File", file},
        {"&Edit", {{"&Copy", CMD_COPY}, {"&Paste", CMD_PASTE, true, "Ctrl+Shift+V"}}},
        {"&Tools",
         {{userPaused ? "Res&ume" : "P&ause", CMD_PAUSE, true, Key(Keymap::Command::Pause)},
          {"&Reset", CMD_RESET, true, Key(Keymap::Command::Reset)},
          {},
          {"&Preferences", CMD_PREFERENCES},
          {"ROM s&lots...", CMD_ROM_SLOTS},
          {"Load ROM image into &sideways RAM...", CMD_LOAD_SIDEWAYS_RAM, haveRam},
          {},
          {"&Debugger", CMD_DEBUGGER}}},
        {"&Machine", MachineItems()},
        {"T&ape", TapeItems()},
        {"&Help",
         {{"&Read Me...", CMD_READ_ME},
          {"&Technical Notes...", CMD_TECHNICAL_NOTES},
          {"Ombrix &Website...", CMD_WEBSITE, haveWebsite},
          {},
          {"&About...", CMD_ABOUT}}},
    };
}

std::vector<Menu::Item> Interface::MachineItems() const
{
    using C = Keymap::Command;
    // The desktop controls may be absent. Items that need them are then disabled rather than left
    // out, and the slot number falls back to 1.
    const bool have = desktop != nullptr;
    std::vector<Menu::Item> items = {
        {userPaused ? "Res&ume" : "P&ause", CMD_PAUSE, true, Key(C::Pause)},
        {machine.Turbo() ? "&Turbo Off" : "&Turbo On", CMD_TURBO, have, Key(C::Turbo)},
        {"&Reset", CMD_RESET, true, Key(C::Reset)},
        // A menu item cannot be held as the key is: it goes back a few seconds at once.
        {"R&ewind " + std::to_string(MENU_REWIND_SECONDS) + " Seconds", CMD_REWIND, have, "hold " + Key(C::Rewind)},
        {},
    };
    const int slot = have ? desktop->Slot() : 1;
    items.push_back({"&Save State (slot " + std::to_string(slot) + ")", CMD_SAVE_STATE, have, Key(C::QuickSave)});
    items.push_back({"&Load State (slot " + std::to_string(slot) + ")", CMD_LOAD_STATE, have, Key(C::QuickLoad)});
    // The five slots, each with the time it was saved and, while
    // highlighted, the thumbnail of its picture beside the menu (a blank box
    // for an empty slot); choosing one makes it the slot the two above (and
    // their keys) use.
    for (int n = 1; n <= DesktopControls::SLOTS; ++n) {
        // An empty text means that nothing is saved in the slot.
        const std::string saved = have ? desktop->SlotTime(n) : "";
        // With slot 2 current, its label starts "> Slot &2: " and shows the key for the next slot;
        // the others start with two spaces so that the names line up. Slots count from 1, so
        // CMD_SLOT itself is not sent, and Execute tests for numbers above it.
        Menu::Item item(std::string(n == slot ? "> " : "  ") + "Slot &" + std::to_string(n) + ": " +
                            (saved.empty() ? "empty" : saved),
                        CMD_SLOT + n, have, n == slot ? Key(C::NextSlot) + ": next" : "");
        item.preview = have;
        // Handed to the item only when the thumbnail could be read; otherwise it is dropped here,
        // and the item keeps its preview flag without a picture.
        auto picture = std::make_shared<Menu::Preview>();
        if (have && !saved.empty() && desktop->SlotThumbnail(n, picture->pixels)) {
            picture->width = Menu::PREVIEW_WIDTH;
            picture->height = Menu::PREVIEW_HEIGHT;
            item.picture = std::move(picture);
        }
        items.push_back(std::move(item));
    }
    items.push_back({});
    items.push_back({"S&creenshot", CMD_SCREENSHOT, have, Key(C::Screenshot)});
    items.push_back({"&Full Screen", CMD_FULL_SCREEN, true, Key(C::FullScreen)});
    items.push_back({"&Window Size (1x, 2x, 3x)", CMD_WINDOW_SIZE, have, Key(C::WindowSize)});
    // Goes by the setting and not by what is visible: a line that shows only because the debugger
    // stopped is still offered as "Show".
    items.push_back({StatusLineWanted() ? "Hide Status L&ine" : "Show Status L&ine", CMD_STATUS_LINE});
    items.push_back({});
    items.push_back({"Volume &Up", CMD_VOLUME_UP, have, Key(C::VolumeUp)});
    items.push_back({"Volume &Down", CMD_VOLUME_DOWN, have, Key(C::VolumeDown)});
    items.push_back({"&Mute", CMD_MUTE, have, Key(C::Mute)});
    return items;
}

std::vector<Menu::Item> Interface::TapeItems() const
{
    TapeDeck& deck = machine.GetTapeDeck();
    // Without a tape the list ends early, with the first two items disabled and "No tape" below
    // them.
    const bool tape = deck.TapeInserted();
    std::vector<Menu::Item> items = {
        {deck.UserStopped() ? "&Play" : "&Stop", CMD_TAPE_PLAY, tape},
        {"&Rewind to the Start", CMD_TAPE_REWIND, tape},
        {},
    };
    if (!tape) {
        items.push_back({"No tape", CMD_NONE, false});
        return items;
    }
    // Held until the items are built, so that the counter, the current block and the list of files
    // all describe the same moment of the tape.
    auto lock = machine.Exclusive();
    const TapeDeck::Catalogue& catalogue = deck.GetCatalogue();
    // Counts from 0, and a negative number means no block: block 0 of 12 reads "block 1 of 12", a
    // negative one "block - of 12".
    const int block = deck.CounterBlock();
    std::string counter = StatusLine::TapeTime(deck.PlayedCycles()) + " of " +
                          StatusLine::TapeTime(catalogue.lengthCycles) + ", block ";
    counter += block < 0 ? "-" : std::to_string(block + 1);
    counter += " of " + std::to_string(catalogue.blocks.size());
    items.push_back({"Counter " + counter, CMD_NONE, false});
    items.push_back({});
    if (catalogue.files.empty())
        items.push_back({"No files found", CMD_NONE, false});
    // Each file: choosing it positions the tape there.
    const int shown = std::min<int>(MENU_TAPE_FILES, static_cast<int>(catalogue.files.size()));
    for (int i = 0; i < shown; ++i) {
        const TapeDeck::CatalogueFile& file = catalogue.files[static_cast<size_t>(i)];
        // Load address, execution address and length in hexadecimal: 0x1900, 0x8023 and 0x2A0 read
        // "00001900 00008023 02A0". The widths are minimums, and the buffer leaves room for a
        // longer length.
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, "%08X %08X %04X", file.loadAddress, file.execAddress, file.length);
        // Marks the file that the current block belongs to. The sign is tested first, because the
        // block is then used as an index.
        const bool here = block >= 0 && catalogue.blocks[static_cast<size_t>(block)].file == i;
        items.push_back({std::string(here ? "> " : "  ") + Menu::Literal(diagnostics::Shown(file.name)),
                         CMD_TAPE_FILE + i, true, numbers});
    }
    // The files past the limit are only counted: 23 files with 20 shown give "and 3 more".
    if (static_cast<int>(catalogue.files.size()) > shown)
        items.push_back({"  and " + std::to_string(catalogue.files.size() - shown) + " more", CMD_NONE, false});
    return items;
}

void Interface::UpdatePause()
{
    // Three separate reasons to pause, so this must be called after a change to any of them. The
    // last is a key that closed a menu or box: the machine stays paused until that key is
    // released, so that it does not run with the key still down.
    machine.SetPaused(userPaused || IsOpen() || resumeKey != SDLK_UNKNOWN);
    // Full screen hides the pointer; the menu and boxes need it.
    if (video.FullScreen())
        SDL_ShowCursor(IsOpen() ? 1 : 0);
    // Held keys repeat in lists and menus, never for the Electron.
    if (IsOpen())
        SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
    else
        SDL_EnableKeyRepeat(0, 0);
}

// userPaused is the user's own choice, kept apart from the pause that an open menu or box brings,
// so closing one does not resume a machine that the user had paused.
void Interface::TogglePause()
{
    userPaused = !userPaused;
    UpdatePause();
    Redraw();
}

// A dialog still open is dropped without DialogFinished, so nothing comes of it; menu and dialog
// are not open together.
void Interface::ShowMenu()
{
    dialog.reset();
    menu = std::make_unique<Menu>(MenuTitles());
    config.SetBool(MENU_OPENED_KEY, true);
    UpdatePause();
    Redraw();
}

// Takes ownership of the dialog and closes the menu. A dialog already open is destroyed and its
// result is not acted on, so a caller that still needs it must move it out first, as
// DialogFinished does.
void Interface::ShowDialog(std::unique_ptr<Dialog> next)
{
    menu.reset();
    dialog = std::move(next);
    UpdatePause();
    Redraw();
}

// closingKey is the key that is still held down, whose release HandleKey then waits for.
// SDLK_UNKNOWN, as after a mouse click, means there is none to wait for.
void Interface::CloseAll(SDLKey closingKey)
{
    menu.reset();
    dialog.reset();
    resumeKey = closingKey;
    UpdatePause();
    Redraw();
}

// Acts on the result by the dialog's type, and the order of the tests matters. A file browser with
// preferences set aside returns to them before it can count as an Open, and preferences that want
// a file are set aside before they can count as finished. Questions are told apart by offeredPage
// and pendingPreferences. A plain message matches no case and is just closed.
void Interface::DialogFinished(SDLKey closingKey)
{
    // Moved out before CloseAll, which destroys whatever dialog still holds; the result stays
    // readable to the end of this method while a new dialog may already have opened.
    std::unique_ptr<Dialog> done = std::move(dialog);
    CloseAll(closingKey);
    if (auto* browser = dynamic_cast<FileBrowser*>(done.get()); browser && suspendedPreferences) {
        // The ROM page's file chooser: back to the page, with the file.
        config.SetString(LAST_FOLDER_KEY, browser->Folder().c_str());
        // Leaves suspendedPreferences empty, so that the next file browser to finish is treated as
        // an ordinary one.
        std::unique_ptr<PreferencesDialog> page = std::move(suspendedPreferences);
        if (!browser->Chosen().empty())
            page->SetRom(page->FileWanted(), browser->Chosen());
        // Cleared after a cancelled choice too; otherwise the page would still want a file when it
        // finishes, and the browser would open again instead of the preferences being applied.
        page->ClearFileWanted();
        ShowDialog(std::move(page));
    } else if (auto* preferences = dynamic_cast<PreferencesDialog*>(done.get());
               preferences && preferences->FileWanted() >= 0) {
        // The same object changes owner: release gives it up without destroying it, and reset
        // takes it over through the narrower pointer.
        done.release();
        suspendedPreferences.reset(preferences);
        OwnedString folder(config.GetString(LAST_FOLDER_KEY, nullptr));
        ShowDialog(std::make_unique<FileBrowser>(host, folder ? folder.get() : "", config.GetBool(SHOW_HIDDEN_KEY, false)));
    } else if (auto* browser = dynamic_cast<FileBrowser*>(done.get())) {
        // Kept even when the browser was cancelled, so the next one starts in the folder looked at
        // last.
        config.SetString(LAST_FOLDER_KEY, browser->Folder().c_str());
        if (browser->ShowsHidden() != config.GetBool(SHOW_HIDDEN_KEY, false))
            config.SetBool(SHOW_HIDDEN_KEY, browser->ShowsHidden());
        if (browsingForSidewaysRam && !browser->Chosen().empty())
            LoadSidewaysRam(browser->Chosen());
        else if (!browser->Chosen().empty())
            PostUserEvent(EVENT_OPEN, std::make_unique<TextPayload>(browser->Chosen()));
        browsingForSidewaysRam = false;
    } else if (auto* preferences = dynamic_cast<PreferencesDialog*>(done.get())) {
        if (preferences->Accepted()) {
            Settings chosen = preferences->Result();
            // Changes that leave the hardware alone are applied straight away. Others wait in
            // pendingPreferences for the answer to the question, and settings stays untouched
            // until then.
            if (Settings::SameMachine(chosen, machine.CurrentSettings())) {
                settings = chosen;  // saved at exit
                PostUserEvent(EVENT_RECONFIGURE, std::make_unique<SettingsPayload>(settings));
                ShowOnScreenMessage("Preferences applied");
            } else {
                pendingPreferences = std::make_unique<Settings>(chosen);
                ShowDialog(std::make_unique<QuestionDialog>(
                    "Ombrix Preferences",
                    std::vector<std::string>{"The machine itself changes (memory board, Plus 1, Plus 3,",
                                             "First Byte or sideways ROMs).", "Reset the machine to apply?"}));
            }
        }
    } else if (auto* offer = dynamic_cast<QuestionDialog*>(done.get()); offer && offeredPage >= 0) {
        // The offer is cleared before the answer is looked at: after a No, a page left here would
        // make the next question about new hardware pass for this one.
        const int page = offeredPage;
        offeredPage = -1;
        if (offer->Yes()) {
            settings.Roms[page] = offeredPath;  // saved at exit
            PostUserEvent(EVENT_RECONFIGURE, std::make_unique<SettingsPayload>(settings));
            ShowOnScreenMessage("Machine reset with " + BaseName(offeredPath) + " in slot " + std::to_string(page));
        }
    } else if (auto* question = dynamic_cast<QuestionDialog*>(done.get()); question && pendingPreferences) {
        // Taking the settings out ends the question. Both answers reconfigure the machine: Yes
        // with all the new settings, No with the hardware put back to what is running.
        std::unique_ptr<Settings> chosen = std::move(pendingPreferences);
        if (question->Yes()) {
            settings = *chosen;
            ShowOnScreenMessage("Machine reset with the new hardware");
        } else {
            // The hardware stays as it is, and so does its saved setting.
            settings = Settings::KeepMachine(*chosen, machine.CurrentSettings());
            ShowOnScreenMessage("Hardware unchanged; other preferences applied");
        }
        PostUserEvent(EVENT_RECONFIGURE, std::make_unique<SettingsPayload>(settings));
    }
}

// Carries out a menu choice. The callers close the menu first, and a number that matches no case
// or range below does nothing.
void Interface::Execute(int command)
{
    switch (command) {
    case CMD_OPEN:
    case CMD_LOAD_SIDEWAYS_RAM: {
        // Both commands use the same browser, so DialogFinished needs this to tell whether the
        // file is to be opened or loaded into sideways RAM.
        browsingForSidewaysRam = command == CMD_LOAD_SIDEWAYS_RAM;
        OwnedString folder(config.GetString(LAST_FOLDER_KEY, nullptr));
        ShowDialog(std::make_unique<FileBrowser>(host, folder ? folder.get() : "", config.GetBool(SHOW_HIDDEN_KEY, false)));
        break;
    }
    case CMD_EXIT: PostUserEvent(EVENT_QUIT); break;
    case CMD_COPY: PostUserEvent(EVENT_COPY_SCREEN); break;  // the main loop says how it went
    case CMD_PASTE: PostUserEvent(EVENT_PASTE); break;
    case CMD_DEBUGGER: PostUserEvent(EVENT_DEBUGGER); break;
    case CMD_STATUS_LINE: ToggleStatusLine(); break;
    case CMD_REWIND:
        if (desktop) {
            desktop->RewindBy(MENU_REWIND_SECONDS);
            Redraw();
        }
        break;
    case CMD_PAUSE: TogglePause(); break;
    case CMD_RESET: PostUserEvent(EVENT_RESET); break;
    case CMD_FULL_SCREEN: PostUserEvent(EVENT_TOGGLE_FULL_SCREEN); break;
    case CMD_TURBO:
    case CMD_SAVE_STATE:
    case CMD_LOAD_STATE:
    case CMD_SCREENSHOT:
    case CMD_WINDOW_SIZE:
    case CMD_VOLUME_UP:
    case CMD_VOLUME_DOWN:
    case CMD_MUTE:
        // One test for the whole group, since each of these needs the desktop controls, and one
        // redraw after it. The inner default is CMD_MUTE, the only one of the group not named
        // there.
        if (desktop) {
            switch (command) {
            case CMD_TURBO: desktop->ToggleTurbo(); break;
            case CMD_SAVE_STATE: desktop->QuickSave(); break;
            case CMD_LOAD_STATE:
                desktop->QuickLoad();
                UpdateTitle();
                break;
            case CMD_SCREENSHOT: desktop->TakeScreenshot(); break;
            case CMD_WINDOW_SIZE: desktop->NextWindowScale(); break;
            case CMD_VOLUME_UP: desktop->ChangeVolume(DesktopControls::VOLUME_STEP); break;
            case CMD_VOLUME_DOWN: desktop->ChangeVolume(-DesktopControls::VOLUME_STEP); break;
            default: desktop->ToggleMute(); break;
            }
            Redraw();
        }
        break;
    case CMD_TAPE_PLAY:
    case CMD_TAPE_REWIND: {
        TapeDeck& deck = machine.GetTapeDeck();
        {
            auto lock = machine.Exclusive();
            if (command == CMD_TAPE_PLAY)
                deck.SetUserStopped(!deck.UserStopped());
            else
                deck.Rewind();
        }
        // UserStopped is read after the toggle, so the message names the new state.
        ShowOnScreenMessage(command == CMD_TAPE_REWIND ? "Tape rewound"
                            : deck.UserStopped()        ? "Tape stopped"
                                                        : "Tape playing");
        break;
    }
    case CMD_EJECT_TAPE:
    case CMD_EJECT_DISC: {
        const bool tape = command == CMD_EJECT_TAPE;
        {
            auto lock = machine.Exclusive();
            machine.EjectMedia(tape ? 1 : 2);
        }
        // Comes after the lock has been given up, because Title takes it itself.
        UpdateTitle();
        ShowOnScreenMessage(tape ? "Tape ejected" : "Disc ejected");
        break;
    }
    case CMD_PREFERENCES:
    case CMD_ROM_SLOTS:
        ShowDialog(std::make_unique<PreferencesDialog>(
            settings, command == CMD_ROM_SLOTS ? PreferencesDialog::ROM_PAGE : PreferencesDialog::MAIN_PAGE));
        break;
    case CMD_READ_ME: OpenDocument("Readme.txt"); break;
    case CMD_TECHNICAL_NOTES: OpenDocument("technotes.html"); break;
    case CMD_WEBSITE: {
        OwnedString website(config.GetString(WEBSITE_KEY, nullptr));
        if (website && website.get()[0])
            OpenWithDesktop(website.get(), "The website");
        break;
    }
    case CMD_ABOUT:
        ShowDialog(std::make_unique<MessageDialog>("About this program:",
                                                   std::vector<std::string>{"Ombrix", "Ombrix version " OMBRIX_VERSION}));
        break;
    default:
        // Commands with a number added to a base. Recent files and tape files count from 0, so
        // their base is included; slots count from 1, so CMD_SLOT + 1 to CMD_SLOT + SLOTS are
        // accepted. The recent range follows the current length of the list, which keeps the index
        // inside it.
        if (command >= CMD_RECENT && command < CMD_RECENT + static_cast<int>(recent.size()))
            PostUserEvent(EVENT_OPEN, std::make_unique<TextPayload>(recent[command - CMD_RECENT]));
        else if (command > CMD_SLOT && command <= CMD_SLOT + DesktopControls::SLOTS && desktop)
            desktop->SetSlot(command - CMD_SLOT);
        else if (command >= CMD_TAPE_FILE && command < CMD_TAPE_FILE + MENU_TAPE_FILES) {
            TapeDeck& deck = machine.GetTapeDeck();
            bool wound;
            std::string name;
            {
                auto lock = machine.Exclusive();
                wound = deck.WindToFile(command - CMD_TAPE_FILE);
                // Copied while the lock is held, since the message is made after it is released.
                if (wound)
                    name = deck.GetCatalogue().files[static_cast<size_t>(command - CMD_TAPE_FILE)].name;
            }
            if (wound)
                ShowOnScreenMessage("Tape at " + diagnostics::Shown(name));
        }
        break;
    }
}

// Into the first sideways RAM slot that holds no ROM yet (else the first
// one). The operating system lists it after the next reset.
void Interface::LoadSidewaysRam(const std::string& path)
{
    Ula& ula = machine.GetUla();
    auto holdsRom = [&ula](int page) {
        std::vector<uint8_t> bytes;
        ula.ReadSidewaysRam(page, bytes);
        const size_t at = bytes[7];
        return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == '(' && bytes[at + 2] == 'C';
    };
    int chosen = -1, firstRam = -1;
    // Stops at the first RAM page without a ROM and notes the first RAM page on the way. With RAM
    // in 4 and 5 and a ROM in 4, the choice is 5; with ROMs in both, it falls back to 4, whose
    // contents are replaced.
    for (int page = 0; page < Settings::ROM_PAGES && chosen < 0; ++page) {
        if (!ula.SidewaysRam(page))
            continue;
        if (firstRam < 0)
            firstRam = page;
        if (!holdsRom(page))
            chosen = page;
    }
    if (chosen < 0)
        chosen = firstRam;
    if (chosen < 0) {
        ShowOnScreenMessage("No sideways RAM: set a slot to RAM in Preferences");
        return;
    }
    bool loaded;
    {
        auto lock = machine.Exclusive();
        loaded = ula.LoadIntoSidewaysRam(chosen, path);
    }
    if (!loaded) {
        // The log gets the whole error, the screen only what follows its last ": ", so "x.rom: too
        // long" shows as "too long".
        logging::Write(logging::Category::Rom, logging::Level::Warning, "ombrix: %s",
                       diagnostics::Shown(ula.RomError()).c_str());
        ShowOnScreenMessage("Not loaded: " + ula.RomError().substr(ula.RomError().rfind(": ") + 2));
        return;
    }
    ShowOnScreenMessage(BaseName(path) + " in sideways RAM slot " + std::to_string(chosen) + ": reset to use it");
}

// Checks the file, finds it a slot and asks; nothing is fitted yet. The page and the path wait in
// offeredPage and offeredPath until DialogFinished has the answer, with -1 for no offer.
void Interface::OfferRomImage(const std::string& path)
{
    media::FileBytes file;
    std::vector<uint8_t> image;
    std::string error;
    bool headerless = false;
    // Reads at most 4 MiB, and the image is checked only if the read succeeded.
    if (!media::ReadFile(path, 4u << 20, file) ||
        !Ula::CheckSidewaysImage(file.bytes, path, image, error, headerless)) {
        // When the read failed the check did not run and left no text, so the reason is the
        // reader's own.
        if (error.empty())
            error = file.error;
        logging::Write(logging::Category::Rom, logging::Level::Warning, "ombrix: %s", diagnostics::Shown(error).c_str());
        ShowOnScreenMessage("Unable to fit " + BaseName(path) + ": " + error.substr(error.rfind(": ") + 2));
        return;
    }
    const Ula& ula = machine.GetUla();
    offeredPage = -1;
    // A slot is free only if both the settings and the running machine have nothing in it; the
    // first such slot from 0 to 3 is taken.
    for (int page = 0; page < 4 && offeredPage < 0; ++page)
        if (settings.Roms[page].empty() && ula.SlotType(page) == Ula::SLOT_EMPTY)
            offeredPage = page;
    if (offeredPage < 0) {
        ShowOnScreenMessage("No free cartridge slot (0-3) for " + BaseName(path));
        return;
    }
    offeredPath = path;
    ShowDialog(std::make_unique<QuestionDialog>(
        "Ombrix", std::vector<std::string>{BaseName(path) + " is a sideways ROM image" +
                                               (headerless ? " (without a ROM header)." : "."),
                                           "Fit it in cartridge slot " + std::to_string(offeredPage) +
                                               " and reset the machine?"}));
}

void Interface::OpenDocument(const std::string& name)
{
    // Beside the program, in the build's docs folder, or installed.
    const std::string path = host.DocumentPath(name.c_str());
    // Tested here so that the user learns where the document belongs, which the opener's exit
    // status could not tell.
    if (!IsFile(path)) {
        ShowDialog(std::make_unique<MessageDialog>(
            "Ombrix", std::vector<std::string>{"The document " + name + " is missing.", "It belongs at:", path}));
        return;
    }
    OpenWithDesktop(path, "The document " + name);
}

void Interface::OpenWithDesktop(const std::string& target, const std::string& what)
{
    // The desktop's opener runs on its own; a thread waits for its answer
    // and, if it failed, has the main thread say where the file is.
    char opener[] = "xdg-open";
    // The argument list wants writable characters, hence a copy. It goes to the program directly
    // and not through a shell, so spaces and quotes in a path need no escaping.
    std::string argument = target;
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t pid;
    // Returns an error number, 0 for success, and does not set a negative result as fork does.
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
        ShowDialog(std::make_unique<MessageDialog>(
            "Ombrix", std::vector<std::string>{"Unable to start xdg-open.", what + " is at:", target}));
        return;
    }
    // Captures copies and not this object, because the detached thread outlives the call. Its wait
    // also collects the ended child, which would otherwise stay behind as a zombie.
    std::thread([pid, what, target] {
        int status = 0;
        // A signal can interrupt the wait before the child has ended; only then is it tried again.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Being killed by a signal counts as a failure, like an exit status other than 0.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            PostUserEvent(EVENT_INTERFACE, std::make_unique<OpenerFailure>(what, target));
    }).detach();
}

void Interface::NoteOpened(const char* path, bool opened)
{
    if (!path)
        return;
    const std::string name = BaseName(path);
    if (!opened) {
        ShowOnScreenMessage("Unable to open " + name);
        return;
    }
    // Bits as in the constructor, but 0 here means that a snapshot was restored, which leaves
    // discLast as it was. A value of 3 reports both a tape and a disc, and the title then prefers
    // the disc.
    const int kinds = machine.LastMediaKinds();
    if (kinds)
        discLast = (kinds & 6) != 0;
    UpdateTitle();
    if (kinds & 1)
        ShowOnScreenMessage("Tape inserted: " + name);
    if (kinds & 6)
        ShowOnScreenMessage("Disc inserted: " + name);
    if (!kinds)
        ShowOnScreenMessage("State restored: " + name);
    char full[PATH_MAX];
    // The resolved path makes one file reached by different routes a single entry; if it cannot be
    // resolved, the path is kept as given.
    const std::string absolute = ::realpath(path, full) ? full : path;
    // Taken out wherever it stands and put back in front: opening C with A, B, C listed gives C,
    // A, B. erase returns the next position, so the loop steps on only when nothing was removed.
    for (auto it = recent.begin(); it != recent.end();)
        it = *it == absolute ? recent.erase(it) : it + 1;
    recent.insert(recent.begin(), absolute);
    if (recent.size() > static_cast<size_t>(RECENT_FILES))
        recent.resize(RECENT_FILES);
    WriteRecentFiles();
}

// The newest goes under RecentKey(0), the order in which the constructor reads them back.
void Interface::WriteRecentFiles()
{
    for (int i = 0; i < static_cast<int>(recent.size()); ++i)
        config.SetString(RecentKey(i).c_str(), recent[i].c_str());
}

// Shows the text and runs its own event loop until the box is closed, so it returns only then, or
// when SDL quits or no more events can be had.
void Interface::ShowFatal(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at line ends: "a", an empty line and "b" give three lines, while a line end at the
    // very end adds no empty one.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ShowDialog(std::make_unique<MessageDialog>("Ombrix: Fatal Error", lines));
    SDL_Event event;
    // Closing the box goes through DialogFinished, which leaves dialog null and so ends the loop.
    while (dialog && WaitEvent(&event)) {
        const std::unique_ptr<EventPayload> payload = TakePayload(event);  // freed after HandleEvent
        if (event.type == SDL_QUIT)
            break;
        // Wake-ups still pass, so that the picture above and below the box is kept up to date.
        if (event.type == SDL_USEREVENT && event.user.code != EVENT_INTERFACE)
            continue;  // the program is ending: nothing else is acted on
        HandleEvent(event);
    }
    // After SDL_QUIT the box is still open; this removes it.
    CloseAll(SDLK_UNKNOWN);
}

// True means the key was used up here. Quit, pause and the menu's key are looked at before the
// open menu or dialog gets the key.
bool Interface::HandleKey(const SDL_KeyboardEvent& event)
{
    const SDL_keysym& key = event.keysym;
    if (event.type == SDL_KEYUP) {
        // The release of the key that closed a menu or box lets the machine run again, unless it
        // is paused for another reason.
        if (resumeKey != SDLK_UNKNOWN && key.sym == resumeKey) {
            resumeKey = SDLK_UNKNOWN;
            UpdatePause();
        }
        // Releases are kept from the caller while something is open, and passed on otherwise.
        return IsOpen();
    }
    // The shortcuts are the keymap's: the menu and the pause are carried out
    // here, quitting over any menu or box by the caller, the others by the
    // caller while nothing is open.
    const Keymap::Binding binding = Keymap::Lookup(key.sym, key.mod);
    const Keymap::Command command =
        binding.kind == Keymap::Binding::COMMAND ? binding.command : Keymap::Command::None;
    if (command == Keymap::Command::Quit)
        return false;
    // With a dialog open this does not apply, and the key goes on to the dialog. With the menu
    // open, the menu closes first and the pause is then toggled.
    if (command == Keymap::Command::Pause && !dialog) {
        if (menu)
            CloseAll(SDLK_UNKNOWN);
        TogglePause();
        return true;
    }
    // Opens the menu or closes it; over a dialog the key is used up without effect.
    if (command == Keymap::Command::Menu) {
        if (menu)
            CloseAll(key.sym);
        else if (!dialog)
            ShowMenu();
        return true;
    }
    if (menu) {
        Menu::Outcome outcome = menu->Key(key);
        if (outcome.close) {
            // Must come before Execute, which may open a dialog that CloseAll would destroy.
            CloseAll(key.sym);
            Execute(outcome.command);
        } else {
            Redraw();
        }
        return true;
    }
    if (dialog) {
        // True means the dialog has finished, by being accepted or cancelled; DialogFinished finds
        // out which.
        if (dialog->Key(key))
            DialogFinished(key.sym);
        else
            Redraw();
        return true;
    }
    return false;
}

// With nothing open, only a press of the right button is taken, to show the menu, and the rest is
// left to the caller. An open menu or dialog takes every mouse event, even beside it.
bool Interface::HandleMouse(const SDL_Event& event)
{
    // Outside the picture counts as beside every box.
    int x, y;
    if (event.type == SDL_MOUSEMOTION)
        presentation.WindowToPicture(event.motion.x, event.motion.y, x, y);
    else
        presentation.WindowToPicture(event.button.x, event.button.y, x, y);
    if (!IsOpen()) {
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_RIGHT) {
            ShowMenu();
            return true;
        }
        return false;
    }
    if (menu) {
        Menu::Outcome outcome;
        if (event.type == SDL_MOUSEMOTION)
            outcome = menu->MouseMove(x, y);
        else if (event.type == SDL_MOUSEBUTTONDOWN)
            outcome = menu->MouseDown(x, y, event.button.button);
        else
            outcome = menu->MouseUp(x, y, event.button.button);
        if (outcome.close) {
            CloseAll(SDLK_UNKNOWN);
            Execute(outcome.command);
        } else {
            Redraw();
        }
        return true;
    }
    bool done = false;
    if (event.type == SDL_MOUSEMOTION)
        done = dialog->MouseMove(x, y);
    else if (event.type == SDL_MOUSEBUTTONDOWN)
        done = dialog->MouseDown(x, y, event.button.button);
    else
        done = dialog->MouseUp(x, y, event.button.button);
    // Plain movement over a dialog causes no redraw, while the menu above is redrawn for it too.
    if (done)
        DialogFinished(SDLK_UNKNOWN);
    else if (event.type != SDL_MOUSEMOTION)
        Redraw();
    return true;
}

bool Interface::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return HandleKey(event.key);
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return HandleMouse(event);
    case SDL_USEREVENT:
        if (event.user.code != EVENT_INTERFACE)
            return false;
        // EVENT_INTERFACE comes in two forms: with this payload when the opener failed, and
        // without one as a wake-up for Tick.
        if (const auto* failure = PayloadOf<OpenerFailure>(event.user)) {
            ShowDialog(std::make_unique<MessageDialog>(
                "Ombrix", std::vector<std::string>{"Unable to open it with xdg-open.", failure->what + " is at:",
                                                   failure->where}));
        } else {
            Tick();
        }
        return true;
    default: return false;
    }
}

void Interface::ShowNotice(const std::string& title, const std::vector<std::string>& lines)
{
    ShowDialog(std::make_unique<MessageDialog>(title, lines));
}

// What the user's setting asks for at this moment: Window means shown until the program goes full
// screen.
bool Interface::StatusLineWanted() const
{
    switch (settings.StatusLine) {
    case Settings::StatusLineShown::On: return true;
    case Settings::StatusLineShown::Window: return !video.FullScreen();
    default: return false;
    }
}

// Adds the debugger's own reason to the setting, so the line can show although the user has it
// off.
bool Interface::StatusLineVisible() const
{
    return StatusLineWanted() || (debugger && debugger->Stopped());
}

StatusLine::Line Interface::ReadStatus(uint32_t now)
{
    // Without the desktop controls nothing can be rewinding. The pause reported below includes one
    // caused by an open menu or box, through machine.Paused().
    const bool rewinding = desktop && desktop->Rewinding();
    return StatusLine::Compose(status.Read(machine, debugger, userPaused || machine.Paused(), rewinding, now));
}

// Shows or hides the line where it is now, in the window or full screen;
// the other keeps its choice where the setting can say so.
void Interface::ToggleStatusLine()
{
    using Shown = Settings::StatusLineShown;
    const bool shown = StatusLineWanted();
    // In full screen, hiding leaves Window, so the line stays on in the window, and showing gives
    // On for both. In the window, showing gives Window, but hiding gives Off for both, as no value
    // stands for full screen alone.
    if (video.FullScreen())
        settings.StatusLine = shown ? Shown::Window : Shown::On;
    else
        settings.StatusLine = shown ? Shown::Off : Shown::Window;
    ShowOnScreenMessage(shown ? "Status line hidden" : "Status line shown");
    Redraw();
}

// Runs for each wake-up and compares what should be on show with what Redraw drew last, so that an
// unchanged picture is not composed again.
void Interface::Tick()
{
    // Without status ticks the wake-up was set for a message running out, so the layer is drawn
    // again without it.
    if (!StatusTicking()) {
        Redraw();
        return;
    }
    // A few times a second: redrawn only when the line's text, its being on
    // show or the messages changed.
    const uint32_t now = SDL_GetTicks();
    bool changed = StatusLineVisible() != statusShown || OnScreenMessages(now) != shownMessages;
    // The status is read at most once per REFRESH_MS, and not at all when a redraw is already
    // certain, since Redraw reads it itself.
    if (!changed && !Before(now, nextStatusAt)) {
        nextStatusAt = now + StatusLine::REFRESH_MS;
        if (statusShown)
            changed = ReadStatus(now) != shownStatus;
    }
    if (changed) {
        Redraw();
    } else {
        // Redraw ends with a new schedule; on this path nothing was drawn, so the title and the
        // next wake-up are seen to here.
        UpdateTitle();
        ScheduleWakeUp();
    }
}

void Interface::ScheduleWakeUp()
{
    // 0 means no message will run out. The earlier of the two times wins: an expiry at 5000 and a
    // status due at 4200 give 4200.
    uint32_t at = NextOnScreenMessageExpiry();
    if (StatusTicking()) {
        const uint32_t status = nextStatusAt ? nextStatusAt : 1;  // 0 means never
        if (!at || Before(status, at))
            at = status;
    }
    {
        // The time and the repeat change together, so the thread cannot see one without the other.
        // The notification then ends its current wait, which may have been for a later time.
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakeAt = at;
        repeatMs = StatusTicking() ? StatusLine::REFRESH_MS : 0;
    }
    wakeChanged.notify_all();
}

// Composes the layer from nothing and keeps what it drew in shownMessages, statusShown and
// shownStatus, which Tick compares with. Later parts cover earlier ones: messages, status line,
// dialog, menu.
void Interface::Redraw()
{
    UpdateTitle();  // media may come and go by keys and snapshots too
    const uint32_t now = SDL_GetTicks();
    shownMessages = OnScreenMessages(now);
    const std::vector<std::string>& messages = shownMessages;
    statusShown = StatusLineVisible();
    if (statusShown)
        shownStatus = ReadStatus(now);
    // The line has just been read, so the next look is a full interval away.
    nextStatusAt = now + StatusLine::REFRESH_MS;
    // Tells EndLayer whether the layer has anything to show over the picture.
    const bool visible = IsOpen() || userPaused || !messages.empty() || statusShown;
    SDL_Surface* layer = presentation.BeginLayer();
    Canvas canvas(layer);
    canvas.Clear();
    // The status line says Paused itself.
    if (userPaused && !statusShown) {
        const std::string text = "Paused";
        // Placed from the right edge: a text 48 wide gets a box from 568 to 632, 8 short of the
        // edge, with the text starting 8 inside it at 576.
        canvas.Box(640 - Canvas::TextWidth(text) - 24, 480, Canvas::TextWidth(text) + 16, 22, Canvas::PANEL);
        canvas.Text(640 - Canvas::TextWidth(text) - 16, 483, text, Canvas::TEXT);
    }
    // Messages stack up from the bottom left, the newest lowest, above the
    // status line when it is shown.
    int y = statusShown ? StatusLine::TOP - 26 : 480;
    // The newest message is last in the list, so going backwards puts it lowest: without a status
    // line the boxes start at 480, 454 and 428, each 22 high with 4 between them.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it, y -= 26) {
        // A text of 61 characters or more is cut to 57 and three dots, which makes 60.
        std::string text = it->size() > 60 ? it->substr(0, 57) + "..." : *it;
        canvas.Box(8, y, Canvas::TextWidth(text) + 16, 22, Canvas::PANEL);
        canvas.Text(16, y + 3, text, Canvas::TEXT);
    }
    if (statusShown)
        StatusLine::Draw(canvas, shownStatus);
    if (dialog)
        dialog->Draw(canvas);
    if (menu)
        menu->Draw(canvas);
    presentation.EndLayer(visible);
    ScheduleWakeUp();
}
