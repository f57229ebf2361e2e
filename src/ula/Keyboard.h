#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "machine/Messages.h"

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
// Keys follow the machine's reads. The operating system reads the keyboard
// in scans: bursts of column reads (one read of every column at once, one
// of column 13 for the modifiers, and column by column while a key is
// down), from its interrupt handlers and from its key-wait loops. NoteRead
// sees every read; a read belongs to the burst of the read before it when
// it comes at most SCAN_GAP cycles after that read and at most SCAN_LENGTH
// cycles after the burst's first read, and starts a new scan otherwise.
// For each column the keyboard counts the scans that selected it (a scan
// counts once however often it read the column). A change of a column is
// seen once SCANS_TO_SEE scans have selected that column since it was
// made: an injected step (a key down or up) stays as it is until then, and
// only then does the next step apply. Three, because OS 1.00 takes a key at
// the third scan that finds it down: one finds a key down, the next finds
// which, the one after confirms it before the key goes into the buffer.
// So a key is down for three scans and up for three, whether the OS scans
// twice a frame or is busy for a second with interrupts off. A program that
// scans only the keys it wants (a game, a loader polling RETURN) never
// reads the others: a change counts as seen, too, once IGNORED_SCANS scans
// have passed without its column. A step whose column nobody reads at all
// gives up the sequence after READ_LIMIT_CYCLES, with a diagnostic line.
//
// The host keyboard is read from its key-down and key-up events, which the
// main thread hands over with QueueHostKey, so that a tap shorter than the
// time between two scans still reaches the machine. Scan (run-loop thread)
// plays them back in order, each key's change held until it is seen as
// above, or for HOST_KEY_LIMIT_CYCLES when the machine does not read its
// column (MIN_KEY_CYCLES for BREAK and the hotkeys, which it never reads).
// When every event has been played the host's own key state is taken as it
// stands, which also mends a release the events never told.
//
// The start-up: after a reset (the reset message, or BREAK held) the
// operating system first builds its tables and prints its banner, and only
// then scans the keyboard steadily from its interrupts. The start-up counts
// as ended once keyboard reads have come without a pause longer than
// SETTLE_GAP for SETTLE_CYCLES; WaitForStartUp queues a step that waits for
// that, for at most START_UP_LIMIT_CYCLES.
class Keyboard {
public:
    // SDL 1.2 key symbols run from 0 to SDLK_LAST - 1.
    static constexpr int KEY_SYMBOLS = 323;
    // A scan: reads at most SCAN_GAP apart, within SCAN_LENGTH of its first.
    static constexpr uint32_t SCAN_GAP = 1024;
    static constexpr uint32_t SCAN_LENGTH = 4096;
    // The scans of a column that must see a change before the next.
    static constexpr uint32_t SCANS_TO_SEE = 3;
    // Scans of other columns after which an unread change counts as seen.
    static constexpr uint32_t IGNORED_SCANS = 32;
    // The start-up has ended once reads came steadily (no gap above a frame
    // and a half) for two frames.
    static constexpr uint32_t SETTLE_GAP = FRAME_CYCLES + FRAME_CYCLES / 2;
    static constexpr uint32_t SETTLE_CYCLES = 2 * FRAME_CYCLES;
    // Bounds, in emulated time: a start-up wait then goes on anyway; a step
    // nobody reads ends the sequence.
    static constexpr uint32_t START_UP_LIMIT_CYCLES = 500 * FRAME_CYCLES;  // 10 s
    static constexpr uint32_t READ_LIMIT_CYCLES = 1000 * FRAME_CYCLES;     // 20 s
    // Steps on the columns the machine never reads (hotkeys, BREAK) are held
    // this long unless SetStepDelay says otherwise.
    static constexpr uint32_t UNREAD_STEP_CYCLES = FRAME_CYCLES;
    // Host keys: the longest a change waits for the machine to read it, and
    // the hold of BREAK and the hotkeys.
    static constexpr uint32_t HOST_KEY_LIMIT_CYCLES = 25 * FRAME_CYCLES;
    static constexpr uint32_t MIN_KEY_CYCLES = 2 * FRAME_CYCLES;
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
    // Every such read, with its cycle time (core thread, while the run loop
    // waits): the scans and the start-up are counted from these.
    void NoteRead(uint32_t address, uint32_t time);
    // The machine was reset: its start-up begins again.
    void NoteReset();
    void Restart();  // Ula::Attach: time starts again from 0

    // The injection queue. While steps remain the host keyboard plays no
    // part in columns 0-13 and 15, but its hotkeys (column 14) work; a host
    // key event that presses a key of the Electron's keyboard ends the
    // sequence: its steps are dropped, its keys released, and the host
    // keyboard takes over. (The host's key state alone, a key held since
    // before the sequence, does not.)
    void BeginKeySequence(uint32_t time);
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    // The last appended step is held for `cycles` of emulated time after it
    // applies, instead of until the machine has seen it.
    void SetStepDelay(uint32_t cycles);
    // A step that changes nothing and waits for the end of the start-up
    // that follows the last reset (at once if it has ended already).
    void WaitForStartUp();
    void TypeText(const char* text);

    // The host key state, KEY_SYMBOLS bytes (non-zero = down). Null selects
    // SDL's own array (SDL_GetKeyState), the default.
    void SetKeySource(const uint8_t* keys);
    // A host key went down or up (SDL key symbol); any thread.
    void QueueHostKey(int symbol, bool down);
    size_t PendingHostKeys();

    uint8_t Column(int column) const { return keyMatrix[column & 15]; }
    size_t PendingSteps() const { return steps.size(); }
    // The scans that have read `column` (0-13) so far, and whether the
    // start-up after the last reset has ended.
    uint32_t ColumnScans(int column) const { return columnScans[column < 0 || column > 13 ? 0 : column]; }
    bool StartUpEnded() const { return settled; }
    const KeyEntry& Entry(int modifiers, int key) const { return keyTable[modifiers][key]; }

private:
    enum Wait : uint8_t {
        WAIT_SEEN,      // until seen by the scans of its column (a time for 14, 15)
        WAIT_TIME,      // `delay` cycles
        WAIT_START_UP,  // the start-up after the last reset has ended
    };
    struct KeyStep {
        Wait wait = WAIT_SEEN;
        uint32_t delay = 0;
        bool capsSensitive = false;
        uint8_t column = 0;
        uint8_t andMask = 0xFF;
        uint8_t orMask = 0;
    };

    void BuildKeyTable();
    void Append(int column, uint8_t andMask, uint8_t orMask, bool capsSensitive);
    void ApplyStep(const KeyStep& step, bool capsLockLed);
    // Whether the front step, applied, has done its wait; false with
    // `expired` set when it has waited past its bound.
    bool StepDone(const KeyStep& step, uint32_t time, bool& expired) const;
    void RunSteps(uint32_t time, bool capsLockLed);
    bool HostChangeSeen(int key, uint32_t time) const;
    void PlayHostKeys(uint32_t time);
    void ScanHost();
    void Hotkeys(Machine& machine, uint8_t old, uint8_t now);
    // Whether host key k, going down with the modifiers now held, presses a
    // key of the Electron's keyboard (BREAK included; not a hotkey, not a
    // modifier alone).
    bool PressesElectronKey(int k) const;
    // Column 14 as the host keys alone would make it.
    uint8_t HostHotkeys();
    void EndSequence();  // drops the steps; the host keyboard takes over

    uint8_t keyMatrix[16] = {};
    // hostDown changed, or injected steps wrote keyMatrix, since ScanHost
    // last built the matrix from hostDown: only then is it built again.
    bool matrixStale = true;
    // While steps remain: the hotkeys of the host keys (rebuilt when
    // hostDown changed), and whether a host press ended the sequence.
    uint8_t sequenceHotkeys = 0;
    uint8_t hostHotkeys = 0;
    bool hostHotkeysStale = true;
    bool userTookOver = false;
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

    uint32_t scansAtChange[KEY_SYMBOLS] = {};
    uint32_t scanIdAtChange[KEY_SYMBOLS] = {};

    std::deque<KeyStep> steps;
    bool frontApplied = false;  // the front step has applied and waits
    uint32_t appliedAt = 0;     // when (Scan's time)
    uint32_t scansAtApply = 0;  // its column's scans then
    uint32_t scanIdAtApply = 0;  // and all scans

    // Scans, from NoteRead's read times.
    uint32_t columnScans[14] = {};
    uint32_t columnScanId[14] = {};  // the scan that last counted each column
    uint32_t scanId = 0;
    bool anyRead = false;
    uint32_t scanStart = 0;
    uint32_t lastRead = 0;
    // The start-up: steady reads since `steadySince`.
    bool settled = false;
    bool steadyRun = false;
    uint32_t steadySince = 0;
};
