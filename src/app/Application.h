#pragma once
#include <SDL.h>

#include <deque>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Events.h"
#include "machine/Clock.h"
#include "machine/Log.h"
#include "machine/Settings.h"

class AudioOutput;
class DebugSession;
class ConfigFile;
class DesktopControls;
class Display;
class Host;
class Interface;
class Keymap;
class Machine;
class Rewinder;
class Settings;
class VideoOutput;
class SnapshotMediaAccess;
class WavRecorder;

// The program: start-up, the main thread's event loop and shutdown.
//
// The main thread never runs the emulation; it reacts to SDL events and to
// the user events that the Machine's reports (DesktopObserver) and the
// interface post (codes in app/Events.h). It sleeps in WaitEvent until one comes
// (host/EventQueue.h: whatever is posted to it goes through PushEvent, which
// wakes it). Main-thread work that touches component state while the run
// loop runs (opening media, reset) holds Machine::Exclusive(), so it lands
// between two slices of the run loop; reconfiguring and the full-screen
// toggle stop the run loop instead.
class Application {
public:
    explicit Application(Host& host);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the whole program; returns the exit status: 0, 1 after a fatal
    // message, 2 for a malformed command line.
    int Run(int argc, char** argv);

    // Acts on one user event; true when it ends the event loop. Its payload
    // is the event loop's, which frees it after this (host/EventQueue.h).
    bool HandleUserEvent(const SDL_UserEvent& event);
    int ExitStatus() const { return exitStatus; }
    Interface* GetInterface() const { return ui.get(); }

private:
    void StartUp(int argc, char** argv);
    static void StartSdl();
    void EventLoop();
    // Opens the next file of a drop; the last one says how many opened.
    void OpenNextDropped();
    void ResizeFromEvent(const SDL_ResizeEvent& event);
    // A key event the interface left: the keymap sets the Electron's keys
    // or gives a shortcut, carried out here; true when it ends the loop.
    bool HandleKey(const SDL_KeyboardEvent& key);
    void ToggleFullScreen();
    // The reset of the menu and the reset key, said on screen.
    void ResetMachine();
    // Edit > Copy: the picture onto the clipboard, said on screen either way.
    void CopyPicture();
    void ShutDown();
    void TypeOnStart(const char* text);
    // Types the clipboard's text, each key waiting for the machine to read it.
    void Paste();
    // Machine::OpenMedia, keeping the saved Plus3 setting in step with it
    // and saying on standard error why a file was not taken.
    bool OpenMedia(const char* path);
    // A .zip file's first tape, disc or snapshot, or the member a path
    // "games.zip!tape.uef" names, opened from its inflated bytes.
    bool OpenZipMedium(const std::string& path);
    void AfterOpening(bool plus3Before);
    bool StartSound();
    void StartDebugger();
    // Tools > Debugger: stops the machine in the debugger, its monitor on
    // the terminal (started now if the program has one) or on the remote
    // port; without either, says how to get one.
    void OpenDebugger();
    bool Fatal(const char* message);
    // The fatal message for EVENT_OS_ROM_FAILED or EVENT_BASIC_ROM_FAILED;
    // `why` is that ROM's reason as the event carried it.
    std::string RomFailureMessage(int code, const std::string& why) const;
    void SetUpLog();

    Host& host;
    CommandLine options;
    std::unique_ptr<ConfigFile> config;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<VideoOutput> video;  // the window: outlives the interface, not the machine
    std::unique_ptr<DebugSession> debugSession;  // --debug, --debug-port
    std::unique_ptr<SnapshotMediaAccess> rewindMedia;
    std::unique_ptr<Rewinder> rewinder;  // windowed runs with Rewind on; before the machine goes
    std::unique_ptr<Interface> ui;  // the in-window menu, dialogs and messages
    Display* display = nullptr;
    std::unique_ptr<DesktopControls> controls;
    std::unique_ptr<Keymap> keymap;
    std::unique_ptr<AudioOutput> audio;       // the audio device, when there is one
    std::unique_ptr<WavRecorder> recording;  // --record-audio
    VirtualClock unpacedClock;  // headless runs: never sleeps
    DesktopObserver observer;
    // The log's lines go to standard error, one whole line at a time.
    class StandardErrorLog final : public logging::Sink {
    public:
        void Write(logging::Category category, logging::Level level, std::string_view line) override;
    };
    StandardErrorLog log;
    int exitStatus = 0;
    // The settings and window size as the configuration file gave them.
    Settings readSettings;
    int readWidth = 640, readHeight = 512;
    // The files of drops still to open, and how many of the current drops
    // were opened so far of how many.
    std::deque<std::string> droppedFiles;
    int dropOpened = 0, dropTotal = 0;
};
