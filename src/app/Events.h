#pragma once
#include <string>

#include "host/EventQueue.h"
#include "machine/MachineObserver.h"
#include "machine/Settings.h"

// The desktop program's main-thread events: SDL user events built by
// PostUserEvent (host/EventQueue.h, which says who frees their payloads),
// acted on by Application::HandleUserEvent.
enum : int {
    EVENT_QUIT = 0,
    EVENT_TOGGLE_FULL_SCREEN = 32,
    EVENT_OPEN = 42,         // TextPayload: the file's path
    EVENT_RESTART = 43,      // stop and start the run loop
    EVENT_START = 44,        // start the run loop if it is stopped
    EVENT_RESET = 45,
    EVENT_RECONFIGURE = 46,  // SettingsPayload: the preferences' new settings
    EVENT_COPY_SCREEN = 48,
    EVENT_PASTE = 49,        // Edit > Paste: type the clipboard's text
    EVENT_DEBUGGER = 50,     // Tools > Debugger: stop the machine in the debugger's monitor
    EVENT_DISPLAY_FAILED = 128,     // TextPayload: why, or nothing
    EVENT_OS_ROM_FAILED = 512,      // TextPayload: why
    EVENT_BASIC_ROM_FAILED = 1024,  // TextPayload: why
    EVENT_INTERFACE = 2048,  // the in-window interface has something new to show
    EVENT_MESSAGE = 4096,    // TextPayload: a line for the user from the machine
};

struct TextPayload final : EventPayload {
    explicit TextPayload(std::string text) : text(std::move(text)) {}
    std::string text;
};

struct SettingsPayload final : EventPayload {
    explicit SettingsPayload(const Settings& settings) : settings(settings) {}
    Settings settings;
};

// Posts an event carrying a text.
int PostTextEvent(int code, std::string text);

// What the Machine reports, as main-thread events: a quit as EVENT_QUIT, a
// message for the user as EVENT_MESSAGE, a fatal error as the event of its
// kind with its reason. Frames and the interrupt line concern nobody here.
class DesktopObserver final : public MachineObserver {
public:
    void QuitRequested() override;
    void UserMessage(const std::string& text) override;
    void Fatal(FatalError which, const std::string& why) override;
};
