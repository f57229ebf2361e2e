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
//   End: rewind (while held)
//   Ctrl+Shift+V (without Alt): paste
// By place (Mode::Positional, and keys that keep their places in both
// modes), the Electron's keys sit where its keyboard has them: the host's unshifted
// legend picks the key, Shift is SHIFT, Ctrl is CTRL, Alt is CAPS LK/FUNC
// (held), each change of the host's Caps Lock (its light on or off) is one
// tap of CAPS LK, Insert is COPY, Backspace DELETE, Quote the : key, F10 and
// F12 are BREAK. The host keys the Electron lacks (= [ ] \ `) type their
// legends, with Shift + { } | ~, as --type types those characters.
//
// Typing by symbol (Mode::Symbolic, the default): a key that produces a
// printable character (SDL's translation for the host's own layout, which
// needs SDL_EnableUNICODE) types that character with the keys that make it
// on the Electron, as --type does; the host's £ is the Electron's £. Keys
// with no such character (cursor keys, Insert, Backspace, Return, Escape,
// the modifiers, F10, F12), Space, and any key with Ctrl or Alt held keep
// their places, so CTRL and FUNC combinations work in both modes. A key
// pressed without a character to go by (one found held by Mend), or with
// one the Electron cannot type, keeps its place too. Mode::Positional is the map of places alone, for games.
//
// The paste shortcut works in both modes and never reaches the Electron's
// CTRL+SHIFT+V.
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
        Rewind,
        Paste,
    };

    enum class Mode : uint8_t { Symbolic, Positional };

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
    // The same, by symbol: `unicode` is the character SDL translated the
    // press into (0 when none).
    static Binding LookupSymbolic(SDLKey symbol, SDLMod mod, uint16_t unicode);
    // The Electron character that types host character `unicode`, or 0 when
    // the Electron has none (£ is '`', which --type types as £).
    static char ElectronCharacter(uint16_t unicode);
    // The key that gives `command`, as a menu shows it ("F2", "Alt+Return");
    // empty for a command no key gives.
    static std::string ShortcutName(Command command);

    // The keys go to `keyboard`.
    explicit Keymap(Keyboard& keyboard, Mode mode = Mode::Symbolic);
    Mode GetMode() const { return mode; }

    // A key event: the Electron's keys go to the keyboard; a command comes
    // back to the caller to carry out (its key repeats too; a release comes
    // back for the commands that care, Reset, Turbo and Rewind).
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
    Mode mode;
    bool down[KEY_SYMBOLS] = {};
    Binding held[KEY_SYMBOLS];
    uint8_t holders[ELECTRON_KEY_CODES] = {};
};
