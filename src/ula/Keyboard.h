#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/Messages.h"
#include "ula/ElectronKey.h"

class Machine;
class Component;

// The keyboard matrix, BREAK, the host's keys as the front end reports
// them, and the key-injection queue.
//
// keyMatrix has one byte per column, rows in bits 0-3 (set = key down).
// Columns 0-13 are what the emulated machine reads; column 15 bit 0 is
// BREAK, which drives the processor's reset line.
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
// The user's keys come as changes of Electron keys (SetKey) and of keys that
// type a character the Electron has no key of its own for (SetCharacterKey),
// from the front end's keymap on the main thread, so that a tap shorter than
// the time between two scans still reaches the machine. Scan (run-loop
// thread) plays them back in order, each key's change held until it is seen
// as above, or for HOST_KEY_LIMIT_CYCLES when the machine does not read its
// column (MIN_KEY_CYCLES for BREAK, which it never reads).
//
// The start-up: after a reset (the reset message, or BREAK held) the
// operating system first builds its tables and prints its banner, and only
// then scans the keyboard steadily from its interrupts. The start-up counts
// as ended once keyboard reads have come without a pause longer than
// SETTLE_GAP for SETTLE_CYCLES; WaitForStartUp queues a step that waits for
// that, for at most START_UP_LIMIT_CYCLES.
class Keyboard {
public:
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
    // Steps on BREAK, which the machine never reads, are held this long
    // unless SetStepDelay says otherwise.
    static constexpr uint32_t UNREAD_STEP_CYCLES = FRAME_CYCLES;
    // The user's keys: the longest a change waits for the machine to read
    // it, and the hold of BREAK.
    static constexpr uint32_t HOST_KEY_LIMIT_CYCLES = 25 * FRAME_CYCLES;
    static constexpr uint32_t MIN_KEY_CYCLES = 2 * FRAME_CYCLES;
    // Key changes waiting to be played; further ones are dropped (the front
    // end mends what it finds wrong from the host's key state).
    static constexpr size_t MAX_PENDING_KEYS = 1024;

    // How the front end learnt of a change: from a key event, or from the
    // host's key state alone (a key held when the window got the focus, a
    // release no event told). Only an event ends a typed sequence.
    enum class KeySource : uint8_t { Event, State };

    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Once per Ula::Run, after the Ula's time advanced; `ula` is the sender
    // of the reset-line broadcast.
    void Scan(Machine& machine, Component* ula, uint32_t time, bool capsLockLed);
    // Whether a scan now would change nothing but tell that BREAK is up: no
    // typed step to play, no key of the user's waiting, down or held, and
    // nothing in the matrix. Scans are then the same whenever they come.
    bool Quiet();
    // A read of 0x8000-0xBFFF while the keyboard is paged in: the rows of
    // every column 0-13 whose address bit is 0.
    uint8_t ReadMatrix(uint32_t address) const;
    // Every such read, with its cycle time (core thread, while the run loop
    // waits): the scans and the start-up are counted from these.
    void NoteRead(uint32_t address, uint32_t time);
    // The machine was reset: its start-up begins again.
    void NoteReset();
    void Restart();  // Ula::Attach: time starts again from 0

    // The injection queue. While steps remain the user's keys play no part
    // in the matrix; a key event that presses a key of the Electron's
    // keyboard other than SHIFT, CTRL and CAPS LK/FUNC ends the sequence:
    // its steps are dropped, its keys released, and the user's keys take
    // over. (A change from the host's key state alone does not.)
    void BeginKeySequence(uint32_t time);
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    // The last appended step is held for `cycles` of emulated time after it
    // applies, instead of until the machine has seen it.
    void SetStepDelay(uint32_t cycles);
    // A step that changes nothing and waits for the end of the start-up
    // that follows the last reset (at once if it has ended already).
    void WaitForStartUp();
    // Queues the keys that type `text` (UTF-8; "\r\n" is one RETURN, £ the
    // Electron's £). Returns the characters skipped because the Electron has
    // no keys for them.
    size_t TypeText(const char* text);
    // Whether TypeText has keys for character c.
    static bool CanType(char c);

    // The user's keys; any thread (the front end calls them from the main
    // thread while the run loop scans). A key down while it is down already
    // changes nothing.
    void SetKey(ElectronKey key, bool down, KeySource source = KeySource::Event);
    // A host key the Electron lacks that types `character` while held: the
    // Electron key TypeText uses for it, with the SHIFT and CTRL it needs in
    // place of the modifier keys held (a letter as it is typed: with the
    // Electron's CAPS LK on, a small letter takes SHIFT). Characters
    // TypeText does not know change nothing.
    void SetCharacterKey(char character, bool down, KeySource source = KeySource::Event);
    size_t PendingHostKeys();
    // A key of the user's other than SHIFT, CTRL and CAPS LK/FUNC is down in
    // the matrix, or waits to be (any thread). The run loop keeps to real
    // speed meanwhile, even in turbo, so that a key held gives what the same
    // hold gives on the machine, auto-repeat included.
    bool HostKeyHeld() const { return hostKeyHeld.load(std::memory_order_relaxed); }

    // Rewinding. While gated, the user's key changes wait here instead of
    // reaching the machine: TakeHostKeys (run-loop thread) hands them to
    // whoever records them, who passes each on with DeliverHostKey, at a
    // frame end, so a re-run can deliver them at the same point.
    struct HostKey {
        uint8_t input;
        bool down;
        KeySource source;
        bool operator==(const HostKey&) const = default;
    };
    void GateHostKeys(bool on);
    void TakeHostKeys(std::vector<HostKey>& into);
    void DeliverHostKey(const HostKey& key);
    // Everything of the keyboard a snapshot does not hold (the user's keys
    // as played, the changes waiting, the scan counts, the typed steps),
    // with its times kept relative to `now`, the machine's cycle count, so
    // that it comes back at another point of the count.
    struct State;
    std::shared_ptr<const State> SaveState(uint32_t now);
    void LoadState(const State& state, uint32_t now);
    static size_t StateSize();

    uint8_t Column(int column) const { return keyMatrix[column & 15]; }
    size_t PendingSteps() const { return steps.size(); }
    // The scans that have read `column` (0-13) so far, and whether the
    // start-up after the last reset has ended.
    uint32_t ColumnScans(int column) const { return columnScans[column < 0 || column > 13 ? 0 : column]; }
    bool StartUpEnded() const { return settled; }

private:
    // The user's inputs: the Electron's keys by their ElectronKey value, then
    // the character keys by character code.
    static constexpr int INPUTS = ELECTRON_KEY_CODES + 128;
    struct Input {
        uint8_t column = 0;
        uint8_t rows = 0;          // 0: no key
        uint8_t modifiers = 0;     // a character key's SHIFT and CTRL (column 13)
        bool character = false;    // its modifiers replace the held ones
        bool letter = false;       // its SHIFT inverts with CAPS LK on
        bool modifierKey = false;  // SHIFT, CTRL or CAPS LK/FUNC
    };
    enum Wait : uint8_t {
        WAIT_SEEN,      // until seen by the scans of its column (a time for 15)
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

    void BuildInputs();
    void QueueInput(int input, bool down, KeySource source);
    void Append(int column, uint8_t andMask, uint8_t orMask, bool capsSensitive);
    void ApplyStep(const KeyStep& step, bool capsLockLed);
    // Whether the front step, applied, has done its wait; false with
    // `expired` set when it has waited past its bound.
    bool StepDone(const KeyStep& step, uint32_t time, bool& expired) const;
    void RunSteps(uint32_t time, bool capsLockLed);
    // The column whose reads see input i: -1 for BREAK, which the machine
    // never reads, -2 for no key.
    int InputColumn(int i) const;
    bool HostChangeSeen(int input, uint32_t time) const;
    void PlayHostKeys(uint32_t time);
    void ScanHost(bool capsLockLed);
    void NoteHostKeyHeld();
    void EndSequence();  // drops the steps; the user's keys take over

    uint8_t keyMatrix[16] = {};
    // hostDown changed, or injected steps wrote keyMatrix, since ScanHost
    // last built the matrix from hostDown: only then is it built again.
    bool matrixStale = true;
    bool capsLedBuilt = false;  // the CAPS LK light the matrix was built for
    std::atomic<bool> hostKeyHeld{false};
    // A key event pressed an Electron key while steps remained.
    bool userTookOver = false;
    Input inputs[INPUTS];

    // The user's keys as played back so far, and when each last changed.
    uint8_t hostDown[INPUTS] = {};
    uint32_t lastChange[INPUTS] = {};
    bool changedOnce[INPUTS] = {};
    std::mutex pendingMutex;  // the main thread appends, Scan takes
    std::vector<HostKey> pending;
    bool gated = false;
    std::vector<HostKey> arrived;  // while gated (under pendingMutex)

    uint32_t scansAtChange[INPUTS] = {};
    uint32_t scanIdAtChange[INPUTS] = {};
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
