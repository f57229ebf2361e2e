/*
 * Translates host key events into Electron key presses, typed characters or program commands. Key
 * looks a fresh press up through the tables, by position or by the character typed, and Press
 * records the resulting binding under its key symbol. The release acts on that record and not on a
 * second lookup, so modifiers that changed in between cannot leave an Electron key stuck. Mend
 * compares the same records with a snapshot of the host keyboard and presses or releases whatever
 * differs. Hold and LetGo count the host keys sharing an Electron key.
 */
#include "app/Keymap.h"

#include "ula/Keyboard.h"

namespace {

using Command = Keymap::Command;
using Binding = Keymap::Binding;

// Several rows may name one Electron key, as both Shifts do, or F10 and F12 for Break; the holders
// counts allow for that. A host key needs only one row, since Lookup stops at the first match.
struct KeyPlace {
    SDLKey symbol;
    ElectronKey key;
};

// The host keys on the Electron's keys, by the host's unshifted legends.
constexpr KeyPlace KEY_PLACES[] = {
    {SDLK_RIGHT, ElectronKey::Right},   {SDLK_INSERT, ElectronKey::Copy},   {SDLK_SPACE, ElectronKey::Space},
    {SDLK_LEFT, ElectronKey::Left},     {SDLK_DOWN, ElectronKey::Down},     {SDLK_RETURN, ElectronKey::Return},
    {SDLK_BACKSPACE, ElectronKey::Delete}, {SDLK_MINUS, ElectronKey::Minus}, {SDLK_UP, ElectronKey::Up},
    {SDLK_QUOTE, ElectronKey::Colon},   {SDLK_0, ElectronKey::Digit0},      {SDLK_p, ElectronKey::P},
    {SDLK_SEMICOLON, ElectronKey::Semicolon}, {SDLK_SLASH, ElectronKey::Slash}, {SDLK_9, ElectronKey::Digit9},
    {SDLK_o, ElectronKey::O},           {SDLK_l, ElectronKey::L},           {SDLK_PERIOD, ElectronKey::Period},
    {SDLK_8, ElectronKey::Digit8},      {SDLK_i, ElectronKey::I},           {SDLK_k, ElectronKey::K},
    {SDLK_COMMA, ElectronKey::Comma},   {SDLK_7, ElectronKey::Digit7},      {SDLK_u, ElectronKey::U},
    {SDLK_j, ElectronKey::J},           {SDLK_m, ElectronKey::M},           {SDLK_6, ElectronKey::Digit6},
    {SDLK_y, ElectronKey::Y},           {SDLK_h, ElectronKey::H},           {SDLK_n, ElectronKey::N},
    {SDLK_5, ElectronKey::Digit5},      {SDLK_t, ElectronKey::T},           {SDLK_g, ElectronKey::G},
    {SDLK_b, ElectronKey::B},           {SDLK_4, ElectronKey::Digit4},      {SDLK_r, ElectronKey::R},
    {SDLK_f, ElectronKey::F},           {SDLK_v, ElectronKey::V},           {SDLK_3, ElectronKey::Digit3},
    {SDLK_e, ElectronKey::E},           {SDLK_d, ElectronKey::D},           {SDLK_c, ElectronKey::C},
    {SDLK_2, ElectronKey::Digit2},      {SDLK_w, ElectronKey::W},           {SDLK_s, ElectronKey::S},
    {SDLK_x, ElectronKey::X},           {SDLK_1, ElectronKey::Digit1},      {SDLK_q, ElectronKey::Q},
    {SDLK_a, ElectronKey::A},           {SDLK_z, ElectronKey::Z},           {SDLK_ESCAPE, ElectronKey::Escape},
    {SDLK_LALT, ElectronKey::CapsLock}, {SDLK_RALT, ElectronKey::CapsLock}, {SDLK_LCTRL, ElectronKey::Ctrl},
    {SDLK_RCTRL, ElectronKey::Ctrl},    {SDLK_LSHIFT, ElectronKey::Shift},  {SDLK_RSHIFT, ElectronKey::Shift},
    {SDLK_F10, ElectronKey::Break},     {SDLK_F12, ElectronKey::Break},
};

// The host keys the Electron lacks, and the characters their legends show
// without and with Shift.
struct LegendKey {
    SDLKey symbol;
    char plain;
    char shifted;
};
constexpr LegendKey LEGEND_KEYS[] = {
    {SDLK_EQUALS, '=', '+'},     {SDLK_LEFTBRACKET, '[', '{'}, {SDLK_RIGHTBRACKET, ']', '}'},
    {SDLK_BACKSLASH, '\\', '|'}, {SDLK_BACKQUOTE, '`', '~'},
};

// The shortcuts that take any modifiers.
struct Shortcut {
    SDLKey symbol;
    Command command;
};
// Row order matters where a command has two keys: ShortcutName takes the first, so Menu is shown
// as F1 and not as the Menu key.
constexpr Shortcut SHORTCUTS[] = {
    {SDLK_F1, Command::Menu},         {SDLK_MENU, Command::Menu},       {SDLK_PAUSE, Command::Pause},
    {SDLK_F2, Command::QuickSave},    {SDLK_F3, Command::QuickLoad},    {SDLK_F5, Command::VolumeDown},
    {SDLK_F6, Command::VolumeUp},     {SDLK_F7, Command::Mute},         {SDLK_F8, Command::Turbo},
    {SDLK_F9, Command::WindowSize},   {SDLK_PRINT, Command::Screenshot}, {SDLK_END, Command::Rewind},
};

// The shortcuts of Alt alone; the same keys without Alt, or with more than
// Alt, are the Electron's (F4: the next quick-save slot without Alt, nothing
// with more).
struct AltShortcut {
    SDLKey symbol;
    Command command;
};
constexpr AltShortcut ALT_SHORTCUTS[] = {
    {SDLK_F4, Command::Quit},
    {SDLK_RETURN, Command::FullScreen},
    {SDLK_F12, Command::Reset},
};

Binding CommandBinding(Command command)
{
    Binding b;
    b.kind = Binding::COMMAND;
    b.command = command;
    return b;
}

// Builds the modifiers from the same snapshot that Mend reads its keys from, so the two agree.
// Only Alt, Ctrl and Shift are gathered, the ones Lookup tests. A symbol at or past count reads as
// not held.
SDLMod ModifiersOf(const uint8_t* state, int count)
{
    int mod = KMOD_NONE;
    auto held = [&](SDLKey k) { return k < count && state[k]; };
    if (held(SDLK_LALT)) mod |= KMOD_LALT;
    if (held(SDLK_RALT)) mod |= KMOD_RALT;
    if (held(SDLK_LCTRL)) mod |= KMOD_LCTRL;
    if (held(SDLK_RCTRL)) mod |= KMOD_RCTRL;
    if (held(SDLK_LSHIFT)) mod |= KMOD_LSHIFT;
    if (held(SDLK_RSHIFT)) mod |= KMOD_RSHIFT;
    return static_cast<SDLMod>(mod);
}

}  // namespace

// The order of the tests is the priority: a key in SHORTCUTS is a command under any modifiers and
// never reaches the Electron tables. A key found nowhere gives an empty binding.
Keymap::Binding Keymap::Lookup(SDLKey symbol, SDLMod mod)
{
    for (const Shortcut& s : SHORTCUTS)
        if (s.symbol == symbol)
            return CommandBinding(s.command);
    const bool alt = mod & KMOD_ALT;
    // Ctrl+Shift+V, as terminals paste; in either mode it is never the
    // Electron's CTRL+SHIFT+V.
    if (symbol == SDLK_v && (mod & KMOD_CTRL) && (mod & KMOD_SHIFT) && !alt)
        return CommandBinding(Command::Paste);
    // Lock bits such as Num Lock are not tested, so Alt+Return still means full screen with Num
    // Lock lit. With Ctrl+Alt+Return this is false and the key falls through to the Electron's
    // Return.
    const bool altAlone = alt && !(mod & (KMOD_CTRL | KMOD_SHIFT));
    for (const AltShortcut& s : ALT_SHORTCUTS)
        if (s.symbol == symbol && altAlone)
            return CommandBinding(s.command);
    // Plain Alt+F4 has already returned as Quit, so Alt here means that Ctrl or Shift is held too.
    if (symbol == SDLK_F4)
        return alt ? Binding{} : CommandBinding(Command::NextSlot);
    if (symbol == SDLK_CAPSLOCK) {
        Binding b;
        b.kind = Binding::CAPS_LOCK;
        return b;
    }
    for (const LegendKey& k : LEGEND_KEYS) {
        if (k.symbol == symbol) {
            Binding b;
            b.kind = Binding::CHARACTER;
            b.character = mod & KMOD_SHIFT ? k.shifted : k.plain;
            return b;
        }
    }
    for (const KeyPlace& k : KEY_PLACES) {
        if (k.symbol == symbol) {
            Binding b;
            b.kind = Binding::KEY;
            b.key = k.key;
            return b;
        }
    }
    return {};
}

// Returns 0 for whatever the Electron cannot type, which sends LookupSymbolic back to the key's
// position. That covers a unicode of 0, which SDL gives for keys that produce no character.
char Keymap::ElectronCharacter(uint16_t unicode)
{
    if (unicode == 0xA3)
        return '`';  // the Electron's £
    if (unicode < 0x20 || unicode > 0x7E)
        return 0;
    return Keyboard::CanType(static_cast<char>(unicode)) ? static_cast<char>(unicode) : 0;
}

Keymap::Binding Keymap::LookupSymbolic(SDLKey symbol, SDLMod mod, uint16_t unicode)
{
    // The positional lookup comes first because commands and Caps Lock keep their meaning in this
    // mode. Ctrl and Alt combinations stay positional too: Ctrl+A arrives as control code 1, not
    // as a letter.
    const Binding place = Lookup(symbol, mod);
    if (place.kind == Binding::COMMAND || place.kind == Binding::CAPS_LOCK || (mod & (KMOD_CTRL | KMOD_ALT)) ||
        symbol == SDLK_SPACE)
        return place;
    const char c = ElectronCharacter(unicode);
    if (!c)
        return place;
    // The character wins over the position: where Shift+2 types a double quote, the binding is
    // that character and not Digit2.
    Binding b;
    b.kind = Binding::CHARACTER;
    b.character = c;
    return b;
}

namespace {

std::string KeyName(SDLKey symbol)
{
    // Relies on SDL numbering the function keys consecutively: F4 is SDLK_F1 + 3, which gives
    // "F4". A key added to the shortcut tables needs a name here as well, or the menus get an
    // empty one.
    if (symbol >= SDLK_F1 && symbol <= SDLK_F15)
        return "F" + std::to_string(symbol - SDLK_F1 + 1);
    switch (symbol) {
    case SDLK_MENU: return "Menu";
    case SDLK_PAUSE: return "Pause";
    case SDLK_PRINT: return "Print Screen";
    case SDLK_RETURN: return "Return";
    case SDLK_END: return "End";
    default: return "";
    }
}

}  // namespace

std::string Keymap::ShortcutName(Command command)
{
    // The first key of the tables that gives it: the menus read their keys
    // from here, so a key moved in the tables moves in the menus too.
    for (const Shortcut& s : SHORTCUTS)
        if (s.command == command)
            return KeyName(s.symbol);
    for (const AltShortcut& s : ALT_SHORTCUTS)
        if (s.command == command)
            return "Alt+" + KeyName(s.symbol);
    // F4 is handled in Lookup itself and stands in no table, so its name is given separately.
    if (command == Command::NextSlot)
        return KeyName(SDLK_F4);
    return "";
}

Keymap::Keymap(Keyboard& k, Mode m) : keyboard(k), mode(m) {}

Keymap::Outcome Keymap::Key(const SDL_KeyboardEvent& event)
{
    const SDLKey symbol = event.keysym.sym;
    // The symbol indexes down and held, so one outside their range must be turned away before
    // either is touched.
    if (symbol <= 0 || symbol >= KEY_SYMBOLS)
        return {};
    if (event.type == SDL_KEYDOWN) {
        // A repeat keeps the binding of the first press, even if the modifiers have changed since.
        if (down[symbol]) {
            // A key repeat: again for a command, nothing for the Electron.
            if (held[symbol].kind == Binding::COMMAND)
                return {held[symbol].command, true};
            return {};
        }
        const Binding binding = mode == Mode::Symbolic
                                    ? LookupSymbolic(symbol, event.keysym.mod, event.keysym.unicode)
                                    : Lookup(symbol, event.keysym.mod);
        Press(symbol, binding, true);
        if (binding.kind == Binding::COMMAND)
            return {binding.command, true};
        return {};
    }
    // This must come before the down test: Press never records Caps Lock as down, so that test
    // would swallow the event. SDL reports the lock going on as a press and going off as a
    // release, and each becomes one full tap.
    if (symbol == SDLK_CAPSLOCK) {
        TapCapsLock();  // its light went off
        return {};
    }
    if (!down[symbol])
        return {};
    // Copied first, because Release clears the record. If Shift+[ was pressed and Shift let go
    // first, this still holds '{', the character to release.
    const Binding binding = held[symbol];
    Release(symbol, true);
    if (binding.kind == Binding::COMMAND)
        return {binding.command, false};
    return {};
}

// Brings the records into line with the host's real key state, for presses or releases that came
// without an event. Without a snapshot nothing changes.
void Keymap::Mend(const uint8_t* state, int count)
{
    if (!state)
        return;
    const SDLMod mod = ModifiersOf(state, count);
    for (int k = 1; k < KEY_SYMBOLS; ++k) {
        const auto symbol = static_cast<SDLKey>(k);
        const bool live = k < count && state[k];
        // The toggle's state is its light, not a key held.
        if (symbol == SDLK_CAPSLOCK || live == down[k])
            continue;
        if (!live) {
            // The release of a command key is only recorded here; no outcome reaches the caller.
            Release(symbol, false);
            continue;
        }
        // A snapshot carries no typed characters, so the lookup is positional even in symbolic
        // mode.
        const Binding binding = Lookup(symbol, mod);
        // Commands are not run from a snapshot. Their key stays marked as up, so a press event
        // arriving later still counts as a fresh press and runs the command.
        if (binding.kind == Binding::KEY || binding.kind == Binding::CHARACTER)
            Press(symbol, binding, false);
    }
}

void Keymap::Press(SDLKey symbol, const Binding& binding, bool fromEvent)
{
    if (binding.kind == Binding::CAPS_LOCK) {
        TapCapsLock();  // its light went on
        return;
    }
    // Recorded for commands and empty bindings too, so that Key recognises their repeats and Mend
    // sees the key as accounted for.
    down[symbol] = true;
    held[symbol] = binding;
    if (binding.kind == Binding::KEY)
        Hold(binding.key, fromEvent);
    else if (binding.kind == Binding::CHARACTER)
        keyboard.SetCharacterKey(binding.character, true,
                                 fromEvent ? Keyboard::KeySource::Event : Keyboard::KeySource::State);
}

void Keymap::Release(SDLKey symbol, bool fromEvent)
{
    const Binding binding = held[symbol];
    down[symbol] = false;
    held[symbol] = {};
    if (binding.kind == Binding::KEY)
        LetGo(binding.key, fromEvent);
    else if (binding.kind == Binding::CHARACTER)
        keyboard.SetCharacterKey(binding.character, false,
                                 fromEvent ? Keyboard::KeySource::Event : Keyboard::KeySource::State);
}

// Only the first holder presses the Electron key. With both Shifts down the count goes 0, 1, 2 and
// SetKey is called once; LetGo calls it again only when the count is back at 0.
void Keymap::Hold(ElectronKey key, bool fromEvent)
{
    if (holders[static_cast<int>(key)]++ == 0)
        keyboard.SetKey(key, true, fromEvent ? Keyboard::KeySource::Event : Keyboard::KeySource::State);
}

void Keymap::LetGo(ElectronKey key, bool fromEvent)
{
    uint8_t& n = holders[static_cast<int>(key)];
    // The test for n > 0 keeps an unmatched release from wrapping the unsigned count round to 255.
    if (n > 0 && --n == 0)
        keyboard.SetKey(key, false, fromEvent ? Keyboard::KeySource::Event : Keyboard::KeySource::State);
}

// Presses and releases in one go and leaves holders alone, since the host's Caps Lock reports a
// change of its light and not how long it is held.
void Keymap::TapCapsLock()
{
    // Held already (by Alt): a tap changes nothing there.
    if (holders[static_cast<int>(ElectronKey::CapsLock)] != 0)
        return;
    keyboard.SetKey(ElectronKey::CapsLock, true);
    keyboard.SetKey(ElectronKey::CapsLock, false);
}
