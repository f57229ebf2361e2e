#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class Machine;
class Component;

// The keyboard matrix, rebuilt from the host keyboard on every scan, the
// hotkeys, BREAK, and the key-injection queue.
//
// keyMatrix has one byte per column, rows in bits 0-3 (set = key down).
// Columns 0-13 are what the emulated machine reads; column 14 carries the
// emulator's hotkeys and column 15 bit 0 is BREAK, which drives the
// processor's reset line.
//
// The host keyboard is read from its key-down and key-up events, which the
// main thread hands over with QueueHostKey, so that a tap shorter than the
// time between two scans still reaches the machine. Scan (run-loop thread)
// plays them back in order with each key's change held for at least
// MIN_KEY_CYCLES of emulated time: the operating system reads the keyboard
// once a frame, and sees a key only when it is down in one of its scans and
// up in another. When every event has been played the host's own key state
// is taken as it stands, which also mends a release the events never told.
class Keyboard {
public:
    // SDL 1.2 key symbols run from 0 to SDLK_LAST - 1.
    static constexpr int KEY_SYMBOLS = 323;
    // Two frames: the wait before each injected step unless set otherwise.
    static constexpr uint32_t DEFAULT_STEP_DELAY = 79872;
    // The shortest a host key stays down or up: two frames, as injected keys.
    static constexpr uint32_t MIN_KEY_CYCLES = 79872;
    // Host key events waiting to be played; further ones are dropped (the
    // host's key state puts things right once the queue has run out).
    static constexpr size_t MAX_PENDING_KEYS = 1024;

    // One entry of the key table: what a host key does under a modifier set.
    struct KeyEntry {
        uint8_t column13 = 0;  // bits ORed into column 13 (the modifier keys)
        uint8_t column = 0;
        uint8_t rows = 0;
        // The host keys the Electron lacks (= [ ] \ `) type their legends
        // with the CTRL and SHIFT in column13 alone, whatever the host's
        // modifier keys say.
        bool exactModifiers = false;
    };

    Keyboard();  // builds the key table
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Once per Ula::Run, after the Ula's time advanced; `ula` is the sender
    // of the reset-line broadcast.
    void Scan(Machine& machine, Component* ula, uint32_t time, bool capsLockLed);
    // A read of 0x8000-0xBFFF while the keyboard is paged in: the rows of
    // every column 0-13 whose address bit is 0.
    uint8_t ReadMatrix(uint32_t address) const;
    void Restart();  // Ula::Attach: injection time base back to 0

    // The injection queue. While steps remain the host keyboard is ignored.
    void BeginKeySequence(uint32_t time);
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    void SetStepDelay(uint32_t cycles);  // the wait before the last appended step
    void TypeText(const char* text);

    // The host key state, KEY_SYMBOLS bytes (non-zero = down). Null selects
    // SDL's own array (SDL_GetKeyState), the default.
    void SetKeySource(const uint8_t* keys);
    // A host key went down or up (SDL key symbol); any thread.
    void QueueHostKey(int symbol, bool down);
    size_t PendingHostKeys();

    uint8_t Column(int column) const { return keyMatrix[column & 15]; }
    size_t PendingSteps() const { return steps.size(); }
    const KeyEntry& Entry(int modifiers, int key) const { return keyTable[modifiers][key]; }

private:
    struct KeyStep {
        uint32_t delay = DEFAULT_STEP_DELAY;
        bool capsSensitive = false;
        uint8_t column = 0;
        uint8_t andMask = 0xFF;
        uint8_t orMask = 0;
    };

    void BuildKeyTable();
    void Append(int column, uint8_t andMask, uint8_t orMask, bool capsSensitive);
    void ApplyStep(const KeyStep& step, bool capsLockLed);
    void PlayHostKeys(uint32_t time);
    void ScanHost();
    void Hotkeys(Machine& machine, uint8_t old);

    uint8_t keyMatrix[16] = {};
    // hostDown changed, or injected steps wrote keyMatrix, since ScanHost
    // last built the matrix from hostDown: only then is it built again.
    bool matrixStale = true;
    KeyEntry keyTable[8][KEY_SYMBOLS];
    const uint8_t* keySource = nullptr;

    // The host keyboard as played back so far, and when each key last changed.
    uint8_t hostDown[KEY_SYMBOLS] = {};
    uint32_t lastChange[KEY_SYMBOLS] = {};
    bool changedOnce[KEY_SYMBOLS] = {};
    struct HostKeyEvent {
        uint16_t symbol;
        bool down;
    };
    std::mutex pendingMutex;  // the main thread appends, Scan takes
    std::vector<HostKeyEvent> pending;

    std::deque<KeyStep> steps;
    uint32_t timeBase = 0;
};
