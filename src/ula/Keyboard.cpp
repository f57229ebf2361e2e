#include "ula/Keyboard.h"

#include <SDL.h>

#include <cstring>

#include "machine/Diagnostics.h"
#include "machine/Machine.h"
#include "machine/Messages.h"

namespace {

// Column 13 rows: the Electron's own modifier keys.
constexpr uint8_t ROW_ESCAPE = 0x01;
constexpr uint8_t ROW_CAPS = 0x02;  // CAPS LK/FUNC
constexpr uint8_t ROW_CTRL = 0x04;
constexpr uint8_t ROW_SHIFT = 0x08;

// Host modifier keys carry their modifier in the high nibble of their set-0
// column-13 byte; shifted down by four it is the modifier set's bit.
constexpr uint8_t HOST_ALT = 0x10;
constexpr uint8_t HOST_CTRL = 0x20;
constexpr uint8_t HOST_SHIFT = 0x40;

struct HostKey {
    int symbol;
    uint8_t column;
    uint8_t rows;
};

// The matrix position of every mapped host key (set 0).
constexpr HostKey HOST_KEYS[] = {
    {SDLK_RIGHT, 0, 0x01}, {SDLK_INSERT, 0, 0x02}, {SDLK_SPACE, 0, 0x08},
    {SDLK_LEFT, 1, 0x01}, {SDLK_DOWN, 1, 0x02}, {SDLK_RETURN, 1, 0x04}, {SDLK_BACKSPACE, 1, 0x08},
    {SDLK_MINUS, 2, 0x01}, {SDLK_UP, 2, 0x02}, {SDLK_QUOTE, 2, 0x04},
    {SDLK_0, 3, 0x01}, {SDLK_p, 3, 0x02}, {SDLK_SEMICOLON, 3, 0x04}, {SDLK_SLASH, 3, 0x08},
    {SDLK_9, 4, 0x01}, {SDLK_o, 4, 0x02}, {SDLK_l, 4, 0x04}, {SDLK_PERIOD, 4, 0x08},
    {SDLK_8, 5, 0x01}, {SDLK_i, 5, 0x02}, {SDLK_k, 5, 0x04}, {SDLK_COMMA, 5, 0x08},
    {SDLK_7, 6, 0x01}, {SDLK_u, 6, 0x02}, {SDLK_j, 6, 0x04}, {SDLK_m, 6, 0x08},
    {SDLK_6, 7, 0x01}, {SDLK_y, 7, 0x02}, {SDLK_h, 7, 0x04}, {SDLK_n, 7, 0x08},
    {SDLK_5, 8, 0x01}, {SDLK_t, 8, 0x02}, {SDLK_g, 8, 0x04}, {SDLK_b, 8, 0x08},
    {SDLK_4, 9, 0x01}, {SDLK_r, 9, 0x02}, {SDLK_f, 9, 0x04}, {SDLK_v, 9, 0x08},
    {SDLK_3, 10, 0x01}, {SDLK_e, 10, 0x02}, {SDLK_d, 10, 0x04}, {SDLK_c, 10, 0x08},
    {SDLK_2, 11, 0x01}, {SDLK_w, 11, 0x02}, {SDLK_s, 11, 0x04}, {SDLK_x, 11, 0x08},
    {SDLK_1, 12, 0x01}, {SDLK_q, 12, 0x02}, {SDLK_a, 12, 0x04}, {SDLK_z, 12, 0x08},
    {SDLK_ESCAPE, 13, ROW_ESCAPE},
    // The host's Caps Lock is a toggle (held for as long as its light is
    // on): each toggle is a tap of CAPS LK (QueueHostKey).
    {SDLK_CAPSLOCK, 13, ROW_CAPS},
    {SDLK_F11, 14, 0x02},
    {SDLK_F10, 15, 0x01}, {SDLK_F12, 15, 0x01},
};

struct HostModifier {
    int symbol;
    uint8_t modifier;
};

constexpr HostModifier HOST_MODIFIERS[] = {
    {SDLK_LALT, HOST_ALT},   {SDLK_RALT, HOST_ALT},    {SDLK_LCTRL, HOST_CTRL},
    {SDLK_RCTRL, HOST_CTRL}, {SDLK_LSHIFT, HOST_SHIFT}, {SDLK_RSHIFT, HOST_SHIFT},
};

// Hotkeys in column 14.
constexpr uint8_t HOTKEY_QUIT = 0x01;
constexpr uint8_t HOTKEY_FULL_SCREEN = 0x04;
constexpr uint8_t HOTKEY_RESET = 0x08;

// What TypeText does with SHIFT before a character's key.
enum ShiftStep : uint8_t {
    SHIFT_NONE,     // leave SHIFT as it is
    SHIFT_PRESS,    // press SHIFT
    SHIFT_RELEASE,  // release SHIFT
    SHIFT_UPPER,    // caps-sensitive press: a capital letter
    SHIFT_LOWER,    // caps-sensitive release: a small letter
};

struct TypedKey {
    char character;
    ShiftStep shift;
    bool ctrl;  // held over the key, released after it
    uint8_t column;
    uint8_t bit;
};

// Characters other than letters, by the Electron's key legends: SHIFT gives
// the symbol above the digit and punctuation keys. Each cursor key and COPY
// carries two symbols: SHIFT gives the first, CTRL (with or without SHIFT)
// the second. ` has no key of its own: it is the Electron's £, SHIFT with Up.
constexpr TypedKey TYPED_KEYS[] = {
    {'\r', SHIFT_NONE, false, 1, 0x04},   {'\n', SHIFT_NONE, false, 1, 0x04},
    {' ', SHIFT_NONE, false, 0, 0x08},
    {'"', SHIFT_PRESS, false, 11, 0x01},  {'*', SHIFT_PRESS, false, 2, 0x04},
    {'1', SHIFT_RELEASE, false, 12, 0x01}, {'!', SHIFT_PRESS, false, 12, 0x01},
    {'2', SHIFT_RELEASE, false, 11, 0x01},
    {'3', SHIFT_RELEASE, false, 10, 0x01}, {'#', SHIFT_PRESS, false, 10, 0x01},
    {'4', SHIFT_RELEASE, false, 9, 0x01},  {'$', SHIFT_PRESS, false, 9, 0x01},
    {'5', SHIFT_RELEASE, false, 8, 0x01},  {'%', SHIFT_PRESS, false, 8, 0x01},
    {'6', SHIFT_RELEASE, false, 7, 0x01},  {'&', SHIFT_PRESS, false, 7, 0x01},
    {'7', SHIFT_RELEASE, false, 6, 0x01},  {'\'', SHIFT_PRESS, false, 6, 0x01},
    {'8', SHIFT_RELEASE, false, 5, 0x01},  {'(', SHIFT_PRESS, false, 5, 0x01},
    {'9', SHIFT_RELEASE, false, 4, 0x01},  {')', SHIFT_PRESS, false, 4, 0x01},
    {'0', SHIFT_RELEASE, false, 3, 0x01},  {'@', SHIFT_PRESS, false, 3, 0x01},
    {'-', SHIFT_RELEASE, false, 2, 0x01},  {'=', SHIFT_PRESS, false, 2, 0x01},
    {':', SHIFT_RELEASE, false, 2, 0x04},
    {';', SHIFT_RELEASE, false, 3, 0x04},  {'+', SHIFT_PRESS, false, 3, 0x04},
    {'/', SHIFT_RELEASE, false, 3, 0x08},  {'?', SHIFT_PRESS, false, 3, 0x08},
    {'.', SHIFT_RELEASE, false, 4, 0x08},  {'>', SHIFT_PRESS, false, 4, 0x08},
    {',', SHIFT_RELEASE, false, 5, 0x08},  {'<', SHIFT_PRESS, false, 5, 0x08},
    {'^', SHIFT_PRESS, false, 1, 0x01},    {'~', SHIFT_NONE, true, 1, 0x01},    // Left
    {'|', SHIFT_PRESS, false, 0, 0x01},    {'\\', SHIFT_NONE, true, 0, 0x01},   // Right
    {'_', SHIFT_PRESS, false, 1, 0x02},    {'}', SHIFT_NONE, true, 1, 0x02},    // Down
    {'`', SHIFT_PRESS, false, 2, 0x02},    {'{', SHIFT_NONE, true, 2, 0x02},    // Up
    {'[', SHIFT_PRESS, false, 0, 0x02},    {']', SHIFT_NONE, true, 0, 0x02},    // COPY
};

// Host keys the Electron lacks, and the characters their legends show
// without and with Shift: they are typed as --type types those characters.
struct LegendKey {
    int symbol;
    char plain;
    char shifted;
};
constexpr LegendKey LEGEND_KEYS[] = {
    {SDLK_EQUALS, '=', '+'},    {SDLK_LEFTBRACKET, '[', '{'}, {SDLK_RIGHTBRACKET, ']', '}'},
    {SDLK_BACKSLASH, '\\', '|'}, {SDLK_BACKQUOTE, '`', '~'},
};

// The pound sign in UTF-8: typed as the Electron's £, the ` above.
constexpr char POUND_UTF8[] = "\xC2\xA3";

// Matrix position of each letter A..Z: column and row bit.
constexpr uint8_t LETTER_KEYS[26][2] = {
    {12, 0x04}, {8, 0x08},  {10, 0x08}, {10, 0x04}, {10, 0x02}, {9, 0x04},  {8, 0x04},
    {7, 0x04},  {5, 0x02},  {6, 0x04},  {5, 0x04},  {4, 0x04},  {6, 0x08},  {7, 0x08},
    {4, 0x02},  {3, 0x02},  {12, 0x02}, {9, 0x02},  {11, 0x04}, {8, 0x02},  {6, 0x02},
    {9, 0x08},  {11, 0x02}, {11, 0x08}, {7, 0x02},  {12, 0x08},
};

// The key that types c, if any.
bool LookUpCharacter(char c, TypedKey& key)
{
    if (c >= 'A' && c <= 'Z') {
        key = {c, SHIFT_UPPER, false, LETTER_KEYS[c - 'A'][0], LETTER_KEYS[c - 'A'][1]};
        return true;
    }
    if (c >= 'a' && c <= 'z') {
        key = {c, SHIFT_LOWER, false, LETTER_KEYS[c - 'a'][0], LETTER_KEYS[c - 'a'][1]};
        return true;
    }
    for (const TypedKey& k : TYPED_KEYS) {
        if (k.character == c) {
            key = k;
            return true;
        }
    }
    return false;
}

}  // namespace

Keyboard::Keyboard() { BuildKeyTable(); }

Keyboard::~Keyboard() = default;

void Keyboard::BuildKeyTable()
{
    KeyEntry base[KEY_SYMBOLS] = {};
    for (const HostKey& k : HOST_KEYS)
        base[k.symbol] = {0, k.column, k.rows};
    for (const HostModifier& k : HOST_MODIFIERS)
        base[k.symbol] = {k.modifier, 0, 0};

    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < KEY_SYMBOLS; ++k) {
            KeyEntry e = base[k];
            bool mapped = e.column13 || e.column || e.rows;
            if (m != 0 && mapped)
                e.column13 = static_cast<uint8_t>(2 * m);
            keyTable[m][k] = e;
        }
    }
    // Alt alone turns three keys into hotkeys, without any Electron modifier.
    keyTable[1][SDLK_RETURN] = {0, 14, HOTKEY_FULL_SCREEN};
    keyTable[1][SDLK_F4] = {0, 14, HOTKEY_QUIT};
    keyTable[1][SDLK_F12] = {0, 14, HOTKEY_RESET};

    // The legend keys: the character's own key and modifiers, chosen by the
    // host's Shift alone.
    for (const LegendKey& k : LEGEND_KEYS) {
        for (int m = 0; m < 8; ++m) {
            TypedKey typed;
            if (!LookUpCharacter(m & 4 ? k.shifted : k.plain, typed))
                continue;
            uint8_t modifiers = (typed.shift == SHIFT_PRESS ? ROW_SHIFT : 0) | (typed.ctrl ? ROW_CTRL : 0);
            keyTable[m][k.symbol] = {modifiers, typed.column, typed.bit, true};
        }
    }
}

void Keyboard::SetKeySource(const uint8_t* keys) { keySource = keys; }

void Keyboard::QueueHostKey(int symbol, bool down)
{
    if (symbol <= 0 || symbol >= KEY_SYMBOLS)
        return;
    std::lock_guard<std::mutex> guard(pendingMutex);
    if (symbol == SDLK_CAPSLOCK) {
        // Its light going on or off: a tap of CAPS LK either way.
        if (pending.size() + 1 < MAX_PENDING_KEYS) {
            pending.push_back({static_cast<uint16_t>(symbol), true});
            pending.push_back({static_cast<uint16_t>(symbol), false});
        }
        return;
    }
    if (pending.size() < MAX_PENDING_KEYS)
        pending.push_back({static_cast<uint16_t>(symbol), down});
}

size_t Keyboard::PendingHostKeys()
{
    std::lock_guard<std::mutex> guard(pendingMutex);
    return pending.size();
}

// The column whose reads see host key k: 13 for the modifiers, -1 for the
// columns the machine never reads (hotkeys, BREAK), -2 for unmapped keys.
static int HostColumn(const Keyboard::KeyEntry& e)
{
    if (e.rows == 0)
        return e.column13 ? 13 : -2;
    return e.column < 14 ? e.column : -1;
}

bool Keyboard::HostChangeSeen(int k, uint32_t time) const
{
    if (!changedOnce[k])
        return true;
    uint32_t held = time - lastChange[k];
    int column = HostColumn(keyTable[0][k]);
    if (column == -2)
        return true;
    if (column == -1)
        return held >= MIN_KEY_CYCLES;
    return columnScans[column] - scansAtChange[k] >= SCANS_TO_SEE ||
           scanId - scanIdAtChange[k] >= IGNORED_SCANS || held >= HOST_KEY_LIMIT_CYCLES;
}

void Keyboard::PlayHostKeys(uint32_t time)
{
    auto change = [&](int k, uint8_t down) {
        hostDown[k] = down;
        matrixStale = true;
        hostHotkeysStale = true;
        lastChange[k] = time;
        changedOnce[k] = true;
        int column = HostColumn(keyTable[0][k]);
        scansAtChange[k] = column >= 0 ? columnScans[column] : 0;
        scanIdAtChange[k] = scanId;
    };
    bool caughtUp;
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        size_t played = 0;
        for (; played < pending.size(); ++played) {
            const HostKeyEvent& e = pending[played];
            if (hostDown[e.symbol] == e.down)
                continue;  // a repeat, or what the host's state already said
            // In order: a key whose last change the machine has not seen
            // yet holds back the rest.
            if (!HostChangeSeen(e.symbol, time))
                break;
            change(e.symbol, e.down);
            if (e.down && !steps.empty() && PressesElectronKey(e.symbol))
                userTookOver = true;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(played));
        caughtUp = pending.empty();
    }
    if (!caughtUp)
        return;
    const uint8_t* live = keySource ? keySource : SDL_GetKeyState(nullptr);
    if (!live || std::memcmp(live, hostDown, KEY_SYMBOLS) == 0)
        return;  // (SDL's array holds 0 and 1, as hostDown does)
    for (int k = 0; k < KEY_SYMBOLS; ++k) {
        // The toggle's state is its light, not a key held.
        uint8_t down = live[k] && k != SDLK_CAPSLOCK ? 1 : 0;
        if (down != hostDown[k])
            change(k, down);
    }
}

bool Keyboard::PressesElectronKey(int k) const
{
    // Under the modifiers held with it: Alt+Return and Alt+F4 are hotkeys,
    // Return alone is the Electron's. The modifier keys alone are not.
    int m = 0;
    for (int key = 0; key < KEY_SYMBOLS; ++key)
        if (hostDown[key])
            m |= keyTable[0][key].column13 >> 4;
    const KeyEntry& e = keyTable[m & 7][k];
    return e.rows != 0 && e.column != 14;
}

uint8_t Keyboard::HostHotkeys()
{
    if (hostHotkeysStale) {
        hostHotkeysStale = false;
        uint8_t saved[16];
        std::memcpy(saved, keyMatrix, sizeof keyMatrix);
        bool stale = matrixStale;
        matrixStale = true;
        ScanHost();
        hostHotkeys = keyMatrix[14];
        std::memcpy(keyMatrix, saved, sizeof keyMatrix);
        matrixStale = stale;
    }
    return hostHotkeys;
}

void Keyboard::EndSequence()
{
    steps.clear();
    frontApplied = false;
    matrixStale = true;  // the host keyboard takes over, the typed keys up
}

void Keyboard::Scan(Machine& machine, Component*, uint32_t time, bool capsLockLed)
{
    uint8_t old = keyMatrix[14] | sequenceHotkeys;
    PlayHostKeys(time);
    if (userTookOver) {
        // A key pressed on the Electron's keyboard ends the sequence.
        userTookOver = false;
        if (!steps.empty()) {
            diagnostics::Print("keyboard: a key was pressed; %zu typed steps dropped\n", steps.size());
            EndSequence();
        }
    }
    if (!steps.empty()) {
        RunSteps(time, capsLockLed);
        // The hotkeys follow the host keyboard throughout.
        sequenceHotkeys = HostHotkeys();
    } else {
        sequenceHotkeys = 0;
        ScanHost();
    }
    Hotkeys(machine, old, static_cast<uint8_t>(keyMatrix[14] | sequenceHotkeys));
    bool breakDown = keyMatrix[15] & 0x01;
    if (breakDown)
        NoteReset();  // the start-up begins again once BREAK is up
    machine.Broadcast(Message::ResetLine(breakDown), time);
}

bool Keyboard::StepDone(const KeyStep& step, uint32_t time, bool& expired) const
{
    uint32_t waited = time - appliedAt;
    expired = false;
    switch (step.wait) {
    case WAIT_TIME:
        return waited >= step.delay;
    case WAIT_START_UP:
        if (settled)
            return true;
        expired = waited >= START_UP_LIMIT_CYCLES;
        return false;
    case WAIT_SEEN:
        break;
    }
    if (step.column >= 14)
        return waited >= UNREAD_STEP_CYCLES;
    if (columnScans[step.column] - scansAtApply >= SCANS_TO_SEE || scanId - scanIdAtApply >= IGNORED_SCANS)
        return true;
    expired = waited >= READ_LIMIT_CYCLES;
    return false;
}

void Keyboard::RunSteps(uint32_t time, bool capsLockLed)
{
    while (!steps.empty()) {
        const KeyStep& step = steps.front();
        if (!frontApplied) {
            ApplyStep(step, capsLockLed);
            frontApplied = true;
            appliedAt = time;
            scansAtApply = step.column < 14 ? columnScans[step.column] : 0;
            scanIdAtApply = scanId;
        }
        bool expired = false;
        if (!StepDone(step, time, expired)) {
            if (!expired)
                return;
            if (step.wait == WAIT_START_UP) {
                diagnostics::Print("keyboard: the operating system's start-up did not end within %u s; "
                                   "typing on\n",
                                   unsigned(START_UP_LIMIT_CYCLES / SECOND_CYCLES));
            } else {
                diagnostics::Print("keyboard: nothing read keyboard column %d for %u s; %zu typed steps "
                                   "given up\n",
                                   int(step.column), unsigned(READ_LIMIT_CYCLES / SECOND_CYCLES), steps.size());
                EndSequence();
                return;
            }
        }
        steps.pop_front();
        frontApplied = false;
    }
}

void Keyboard::ApplyStep(const KeyStep& step, bool capsLockLed)
{
    matrixStale = true;  // the host keys take over again afterwards
    uint8_t& column = keyMatrix[step.column];
    if (step.capsSensitive && capsLockLed)
        column = static_cast<uint8_t>((column & ~step.orMask) | ~step.andMask);
    else
        column = static_cast<uint8_t>((column & step.andMask) | step.orMask);
}

void Keyboard::ScanHost()
{
    if (!matrixStale)
        return;
    matrixStale = false;
    const uint8_t* keys = hostDown;
    std::memset(keyMatrix, 0, sizeof keyMatrix);
    int m = 0;
    for (int k = 0; k < KEY_SYMBOLS; ++k)
        if (keys[k])
            m |= keyTable[0][k].column13 >> 4;
    const KeyEntry* set = keyTable[m & 7];
    bool exact = false;
    uint8_t exactModifiers = 0;
    for (int k = 0; k < KEY_SYMBOLS; ++k) {
        if (keys[k]) {
            keyMatrix[set[k].column] |= set[k].rows;
            if (set[k].exactModifiers) {
                exact = true;
                exactModifiers |= set[k].column13;
            } else {
                keyMatrix[13] |= set[k].column13;
            }
        }
    }
    if (exact)
        keyMatrix[13] = static_cast<uint8_t>((keyMatrix[13] & ROW_ESCAPE) | exactModifiers);
}

void Keyboard::Hotkeys(Machine& machine, uint8_t old, uint8_t now)
{
    uint8_t pressed = now & ~old;
    uint8_t released = old & ~now;
    if (now & HOTKEY_QUIT)
        machine.RequestQuit();
    if (released & HOTKEY_RESET)
        machine.Reset();
    if (pressed & HOTKEY_FULL_SCREEN)
        machine.RequestFullScreenToggle();
}

uint8_t Keyboard::ReadMatrix(uint32_t address) const
{
    uint8_t value = 0;
    for (int c = 0; c < 14; ++c)
        if (!(address & (1u << c)))
            value |= keyMatrix[c];
    return value;
}

void Keyboard::NoteRead(uint32_t address, uint32_t time)
{
    // The start-up: steady reads for long enough.
    if (!steadyRun || time - lastRead > SETTLE_GAP) {
        steadyRun = true;
        steadySince = time;
    }
    if (time - steadySince >= SETTLE_CYCLES)
        settled = true;
    // The scan this read belongs to.
    if (!anyRead || time - lastRead > SCAN_GAP || time - scanStart > SCAN_LENGTH) {
        ++scanId;
        scanStart = time;
    }
    anyRead = true;
    lastRead = time;
    for (int c = 0; c < 14; ++c) {
        if (!(address & (1u << c)) && columnScanId[c] != scanId) {
            columnScanId[c] = scanId;
            ++columnScans[c];
        }
    }
}

void Keyboard::NoteReset()
{
    settled = false;
    steadyRun = false;
}

void Keyboard::Restart()
{
    // Time starts again from 0: the times of the last changes and reads mean
    // nothing now. What was applied waits afresh.
    appliedAt = 0;
    std::memset(changedOnce, 0, sizeof changedOnce);
    anyRead = false;
    steadyRun = false;
}

void Keyboard::Append(int column, uint8_t andMask, uint8_t orMask, bool capsSensitive)
{
    KeyStep step;
    step.column = static_cast<uint8_t>(column & 15);
    step.andMask = andMask;
    step.orMask = orMask;
    step.capsSensitive = capsSensitive;
    steps.push_back(step);
}

void Keyboard::BeginKeySequence(uint32_t)
{
    std::memset(keyMatrix, 0, sizeof keyMatrix);
    matrixStale = true;
}

void Keyboard::PressKey(int column, uint8_t bits) { Append(column, 0xFF, bits, false); }

void Keyboard::ReleaseKey(int column, uint8_t bits)
{
    Append(column, static_cast<uint8_t>(~bits), 0, false);
}

void Keyboard::SetStepDelay(uint32_t cycles)
{
    if (!steps.empty()) {
        steps.back().wait = WAIT_TIME;
        steps.back().delay = cycles;
    }
}

void Keyboard::WaitForStartUp()
{
    Append(0, 0xFF, 0, false);
    steps.back().wait = WAIT_START_UP;
}

void Keyboard::TypeText(const char* text)
{
    if (!text)
        return;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == POUND_UTF8[0] && p[1] == POUND_UTF8[1]) {
            c = '`';
            ++p;
        }
        TypedKey key;
        if (!LookUpCharacter(c, key))
            continue;
        if (key.ctrl)
            PressKey(13, ROW_CTRL);
        switch (key.shift) {
        case SHIFT_NONE: break;
        case SHIFT_PRESS: PressKey(13, ROW_SHIFT); break;
        case SHIFT_RELEASE: ReleaseKey(13, ROW_SHIFT); break;
        case SHIFT_UPPER: Append(13, 0xFF, ROW_SHIFT, true); break;
        case SHIFT_LOWER: Append(13, static_cast<uint8_t>(~ROW_SHIFT), 0, true); break;
        }
        PressKey(key.column, key.bit);
        ReleaseKey(key.column, key.bit);
        if (key.ctrl)
            ReleaseKey(13, ROW_CTRL);
    }
}
