#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "ula/ElectronKey.h"

class Keyboard;

// What the host's keys do: every shortcut of the program and the Electron's
// keys, in one table, whether the emulation runs or is paused.
//
// Shortcuts (any other modifiers held with them change nothing, but Alt's
// three need Alt alone):
//   F1, Menu: the menu; Pause: pause and resume
//   Alt+F4: quit; Alt+Return: full screen and back; Alt+F12: reset (on release)
//   F2 quick save, F3 quick load, F4 next quick-save slot
//   F5 volume down, F6 volume up, F7 mute and back
//   F8 turbo (held longer than half a second: while held)
//   F9 window size 1x, 2x, 3x; Print Screen: a screenshot
// The Electron's keys sit where its keyboard has them: the host's unshifted
// legend picks the key, Shift is SHIFT, Ctrl is CTRL, Alt is CAPS LK/FUNC
// (held), each change of the host's Caps Lock (its light on or off) is one
// tap of CAPS LK, Insert is COPY, Backspace DELETE, Quote the : key, F10 and
// F12 are BREAK. The host keys the Electron lacks (= [ ] \ `) type their
// legends, with Shift + { } | ~, as --type types those characters.
//
// A key does at its release what it did at its press, whatever the modifiers
// say by then. Several host keys on one Electron key (both Shifts, Alt and
// Caps Lock) hold it while any of them is down. Main thread only.
class Keymap {
public:
    enum class Command : uint8_t {
        None,
        Menu,
        Pause,
        Quit,
        FullScreen,
        Reset,
        QuickSave,
        QuickLoad,
        NextSlot,
        VolumeDown,
        VolumeUp,
        Mute,
        Turbo,
        WindowSize,
        Screenshot,
    };

    struct Binding {
        enum Kind : uint8_t {
            NOTHING,
            KEY,        // `key` of the Electron's keyboard
            CHARACTER,  // the key that types `character` (Keyboard::SetCharacterKey)
            CAPS_LOCK,  // the host's Caps Lock: a tap of CAPS LK at each change
            COMMAND,
        };
        Kind kind = NOTHING;
        ElectronKey key = ElectronKey::Space;
        char character = 0;
        Command command = Command::None;
    };

    // A command pressed (down) or released by a key event.
    struct Outcome {
        Command command = Command::None;
        bool down = false;
        bool operator==(const Outcome&) const = default;
    };

    // What host key `symbol` does when it goes down with `mod` held.
    static Binding Lookup(SDLKey symbol, SDLMod mod);
    // The key that gives `command`, as a menu shows it ("F2", "Alt+Return");
    // empty for a command no key gives.
    static std::string ShortcutName(Command command);

    // The keys go to `keyboard`.
    explicit Keymap(Keyboard& keyboard);

    // A key event: the Electron's keys go to the keyboard; a command comes
    // back to the caller to carry out (its key repeats too; a release comes
    // back for the commands that care, Reset and Turbo).
    Outcome Key(const SDL_KeyboardEvent& event);
    // Puts right what the events missed from the host's key state (SDL's
    // array of `count` keys, non-zero = down), once every event so far has
    // been handled: a key held when the window got the focus goes down, one
    // released unseen goes up. Commands are never started from it.
    void Mend(const uint8_t* state, int count);

private:
    static constexpr int KEY_SYMBOLS = SDLK_LAST;

    void Press(SDLKey symbol, const Binding& binding, bool fromEvent);
    void Release(SDLKey symbol, bool fromEvent);
    void Hold(ElectronKey key, bool fromEvent);
    void LetGo(ElectronKey key, bool fromEvent);
    void TapCapsLock();

    Keyboard& keyboard;
    bool down[KEY_SYMBOLS] = {};
    Binding held[KEY_SYMBOLS];
    uint8_t holders[ELECTRON_KEY_CODES] = {};
};
