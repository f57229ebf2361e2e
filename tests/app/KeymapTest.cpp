#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/Keymap.h"
#include "cpu/Cpu.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "ula/Keyboard.h"
#include "ula/Ula.h"

namespace {

using Command = Keymap::Command;

// Host key events through the keymap into a keyboard, scanned once a frame
// with the operating system reading every column before each scan.
class KeymapTest : public ::testing::Test {
protected:
    KeymapTest() : machine(Settings()), keymap(keyboard) {}

    bool ResetLine() { return machine.GetCpu().State().resetLine != 0; }

    void Scan()
    {
        time += FRAME_CYCLES;
        keyboard.NoteRead(0x8000, time - 100);
        keyboard.Scan(machine, &machine.GetUla(), time, capsLed);
    }
    void Settle()
    {
        for (int i = 0; i < 100 && (i == 0 || keyboard.PendingHostKeys()); ++i)
            Scan();
    }
    SDLMod Modifiers() const
    {
        int mod = KMOD_NONE;
        for (SDLKey k : down) {
            if (k == SDLK_LALT) mod |= KMOD_LALT;
            if (k == SDLK_RALT) mod |= KMOD_RALT;
            if (k == SDLK_LCTRL) mod |= KMOD_LCTRL;
            if (k == SDLK_RCTRL) mod |= KMOD_RCTRL;
            if (k == SDLK_LSHIFT) mod |= KMOD_LSHIFT;
            if (k == SDLK_RSHIFT) mod |= KMOD_RSHIFT;
        }
        return static_cast<SDLMod>(mod);
    }
    // One key event, with the modifiers held; the commands it gives are
    // noted (releases too, as "-").
    void Event(SDLKey symbol, bool press, uint16_t unicode = 0)
    {
        if (press)
            down.push_back(symbol);
        else
            down.erase(std::remove(down.begin(), down.end(), symbol), down.end());
        SDL_KeyboardEvent e = {};
        e.type = press ? SDL_KEYDOWN : SDL_KEYUP;
        e.keysym.sym = symbol;
        e.keysym.mod = Modifiers();
        e.keysym.unicode = press ? unicode : 0;
        Keymap::Outcome outcome = keymap.Key(e);
        if (outcome.command != Command::None)
            commands.push_back({outcome.command, outcome.down});
    }
    void Press(SDLKey symbol) { Event(symbol, true); }
    void Release(SDLKey symbol) { Event(symbol, false); }
    // Exactly these host keys held: the others go up, these go down in
    // order; then the machine sees every change.
    void Hold(std::initializer_list<SDLKey> keys)
    {
        for (SDLKey k : std::vector<SDLKey>(down))
            if (std::find(keys.begin(), keys.end(), k) == keys.end())
                Release(k);
        for (SDLKey k : keys)
            if (std::find(down.begin(), down.end(), k) == down.end())
                Press(k);
        Settle();
    }
    int Pressed(Command c) const
    {
        return int(std::count(commands.begin(), commands.end(), Keymap::Outcome{c, true}));
    }
    int Released(Command c) const
    {
        return int(std::count(commands.begin(), commands.end(), Keymap::Outcome{c, false}));
    }
    // The matrix while --type types `text`: every key it presses, with CTRL
    // and SHIFT at their fullest.
    std::vector<uint8_t> TypedMatrix(const char* text)
    {
        Keyboard typist;
        typist.TypeText(text);
        std::vector<uint8_t> expected(14, 0);
        uint32_t t = 0;
        while (typist.PendingSteps()) {
            t += FRAME_CYCLES;
            typist.NoteRead(0x8000, t - 100);
            typist.Scan(machine, &machine.GetUla(), t, capsLed);
            for (int column = 0; column < 13; ++column)
                expected[column] |= typist.Column(column);
            expected[13] = std::max(expected[13], typist.Column(13));
        }
        return expected;
    }
    std::vector<uint8_t> Matrix() const
    {
        std::vector<uint8_t> columns;
        for (int column = 0; column < 14; ++column)
            columns.push_back(keyboard.Column(column));
        return columns;
    }
    std::string Watch(int frames, int column, uint8_t bit)
    {
        std::string seen;
        for (int i = 0; i < frames; ++i) {
            Scan();
            seen += keyboard.Column(column) & bit ? 'X' : '.';
        }
        return seen;
    }

    Machine machine;
    Keyboard keyboard;
    Keymap keymap;
    bool capsLed = false;  // the Electron's CAPS LK light, as Scan passes it
    uint32_t time = 0;
    std::vector<SDLKey> down;
    std::vector<Keymap::Outcome> commands;
};

TEST_F(KeymapTest, HostKeysFoldModifiersIntoColumn13)
{
    struct Case {
        const char* name;
        std::initializer_list<SDLKey> down;
        int column;
        uint8_t rows;
        uint8_t column13;
    };
    const Case cases[] = {
        {"Shift+2 is the Electron's \"", {SDLK_LSHIFT, SDLK_2}, 11, 0x01, 0x08},
        {"right Shift", {SDLK_RSHIFT, SDLK_a}, 12, 0x04, 0x08},
        {"Ctrl is CTRL", {SDLK_LCTRL, SDLK_a}, 12, 0x04, 0x04},
        {"Caps Lock's light going on is a tap, not a key held", {SDLK_CAPSLOCK, SDLK_a}, 12, 0x04, 0},
        {"Alt is CAPS LK/FUNC", {SDLK_RALT, SDLK_a}, 12, 0x04, 0x02},
        {"all three", {SDLK_LALT, SDLK_RCTRL, SDLK_LSHIFT, SDLK_z}, 12, 0x08, 0x0E},
        {"a modifier alone", {SDLK_LSHIFT}, 0, 0, 0x08},
        {"Insert is COPY", {SDLK_INSERT}, 0, 0x02, 0},
        {"Backspace is DELETE", {SDLK_BACKSPACE}, 1, 0x08, 0},
        {"Quote is the : key", {SDLK_QUOTE}, 2, 0x04, 0},
        {"Escape", {SDLK_ESCAPE}, 13, 0x01, 0x01},
        {"Shift+F12 is SHIFT+BREAK", {SDLK_LSHIFT, SDLK_F12}, 15, 0x01, 0x08},
        {"keypad keys are not mapped", {SDLK_KP0}, 0, 0, 0},
        {"nothing", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(c.down);
        for (int column = 0; column < 16; ++column) {
            uint8_t expected = 0;
            if (column == c.column)
                expected |= c.rows;
            if (column == 13)
                expected |= c.column13;
            EXPECT_EQ(keyboard.Column(column), expected) << "column " << column;
        }
        Hold({});
    }
    EXPECT_TRUE(commands.empty());
}

TEST_F(KeymapTest, AltReturnHoldsFuncAndTogglesFullScreenOnEachPress)
{
    Hold({SDLK_LALT, SDLK_RETURN});
    EXPECT_EQ(Pressed(Command::FullScreen), 1);
    EXPECT_EQ(keyboard.Column(13), 0x02);
    EXPECT_EQ(keyboard.Column(1) & 0x04, 0);  // not RETURN
    Hold({SDLK_LALT, SDLK_RETURN});
    EXPECT_EQ(Pressed(Command::FullScreen), 1);  // on the press only
    Hold({SDLK_LALT});
    Hold({SDLK_LALT, SDLK_RETURN});
    EXPECT_EQ(Pressed(Command::FullScreen), 2);

    Hold({});
    Hold({SDLK_RETURN});  // without Alt it is RETURN
    EXPECT_EQ(keyboard.Column(1), 0x04);
    EXPECT_EQ(Pressed(Command::FullScreen), 2);
    // With more than Alt, too.
    Hold({SDLK_LALT, SDLK_LCTRL, SDLK_RETURN});
    EXPECT_EQ(keyboard.Column(1), 0x04);
    EXPECT_EQ(Pressed(Command::FullScreen), 2);
}

TEST_F(KeymapTest, AltF12ResetsOnRelease)
{
    Hold({SDLK_LALT, SDLK_F12});
    Hold({SDLK_LALT, SDLK_F12});
    EXPECT_EQ(Released(Command::Reset), 0);
    EXPECT_FALSE(ResetLine());  // Alt+F12 is not BREAK
    Hold({SDLK_LALT});
    EXPECT_EQ(Released(Command::Reset), 1);
    EXPECT_FALSE(ResetLine());
}

TEST_F(KeymapTest, BreakHoldsTheResetLineWhileDown)
{
    for (SDLKey key : {SDLK_F12, SDLK_F10}) {
        SCOPED_TRACE(key);
        Hold({key});
        EXPECT_TRUE(ResetLine());
        Hold({key});
        EXPECT_TRUE(ResetLine());
        Hold({});
        EXPECT_FALSE(ResetLine());
    }
    EXPECT_TRUE(commands.empty());
}

TEST_F(KeymapTest, AltF4QuitsAndF11IsNothing)
{
    Hold({SDLK_F4});
    EXPECT_EQ(Pressed(Command::Quit), 0);  // F4 alone is the next quick-save slot
    EXPECT_EQ(Pressed(Command::NextSlot), 1);
    Hold({SDLK_LALT, SDLK_F4});  // (F4 still held as the slot key)
    EXPECT_EQ(Pressed(Command::Quit), 0);
    Hold({});
    Hold({SDLK_LALT, SDLK_F4});
    EXPECT_EQ(Pressed(Command::Quit), 1);
    Hold({});

    // F11 reaches neither the Electron nor any command.
    commands.clear();
    Hold({SDLK_F11});
    Hold({SDLK_LSHIFT, SDLK_F11});
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(keyboard.Column(13), 0x08);
    for (int column = 0; column < 16; ++column)
        EXPECT_EQ(keyboard.Column(column) & (column == 13 ? 0xF7 : 0xFF), 0) << "column " << column;
}

TEST_F(KeymapTest, EveryShortcutIsOneTableEntry)
{
    struct Case {
        SDLKey key;
        SDLMod mod;
        Command command;
    };
    const Case cases[] = {
        {SDLK_F1, KMOD_NONE, Command::Menu},          {SDLK_MENU, KMOD_NONE, Command::Menu},
        {SDLK_F1, KMOD_LALT, Command::Menu},          {SDLK_PAUSE, KMOD_NONE, Command::Pause},
        {SDLK_F4, KMOD_LALT, Command::Quit},          {SDLK_F4, KMOD_RALT, Command::Quit},
        {SDLK_RETURN, KMOD_LALT, Command::FullScreen}, {SDLK_F12, KMOD_LALT, Command::Reset},
        {SDLK_F2, KMOD_NONE, Command::QuickSave},     {SDLK_F3, KMOD_LSHIFT, Command::QuickLoad},
        {SDLK_F4, KMOD_NONE, Command::NextSlot},      {SDLK_F5, KMOD_NONE, Command::VolumeDown},
        {SDLK_F6, KMOD_NONE, Command::VolumeUp},      {SDLK_F7, KMOD_NONE, Command::Mute},
        {SDLK_F8, KMOD_NONE, Command::Turbo},         {SDLK_F9, KMOD_NONE, Command::WindowSize},
        {SDLK_PRINT, KMOD_NONE, Command::Screenshot},
        {SDLK_END, KMOD_NONE, Command::Rewind},
        {SDLK_v, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT), Command::Paste},
        {SDLK_v, static_cast<SDLMod>(KMOD_RCTRL | KMOD_RSHIFT), Command::Paste},
        {SDLK_v, KMOD_LCTRL, Command::None},
        {SDLK_v, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT), Command::None},
        // Not shortcuts: the Electron's keys, or nothing.
        {SDLK_F4, static_cast<SDLMod>(KMOD_LALT | KMOD_LCTRL), Command::None},
        {SDLK_RETURN, KMOD_NONE, Command::None},      {SDLK_F12, KMOD_NONE, Command::None},
        {SDLK_F10, KMOD_LALT, Command::None},         {SDLK_F11, KMOD_NONE, Command::None},
        {SDLK_a, KMOD_LALT, Command::None},           {SDLK_ESCAPE, KMOD_NONE, Command::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " with " << c.mod);
        Keymap::Binding b = Keymap::Lookup(c.key, c.mod);
        EXPECT_EQ(b.kind == Keymap::Binding::COMMAND, c.command != Command::None);
        EXPECT_EQ(b.command, c.command);
    }
}

TEST_F(KeymapTest, HostKeysTheElectronLacksTypeTheirLegends)
{
    // Each legend key gives the same key and modifiers as --type does for
    // its character, whatever the host's own modifier keys add.
    struct Case {
        SDLKey key;
        bool shift;
        const char* typed;
    };
    const Case cases[] = {
        {SDLK_EQUALS, false, "="},      {SDLK_EQUALS, true, "+"},
        {SDLK_LEFTBRACKET, false, "["}, {SDLK_LEFTBRACKET, true, "{"},
        {SDLK_RIGHTBRACKET, false, "]"}, {SDLK_RIGHTBRACKET, true, "}"},
        {SDLK_BACKSLASH, false, "\\"}, {SDLK_BACKSLASH, true, "|"},
        {SDLK_BACKQUOTE, false, "`"},   {SDLK_BACKQUOTE, true, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // What --type presses for the character, all steps applied.
        Keyboard typist;
        typist.TypeText(c.typed);
        uint8_t expected[16] = {};
        uint32_t t = 0;
        while (typist.PendingSteps()) {
            t += FRAME_CYCLES;
            typist.NoteRead(0x8000, t - 100);
            typist.Scan(machine, &machine.GetUla(), t, false);
            for (int column = 0; column < 13; ++column)
                expected[column] |= typist.Column(column);
            expected[13] = std::max(expected[13], typist.Column(13));  // with CTRL and SHIFT at their fullest
        }
        if (c.shift)
            Hold({SDLK_LSHIFT, c.key});
        else
            Hold({SDLK_LCTRL, SDLK_LALT, c.key});  // other modifiers are overruled
        for (int column = 0; column < 14; ++column)
            EXPECT_EQ(keyboard.Column(column), expected[column]) << "column " << column;
        Hold({});
    }
}

// The host's Caps Lock reports down while its light is on and up once it
// goes off: each of the two is one tap of CAPS LK, held as any tap is.
TEST_F(KeymapTest, EachCapsLockToggleTapsCapsLk)
{
    Scan();
    Press(SDLK_CAPSLOCK);  // the light stays on
    EXPECT_EQ(Watch(8, 13, 0x02), "XXX.....");
    EXPECT_EQ(keyboard.Column(13) & 0x04, 0);  // never CTRL
    Release(SDLK_CAPSLOCK);
    EXPECT_EQ(Watch(8, 13, 0x02), "XXX.....");
    EXPECT_EQ(keyboard.PendingHostKeys(), 0u);
}

TEST_F(KeymapTest, AKeyGoesUpAsItWentDownAndSharedKeysStayHeld)
{
    // Shift pressed after '=' went down does not make it '+'; both Shifts
    // hold SHIFT until the last goes up.
    Hold({SDLK_EQUALS});
    Press(SDLK_LSHIFT);
    Settle();
    EXPECT_EQ(keyboard.Column(2), 0x01) << "still =";
    Hold({SDLK_LSHIFT, SDLK_RSHIFT});
    Release(SDLK_LSHIFT);
    Settle();
    EXPECT_EQ(keyboard.Column(13), 0x08);
    Hold({});
    EXPECT_EQ(keyboard.Column(13), 0);
}

TEST_F(KeymapTest, HeldKeysStayDownAndTheHostStateHasTheLastWord)
{
    uint8_t state[SDLK_LAST] = {};
    // A held key: its key-down event and the host's state agree.
    state[SDLK_x] = 1;
    Press(SDLK_x);
    keymap.Mend(state, SDLK_LAST);
    EXPECT_EQ(Watch(6, 11, 0x08), "XXXXXX");
    // The release never came as an event (the window lost the focus): once
    // every event is handled, the host's state releases the key.
    state[SDLK_x] = 0;
    keymap.Mend(state, SDLK_LAST);
    EXPECT_EQ(Watch(2, 11, 0x08), "..");
    // Pressed again: it waits until the release was seen three times.
    // Key repeats (a down while down) change nothing.
    state[SDLK_x] = 1;
    for (int n = 0; n < 3; ++n)
        Press(SDLK_x);
    keymap.Mend(state, SDLK_LAST);
    EXPECT_EQ(Watch(4, 11, 0x08), ".XXX");
    // A key held with no event (held when the window got the focus) goes
    // down; a shortcut held so is never carried out.
    state[SDLK_m] = state[SDLK_F2] = 1;
    keymap.Mend(state, SDLK_LAST);
    EXPECT_EQ(Watch(4, 6, 0x08), "XXXX");
    EXPECT_TRUE(commands.empty());
}

// Shortcuts and modifiers while a typed sequence plays.
TEST_F(KeymapTest, ShortcutsAndModifiersWorkWhileASequencePlaysWithoutEndingIt)
{
    keyboard.BeginKeySequence(0);
    keyboard.TypeText("*TAPE\r*RUN\r");
    Scan();
    size_t pending = keyboard.PendingSteps();
    ASSERT_GT(pending, 20u);
    // Alt+Return, twice: full screen on each press.
    for (int i = 0; i < 2; ++i) {
        Press(SDLK_LALT);
        Press(SDLK_RETURN);
        for (int frame = 0; frame < 3; ++frame)
            Scan();
        Release(SDLK_RETURN);
        Release(SDLK_LALT);
        for (int frame = 0; frame < 3; ++frame)
            Scan();
    }
    EXPECT_EQ(Pressed(Command::FullScreen), 2);
    // Shift and Ctrl alone, and F11.
    for (SDLKey key : {SDLK_LSHIFT, SDLK_RCTRL, SDLK_F11}) {
        Press(key);
        Scan();
        Scan();
        Release(key);
        Scan();
        Scan();
    }
    EXPECT_EQ(Pressed(Command::Quit), 0);
    // Alt+F4 quits while the sequence still plays.
    Press(SDLK_LALT);
    Press(SDLK_F4);
    Scan();
    Scan();
    EXPECT_EQ(Pressed(Command::Quit), 1);
    EXPECT_GT(keyboard.PendingSteps(), 0u);
    EXPECT_LT(keyboard.PendingSteps(), pending);
    EXPECT_EQ(keyboard.Column(13) & 0x02, 0);  // the host's Alt plays no part in it
}

// Typing by symbol: each key of a US keyboard, with the character SDL
// translates it into, presses what --type presses for that character.
TEST_F(KeymapTest, SymbolicTypingPressesWhatTypeTextPressesForTheCharacter)
{
    struct UsKey {
        char character;
        SDLKey key;
        bool shift;
    };
    const UsKey us[] = {
        {'P', SDLK_p, true},       {'R', SDLK_r, true},       {'I', SDLK_i, true},
        {'N', SDLK_n, true},       {'T', SDLK_t, true},       {' ', SDLK_SPACE, false},
        {'"', SDLK_QUOTE, true},   {'H', SDLK_h, true},       {'e', SDLK_e, false},
        {'l', SDLK_l, false},      {'o', SDLK_o, false},      {'(', SDLK_9, true},
        {'1', SDLK_1, false},      {'+', SDLK_EQUALS, true},  {'2', SDLK_2, false},
        {')', SDLK_0, true},       {'*', SDLK_8, true},       {'3', SDLK_3, false},
        {'@', SDLK_2, true},       {':', SDLK_SEMICOLON, true}, {'=', SDLK_EQUALS, false},
        {'\'', SDLK_QUOTE, false}, {'^', SDLK_6, true},       {'_', SDLK_MINUS, true},
    };
    for (bool capsOn : {false, true}) {
        capsLed = capsOn;
        for (const UsKey& k : us) {
            SCOPED_TRACE(testing::Message() << k.character << (capsOn ? " with CAPS LK on" : ""));
            const char text[] = {k.character, 0};
            const std::vector<uint8_t> expected = TypedMatrix(text);
            if (k.shift)
                Event(SDLK_LSHIFT, true);
            Event(k.key, true, static_cast<uint16_t>(k.character));
            Settle();
            EXPECT_EQ(Matrix(), expected);
            Hold({});
        }
    }
}

TEST_F(KeymapTest, SymbolicTypingKeepsPlacesForKeysWithoutACharacter)
{
    using Kind = Keymap::Binding::Kind;
    struct Case {
        SDLKey key;
        int mod;
        uint16_t unicode;
        Kind kind;
        ElectronKey place;  // KEY
        char character;     // CHARACTER
    };
    const Case cases[] = {
        // The UK £ (Shift+3) is the Electron's £, which --type types for `.
        {SDLK_3, KMOD_LSHIFT, 0xA3, Kind::CHARACTER, ElectronKey::Space, '`'},
        {SDLK_RETURN, KMOD_NONE, '\r', Kind::KEY, ElectronKey::Return, 0},
        {SDLK_BACKSPACE, KMOD_NONE, 8, Kind::KEY, ElectronKey::Delete, 0},
        {SDLK_ESCAPE, KMOD_NONE, 27, Kind::KEY, ElectronKey::Escape, 0},
        {SDLK_UP, KMOD_NONE, 0, Kind::KEY, ElectronKey::Up, 0},
        {SDLK_INSERT, KMOD_NONE, 0, Kind::KEY, ElectronKey::Copy, 0},
        {SDLK_SPACE, KMOD_LSHIFT, ' ', Kind::KEY, ElectronKey::Space, 0},
        // CTRL and FUNC combinations go by place.
        {SDLK_g, KMOD_LCTRL, 7, Kind::KEY, ElectronKey::G, 0},
        {SDLK_2, KMOD_LCTRL, '2', Kind::KEY, ElectronKey::Digit2, 0},
        {SDLK_p, KMOD_LALT, 'p', Kind::KEY, ElectronKey::P, 0},
        // A character the Electron has no keys for: the key's place.
        {SDLK_e, KMOD_NONE, 0xE9, Kind::KEY, ElectronKey::E, 0},
        // None translated (a key found held): its place.
        {SDLK_8, KMOD_LSHIFT, 0, Kind::KEY, ElectronKey::Digit8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " with " << c.mod);
        const Keymap::Binding b = Keymap::LookupSymbolic(c.key, static_cast<SDLMod>(c.mod), c.unicode);
        EXPECT_EQ(b.kind, c.kind);
        if (c.kind == Kind::KEY)
            EXPECT_EQ(b.key, c.place);
        else
            EXPECT_EQ(b.character, c.character);
    }
}

TEST_F(KeymapTest, PositionalModeIgnoresTheCharacter)
{
    // Shift+2 on a US keyboard makes @, but by place it is SHIFT and 2,
    // the Electron's ".
    Keymap positional(keyboard, Keymap::Mode::Positional);
    SDL_KeyboardEvent e = {};
    e.type = SDL_KEYDOWN;
    e.keysym.mod = KMOD_LSHIFT;
    e.keysym.sym = SDLK_LSHIFT;
    positional.Key(e);
    e.keysym.sym = SDLK_2;
    e.keysym.unicode = '@';
    positional.Key(e);
    Settle();
    EXPECT_EQ(Matrix(), TypedMatrix("\""));
}

}  // namespace
