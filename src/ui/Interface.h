#pragma once
#include <SDL.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/Dialog.h"
#include "ui/Menu.h"
#include "ui/StatusLine.h"

class ConfigFile;
class Debugger;
class DesktopControls;
class Host;
class Machine;
class Presentation;
class PreferencesDialog;
class Settings;
class VideoOutput;

// The in-window interface: the menu (the keymap's menu keys, F1 and the
// Menu key, or the right mouse button), its dialogs, the pause (the keymap's
// Pause key), the short messages over the picture, the status line along its
// bottom (ui/StatusLine.h) and the fatal-error box.
// It lives on the main thread, takes the SDL events the main loop hands it
// and acts by posting the user events the main loop carries out
// (EVENT_OPEN, EVENT_RESET, ...), so it never reaches into the emulation
// itself except to pause it and to eject media. The keymap's other
// shortcuts it leaves to the main loop (quitting even over a menu or box).
// It draws on the VideoOutput's layer over the picture and sets the window's
// caption there; the Display it never sees.
//
// While a menu or dialog is open the emulation is paused and no key reaches
// the Electron: the keyboard is read only by the running emulation, and
// after a key closed the interface the emulation waits for its release.
class Interface {
public:
    // settings: the record saved at exit, which the preferences edit.
    Interface(Machine& machine, VideoOutput& video, Host& host, ConfigFile& config, Settings& settings);
    ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // An SDL event; true when the interface took it.
    bool HandleEvent(const SDL_Event& event);
    // Draws what is on show over the picture.
    void Redraw();
    // A file the user chose or dropped was given to OpenMedia: says so over
    // the picture and, when it opened, puts it first in the recent files.
    void NoteOpened(const char* path, bool opened);
    // The window's title: "Ombrix", and " - " and the name of the medium
    // inserted last while it is still in (escaped as diagnostics::Shown).
    std::string Title() const;
    // A ROM image the user opened: offers to fit it in the first free
    // cartridge slot (0-3), which takes a reset; or says why it cannot be.
    void OfferRomImage(const std::string& path);
    void UpdateTitle();
    // Shows a fatal error in the window and returns when the user closed it
    // (or the window was closed).
    void ShowFatal(const std::string& text);
    void TogglePause();
    // The everyday controls the Machine menu runs (the same the keys run);
    // without them the menu's items for them are greyed.
    void SetControls(DesktopControls* controls) { desktop = controls; }
    // The debugger, once there is one (null: none): while it holds the
    // machine the status line shows where and why, whatever the setting.
    void SetDebugger(Debugger* d);
    // A box with a title and lines of text, closed by OK.
    void ShowNotice(const std::string& title, const std::vector<std::string>& lines);
    // The status line as the setting asks for it in the present window or
    // full screen, and whether it is on show now (the debugger's stop shows it too).
    bool StatusLineWanted() const;
    bool StatusLineOnShow() const { return statusShown; }
    const StatusLine::Line& ShownStatus() const { return shownStatus; }
    // How far back the Machine menu's Rewind item goes.
    static constexpr int MENU_REWIND_SECONDS = 5;
    // The Tape menu shows at most this many of a tape's files.
    static constexpr int MENU_TAPE_FILES = 14;

    // Inspection, for tests.
    bool IsOpen() const { return menu || dialog; }
    bool UserPaused() const { return userPaused; }
    const Menu* OpenMenu() const { return menu.get(); }
    const Dialog* OpenDialog() const { return dialog.get(); }
    const std::vector<std::string>& RecentFiles() const { return recent; }

    // The configuration keys of the recent files, newest first.
    static constexpr int RECENT_FILES = 6;
    static std::string RecentKey(int n) { return "RecentFile" + std::to_string(n + 1); }
    static constexpr const char* LAST_FOLDER_KEY = "LastFolder";
    static constexpr const char* SHOW_HIDDEN_KEY = "OpenShowsHidden";
    static constexpr const char* WEBSITE_KEY = "Website";
    // True once the menu has been opened: the start-up hint is no longer shown.
    static constexpr const char* MENU_OPENED_KEY = "MenuOpened";

private:
    void ShowMenu();
    void ShowDialog(std::unique_ptr<Dialog> next);
    // Closes the menu or dialog; a key that closed it keeps the emulation
    // paused until it is released.
    void CloseAll(SDLKey closingKey);
    void DialogFinished(SDLKey closingKey);
    void Execute(int command);
    void UpdatePause();
    bool HandleKey(const SDL_KeyboardEvent& key);
    bool HandleMouse(const SDL_Event& event);
    std::vector<Menu::Title> MenuTitles() const;
    std::vector<Menu::Item> MachineItems() const;
    std::vector<Menu::Item> TapeItems() const;
    void OpenDocument(const std::string& name);
    void OpenWithDesktop(const std::string& target, const std::string& what);
    void WriteRecentFiles();
    void ScheduleWakeUp();
    // A wake-up (EVENT_INTERFACE): redraws when something on show changed.
    void Tick();
    bool StatusLineVisible() const;
    bool StatusTicking() const { return StatusLineWanted() || debugger; }
    StatusLine::Line ReadStatus(uint32_t now);
    void ToggleStatusLine();

    Machine& machine;
    VideoOutput& video;
    Host& host;
    ConfigFile& config;
    Settings& settings;
    Presentation& presentation;
    DesktopControls* desktop = nullptr;
    Debugger* debugger = nullptr;
    // The status line and the messages as last drawn, and when the line is
    // next read (SDL ticks).
    StatusLine status;
    StatusLine::Line shownStatus;
    bool statusShown = false;
    std::vector<std::string> shownMessages;
    uint32_t nextStatusAt = 0;
    std::unique_ptr<Menu> menu;
    std::unique_ptr<Dialog> dialog;
    bool userPaused = false;
    SDLKey resumeKey = SDLK_UNKNOWN;  // the emulation waits for its release
    std::vector<std::string> recent;
    // Preferences that change the hardware, waiting for the answer to
    // "Reset the machine to apply?".
    std::unique_ptr<Settings> pendingPreferences;
    // The Open box's purpose: a medium, or an image for the sideways RAM.
    bool browsingForSidewaysRam = false;
    // The preferences while their ROM page's file chooser is open.
    std::unique_ptr<PreferencesDialog> suspendedPreferences;
    // A ROM image waiting for the answer to "Fit it in cartridge slot N?".
    int offeredPage = -1;
    std::string offeredPath;
    void LoadSidewaysRam(const std::string& path);
    bool discLast = false;  // of a tape and a disc both in, the disc came last
    std::string shownTitle;
    // Wakes the main thread when the next message is due to go: a thread of
    // our own that posts EVENT_INTERFACE at wakeAt (SDL ticks; 0 for never).
    void WakeUpLoop();
    std::thread wakeThread;
    std::mutex wakeMutex;
    std::condition_variable wakeChanged;
    uint32_t wakeAt = 0;
    uint32_t repeatMs = 0;  // then again every this often (0: once)
    bool stopping = false;
};
