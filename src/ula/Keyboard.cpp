/*
 * Keeps the matrix of pressed keys that the emulated machine reads, and fills it from two sources:
 * queued steps that type text, and key changes reported by the host. Host changes enter a queue
 * under pendingMutex from another thread; Scan, on the run loop, first plays them into hostDown,
 * then either runs the typed steps or rebuilds the matrix from hostDown. NoteRead counts the
 * machine's reads, and those counts decide when a change has been seen and the next may follow.
 * Times are unsigned 32-bit cycle counts compared by subtraction, so an interval comes out right
 * when the count wraps.
 */
#include "ula/Keyboard.h"

#include <cstring>

#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Messages.h"

namespace {

// Column 13 rows: the Electron's own modifier keys.
constexpr uint8_t ROW_ESCAPE = 0x01;
// The bits agree with ElectronKeyRows: Ctrl is 54, so its column is 54 >> 2 = 13 and its row bit 1
// << (54 & 3) = 0x04; Shift, 55, gives 0x08 in the same column.
constexpr uint8_t ROW_CTRL = 0x04;
constexpr uint8_t ROW_SHIFT = 0x08;

// What TypeText does with SHIFT before a character's key.
enum ShiftStep : uint8_t {
    // Used for keys whose character does not depend on SHIFT here, such as RETURN and space, and
    // for the symbols reached with CTRL.
    SHIFT_NONE,     // leave SHIFT as it is
    SHIFT_PRESS,    // press SHIFT
    SHIFT_RELEASE,  // release SHIFT
    // The two caps-sensitive steps are settled when ApplyStep runs, not when the text is queued,
    // because the CAPS LK light may change in between.
    SHIFT_UPPER,    // caps-sensitive press: a capital letter
    SHIFT_LOWER,    // caps-sensitive release: a small letter
};

// One way to type a character: what to do with the modifiers, then the key itself as a matrix
// column and a row mask.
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
    // Letters share one key for both cases, so only the SHIFT step differs. For 'S' the index is
    // 18, which gives column 11, row bit 0x04, the same place as ElectronKey::S (46).
    if (c >= 'A' && c <= 'Z') {
        key = {c, SHIFT_UPPER, false, LETTER_KEYS[c - 'A'][0], LETTER_KEYS[c - 'A'][1]};
        return true;
    }
    if (c >= 'a' && c <= 'z') {
        key = {c, SHIFT_LOWER, false, LETTER_KEYS[c - 'a'][0], LETTER_KEYS[c - 'a'][1]};
        return true;
    }
    // A linear search; the first match wins. Bytes from 0x80 up match no entry, so a multi-byte
    // UTF-8 character has to be dealt with by the caller.
    for (const TypedKey& k : TYPED_KEYS) {
        if (k.character == c) {
            key = k;
            return true;
        }
    }
    return false;
}

}  // namespace

Keyboard::Keyboard() { BuildInputs(); }

Keyboard::~Keyboard() = default;

// Fills the table once, in the constructor. Places skipped here keep rows == 0, which the other
// methods take to mean that the input does not exist.
void Keyboard::BuildInputs()
{
    for (int k = 0; k < ELECTRON_KEY_CODES; ++k) {
        const auto key = static_cast<ElectronKey>(k);
        const int column = ElectronKeyColumn(key);
        // Two places of the matrix hold no key, and of columns 14 and 15
        // only BREAK is one.
        if (k == 2 || k == 11 || (column >= 14 && key != ElectronKey::Break))
            continue;
        Input& in = inputs[k];
        in.column = static_cast<uint8_t>(column);
        in.rows = ElectronKeyRows(key);
        in.modifierKey = key == ElectronKey::Shift || key == ElectronKey::Ctrl || key == ElectronKey::CapsLock;
    }
    // Character inputs follow the key inputs: 'A' (65) lands at 64 + 65 = 129. The index stays
    // below 192, so it fits the uint8_t in HostKey.
    for (int c = 0; c < 128; ++c) {
        TypedKey typed;
        if (!LookUpCharacter(static_cast<char>(c), typed))
            continue;
        Input& in = inputs[ELECTRON_KEY_CODES + c];
        in.column = typed.column;
        in.rows = typed.bit;
        in.character = true;
        in.letter = typed.shift == SHIFT_UPPER || typed.shift == SHIFT_LOWER;
        // The modifiers are those needed with CAPS LK off: 0x08 for 'A', 0 for 'a'. ScanHost flips
        // SHIFT for letters when the light is on.
        in.modifiers = static_cast<uint8_t>((typed.shift == SHIFT_PRESS || typed.shift == SHIFT_UPPER ? ROW_SHIFT : 0) |
                                            (typed.ctrl ? ROW_CTRL : 0));
    }
}

void Keyboard::QueueInput(int input, bool down, KeySource source)
{
    // The bounds test must come first, since it guards the table lookup beside it.
    if (input < 0 || input >= INPUTS || inputs[input].rows == 0)
        return;
    std::lock_guard<std::mutex> guard(pendingMutex);
    std::vector<HostKey>& queue = gated ? arrived : pending;
    if (queue.size() < MAX_PENDING_KEYS)
        queue.push_back({static_cast<uint8_t>(input), down, source});
    // Set as soon as the press is queued, so that HostKeyHeld is true before Scan plays it. A
    // release does not clear the flag here, because other keys may still be down; PlayHostKeys
    // works it out again.
    if (down && !inputs[input].modifierKey)
        hostKeyHeld.store(true, std::memory_order_relaxed);
}

void Keyboard::GateHostKeys(bool on)
{
    std::lock_guard<std::mutex> guard(pendingMutex);
    // The flag changes under the same lock QueueInput takes, so a change arriving meanwhile goes
    // wholly to one queue or the other and cannot overtake those being moved.
    gated = on;
    if (!on) {
        // What waited goes on to the machine, in order.
        for (const HostKey& key : arrived)
            if (pending.size() < MAX_PENDING_KEYS)
                pending.push_back(key);
        arrived.clear();
    }
}

void Keyboard::TakeHostKeys(std::vector<HostKey>& into)
{
    std::lock_guard<std::mutex> guard(pendingMutex);
    // Appends to what the caller's vector already holds, oldest first, then empties the waiting
    // list so that each change is handed over once.
    into.insert(into.end(), arrived.begin(), arrived.end());
    arrived.clear();
}

void Keyboard::DeliverHostKey(const HostKey& key)
{
    // The key may come from a recording instead of QueueInput, so its index is checked again
    // before the table is used.
    if (key.input >= INPUTS || inputs[key.input].rows == 0)
        return;
    std::lock_guard<std::mutex> guard(pendingMutex);
    // Goes straight to pending even while the gate is on; sent through QueueInput it would land in
    // arrived again and never reach the machine.
    if (pending.size() < MAX_PENDING_KEYS)
        pending.push_back(key);
    if (key.down && !inputs[key.input].modifierKey)
        hostKeyHeld.store(true, std::memory_order_relaxed);
}

bool Keyboard::CanType(char c)
{
    TypedKey key;
    return LookUpCharacter(c, key);
}

// The caller must already hold pendingMutex. The mutex is not recursive, so locking it here as
// well would be an error.
void Keyboard::NoteHostKeyHeld()
{
    // Under pendingMutex: a press still waiting counts as held.
    bool held = false;
    for (const std::vector<HostKey>* queue : {&pending, &arrived})
        for (const HostKey& e : *queue)
            held = held || (e.down && !inputs[e.input].modifierKey);
    for (int i = 0; i < INPUTS && !held; ++i)
        held = hostDown[i] && !inputs[i].modifierKey;
    hostKeyHeld.store(held, std::memory_order_relaxed);
}

// Times are stored as ages, not as cycle counts. A change made at 900 and saved at 1000 has age
// 100; loaded at 5000 it becomes 4900, so waits in progress go on with the same time left.
struct Keyboard::State {
    uint8_t keyMatrix[16];
    bool matrixStale;
    bool userTookOver;
    uint8_t hostDown[INPUTS];
    uint32_t sinceChange[INPUTS];  // now - lastChange
    bool changedOnce[INPUTS];
    std::vector<HostKey> pending;
    uint32_t scansAtChange[INPUTS];
    uint32_t scanIdAtChange[INPUTS];
    std::deque<KeyStep> steps;
    bool frontApplied;
    uint32_t sinceApplied;
    uint32_t scansAtApply;
    uint32_t scanIdAtApply;
    uint32_t columnScans[14];
    uint32_t columnScanId[14];
    uint32_t scanId;
    bool anyRead;
    uint32_t sinceScanStart;
    uint32_t sinceLastRead;
    bool settled;
    bool steadyRun;
    uint32_t sinceSteady;
};

// The size of the structure alone; the elements that pending and steps keep on the heap are not
// counted.
size_t Keyboard::StateSize() { return sizeof(State); }

std::shared_ptr<const Keyboard::State> Keyboard::SaveState(uint32_t now)
{
    auto s = std::make_shared<State>();
    std::memcpy(s->keyMatrix, keyMatrix, sizeof keyMatrix);
    s->matrixStale = matrixStale;
    s->userTookOver = userTookOver;
    std::memcpy(s->hostDown, hostDown, sizeof hostDown);
    for (int i = 0; i < INPUTS; ++i)
        s->sinceChange[i] = now - lastChange[i];
    std::memcpy(s->changedOnce, changedOnce, sizeof changedOnce);
    {
        // Only pending is shared with the thread that reports keys, so the lock covers just this
        // copy.
        std::lock_guard<std::mutex> guard(pendingMutex);
        s->pending = pending;
    }
    std::memcpy(s->scansAtChange, scansAtChange, sizeof scansAtChange);
    std::memcpy(s->scanIdAtChange, scanIdAtChange, sizeof scanIdAtChange);
    s->steps = steps;
    s->frontApplied = frontApplied;
    s->sinceApplied = now - appliedAt;
    s->scansAtApply = scansAtApply;
    s->scanIdAtApply = scanIdAtApply;
    std::memcpy(s->columnScans, columnScans, sizeof columnScans);
    std::memcpy(s->columnScanId, columnScanId, sizeof columnScanId);
    s->scanId = scanId;
    s->anyRead = anyRead;
    s->sinceScanStart = now - scanStart;
    s->sinceLastRead = now - lastRead;
    s->settled = settled;
    s->steadyRun = steadyRun;
    s->sinceSteady = now - steadySince;
    return s;
}

// The mirror of SaveState: a field added to one must be added to the other and to State. The gate
// and the arrived list are left as they are, so changes that came in while gated still wait for
// TakeHostKeys.
void Keyboard::LoadState(const State& s, uint32_t now)
{
    std::memcpy(keyMatrix, s.keyMatrix, sizeof keyMatrix);
    matrixStale = s.matrixStale;
    userTookOver = s.userTookOver;
    std::memcpy(hostDown, s.hostDown, sizeof hostDown);
    for (int i = 0; i < INPUTS; ++i)
        lastChange[i] = now - s.sinceChange[i];
    std::memcpy(changedOnce, s.changedOnce, sizeof changedOnce);
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        pending = s.pending;
    }
    std::memcpy(scansAtChange, s.scansAtChange, sizeof scansAtChange);
    std::memcpy(scanIdAtChange, s.scanIdAtChange, sizeof scanIdAtChange);
    steps = s.steps;
    frontApplied = s.frontApplied;
    appliedAt = now - s.sinceApplied;
    scansAtApply = s.scansAtApply;
    scanIdAtApply = s.scanIdAtApply;
    std::memcpy(columnScans, s.columnScans, sizeof columnScans);
    std::memcpy(columnScanId, s.columnScanId, sizeof columnScanId);
    scanId = s.scanId;
    anyRead = s.anyRead;
    scanStart = now - s.sinceScanStart;
    lastRead = now - s.sinceLastRead;
    settled = s.settled;
    steadyRun = s.steadyRun;
    steadySince = now - s.sinceSteady;
}

void Keyboard::SetKey(ElectronKey key, bool down, KeySource source)
{
    QueueInput(static_cast<int>(key), down, source);
}

void Keyboard::SetCharacterKey(char character, bool down, KeySource source)
{
    // Where char is signed, a byte such as 0xE9 would be negative; the unsigned form makes the
    // range test below reject it.
    const auto c = static_cast<unsigned char>(character);
    if (c < 128)
        QueueInput(ELECTRON_KEY_CODES + c, down, source);
}

size_t Keyboard::PendingHostKeys()
{
    // Counts changes on their way to the machine; those held back by the gate are not included.
    std::lock_guard<std::mutex> guard(pendingMutex);
    return pending.size();
}

int Keyboard::InputColumn(int i) const
{
    if (inputs[i].rows == 0)
        return -2;
    return inputs[i].column < 14 ? inputs[i].column : -1;
}

bool Keyboard::HostChangeSeen(int i, uint32_t time) const
{
    // A key that has not changed yet has nothing to wait for. Restart clears changedOnce to bring
    // every input back to this state.
    if (!changedOnce[i])
        return true;
    uint32_t held = time - lastChange[i];
    int column = InputColumn(i);
    if (column == -2)
        return true;
    if (column == -1)
        return held >= MIN_KEY_CYCLES;
    // Any one of the three is enough. If the column had 10 scans at the change, it is seen at 13;
    // if only other columns are scanned, 32 scans in all release it; with no scans, the time limit
    // does.
    return columnScans[column] - scansAtChange[i] >= SCANS_TO_SEE ||
           scanId - scanIdAtChange[i] >= IGNORED_SCANS || held >= HOST_KEY_LIMIT_CYCLES;
}

// A quick tap queues down and up together. The down is played now, while the up stops the loop
// until the down has been seen, and later changes wait behind it. Changes of different keys do not
// wait for each other, so two keys can go down in one call.
void Keyboard::PlayHostKeys(uint32_t time)
{
    std::lock_guard<std::mutex> guard(pendingMutex);
    size_t played = 0;
    for (; played < pending.size(); ++played) {
        const HostKey& e = pending[played];
        const int i = e.input;
        if (hostDown[i] == e.down)
            continue;  // a repeat, or what the matrix already holds
        // In order: a key whose last change the machine has not seen yet
        // holds back the rest.
        if (!HostChangeSeen(i, time))
            break;
        hostDown[i] = e.down;
        matrixStale = true;
        lastChange[i] = time;
        changedOnce[i] = true;
        int column = InputColumn(i);
        // The starting points for HostChangeSeen. BREAK has no scan count and is judged by time
        // alone, so 0 serves for it.
        scansAtChange[i] = column >= 0 ? columnScans[column] : 0;
        scanIdAtChange[i] = scanId;
        if (e.down && e.source == KeySource::Event && !steps.empty() && !inputs[i].modifierKey)
            userTookOver = true;
    }
    // Removes the played entries and the skipped repeats; the change that stopped the loop stays
    // at the front for the next Scan.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(played));
    // Presses only ever set the flag, so it needs working out again only while it is set. This is
    // where it goes back to false after the last release.
    if (hostKeyHeld.load(std::memory_order_relaxed))
        NoteHostKeyHeld();
}

void Keyboard::EndSequence()
{
    // Without frontApplied cleared, the first step of a later sequence would be taken as already
    // applied and its key change lost.
    steps.clear();
    frontApplied = false;
    matrixStale = true;  // the host keyboard takes over, the typed keys up
}

bool Keyboard::Quiet()
{
    if (!steps.empty() || userTookOver || hostKeyHeld.load(std::memory_order_relaxed))
        return false;
    for (uint8_t column : keyMatrix)
        if (column)
            return false;
    // Needed besides the hostKeyHeld test above, which ignores SHIFT, CTRL and CAPS LK/FUNC.
    for (uint8_t down : hostDown)
        if (down)
            return false;
    std::lock_guard<std::mutex> guard(pendingMutex);
    return pending.empty();
}

void Keyboard::Scan(Machine& machine, Component*, uint32_t time, bool capsLockLed)
{
    // Comes before the steps run, so that a key press ends the sequence before another typed step
    // reaches the matrix.
    PlayHostKeys(time);
    if (userTookOver) {
        // A key pressed on the Electron's keyboard ends the sequence.
        userTookOver = false;
        if (!steps.empty()) {
            logging::Write(logging::Category::Keyboard, logging::Level::Detail,
                           "keyboard: a key was pressed; %zu typed steps dropped", steps.size());
            EndSequence();
        }
    }
    if (!steps.empty())
        RunSteps(time, capsLockLed);
    else
        ScanHost(capsLockLed);
    // Read after the matrix is up to date, since BREAK may come from a typed step on column 15 as
    // well as from the user.
    bool breakDown = keyMatrix[15] & 0x01;
    if (breakDown)
        NoteReset();  // the start-up begins again once BREAK is up
    // Sent on every scan with the line's current level, not only when it changes.
    machine.Broadcast(Message::ResetLine(breakDown), time);
}

// Whether the wait is over is judged against the counts RunSteps took when the step was applied.
// The result is false both while waiting and when time has run out; expired tells the two apart.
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
    // Columns 14 and 15 are not read by the machine and have no entry in columnScans, so this test
    // also keeps the index below in range.
    if (step.column >= 14)
        return waited >= UNREAD_STEP_CYCLES;
    if (columnScans[step.column] - scansAtApply >= SCANS_TO_SEE || scanId - scanIdAtApply >= IGNORED_SCANS)
        return true;
    expired = waited >= READ_LIMIT_CYCLES;
    return false;
}

void Keyboard::RunSteps(uint32_t time, bool capsLockLed)
{
    // Several steps can pass in one call, for instance a start-up wait that is already over
    // followed by a key press. A step waiting to be seen stops the loop in the call that applies
    // it, as no scan has been counted since.
    while (!steps.empty()) {
        const KeyStep& step = steps.front();
        if (!frontApplied) {
            ApplyStep(step, capsLockLed);
            frontApplied = true;
            appliedAt = time;
            // Counts are taken at the moment of applying, so that only scans made afterwards count
            // towards seeing the change.
            scansAtApply = step.column < 14 ? columnScans[step.column] : 0;
            scanIdAtApply = scanId;
        }
        bool expired = false;
        if (!StepDone(step, time, expired)) {
            if (!expired)
                return;
            // The two time limits end differently: a start-up wait is given up and typing goes on
            // with the next step, while a column nobody reads means the rest would not arrive
            // either, so all steps are dropped.
            if (step.wait == WAIT_START_UP) {
                logging::Write(logging::Category::Keyboard, logging::Level::Detail,
                               "keyboard: the operating system's start-up did not end within %u s; typing on",
                               unsigned(START_UP_LIMIT_CYCLES / SECOND_CYCLES));
            } else {
                logging::Write(logging::Category::Keyboard, logging::Level::Detail,
                               "keyboard: nothing read keyboard column %d for %u s; %zu typed steps given up",
                               int(step.column), unsigned(READ_LIMIT_CYCLES / SECOND_CYCLES), steps.size());
                // Must follow the log call: clearing the queue destroys the step that the
                // reference points to.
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
    // With CAPS LK on the masks swap roles, which turns a press into a release. A capital has
    // andMask 0xFF and orMask 0x08: normally bit 0x08 is set, here it is cleared. A small letter
    // has 0xF7 and 0: normally the bit is cleared, here it is set.
    if (step.capsSensitive && capsLockLed)
        column = static_cast<uint8_t>((column & ~step.orMask) | ~step.andMask);
    else
        column = static_cast<uint8_t>((column & step.andMask) | step.orMask);
}

void Keyboard::ScanHost(bool capsLockLed)
{
    // The light matters as well as the keys, because it decides the SHIFT of a letter that is held
    // down.
    if (!matrixStale && capsLedBuilt == capsLockLed)
        return;
    matrixStale = false;
    capsLedBuilt = capsLockLed;
    std::memset(keyMatrix, 0, sizeof keyMatrix);
    bool character = false;
    uint8_t characterModifiers = 0;
    for (int i = 0; i < INPUTS; ++i) {
        if (!hostDown[i])
            continue;
        // Several inputs can share a column, and even a key, so their rows are merged with OR.
        keyMatrix[inputs[i].column] |= inputs[i].rows;
        if (inputs[i].character) {
            character = true;
            uint8_t modifiers = inputs[i].modifiers;
            // With the light on, 'a' goes from 0 to 0x08 and 'A' from 0x08 to 0, so the letter
            // comes out as typed on the host.
            if (inputs[i].letter && capsLockLed)
                modifiers ^= ROW_SHIFT;
            characterModifiers |= modifiers;
        }
    }
    // A character key brings its own SHIFT and CTRL, whatever the modifier
    // keys held say.
    if (character)
        keyMatrix[13] = static_cast<uint8_t>((keyMatrix[13] & ROW_ESCAPE) | characterModifiers);
}

// A column is selected by a 0 in its address bit, and selected columns are merged. 0x9FFF has only
// bit 13 clear of the fourteen and reads the modifier column; 0x8000 reads all columns at once;
// 0xBFFF selects none and gives 0.
uint8_t Keyboard::ReadMatrix(uint32_t address) const
{
    uint8_t value = 0;
    for (int c = 0; c < 14; ++c)
        if (!(address & (1u << c)))
            value |= keyMatrix[c];
    return value;
}

// Both gap tests need the time of the previous read, so lastRead may be updated only after them.
void Keyboard::NoteRead(uint32_t address, uint32_t time)
{
    // The start-up: steady reads for long enough.
    if (!steadyRun || time - lastRead > SETTLE_GAP) {
        steadyRun = true;
        steadySince = time;
    }
    // Stays set once reached, whatever pauses follow, until NoteReset clears it.
    if (time - steadySince >= SETTLE_CYCLES)
        settled = true;
    // The scan this read belongs to.
    if (!anyRead || time - lastRead > SCAN_GAP || time - scanStart > SCAN_LENGTH) {
        // Counts up before the columns are compared, so the first scan is number 1 and differs
        // from the zeros columnScanId starts with. Reads at 0, 1000, 2000, 3000 and 4000 form one
        // scan; one at 5000 is past SCAN_LENGTH and starts the next.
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

// Typed steps and scan counts are kept, so a queued WaitForStartUp outlasts the reset and waits
// for the new start-up. With steadyRun cleared, the next read starts a fresh run.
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
    // With these two flags clear, the next read sets scanStart and steadySince before they are
    // compared, so their old values do no harm. The scan counts may stay, as they are compared
    // only with earlier counts.
    anyRead = false;
    steadyRun = false;
}

void Keyboard::Append(int column, uint8_t andMask, uint8_t orMask, bool capsSensitive)
{
    KeyStep step;
    // The mask keeps the column within the 16 bytes of keyMatrix, which ApplyStep indexes without
    // a check.
    step.column = static_cast<uint8_t>(column & 15);
    step.andMask = andMask;
    step.orMask = orMask;
    step.capsSensitive = capsSensitive;
    steps.push_back(step);
}

// Steps change only the bits they name, so keys the user holds would mix with the typed ones if
// the matrix were not emptied first. Steps already queued stay. If none follow, the stale mark
// makes ScanHost bring the user's keys back.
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

// Acts on the last step alone, so call it straight after the PressKey or ReleaseKey it is meant
// for. With an empty queue it does nothing.
void Keyboard::SetStepDelay(uint32_t cycles)
{
    if (!steps.empty()) {
        steps.back().wait = WAIT_TIME;
        steps.back().delay = cycles;
    }
}

void Keyboard::WaitForStartUp()
{
    // These masks leave column 0 as it is; the step exists for its wait alone.
    Append(0, 0xFF, 0, false);
    steps.back().wait = WAIT_START_UP;
}

size_t Keyboard::TypeText(const char* text)
{
    size_t skipped = 0;
    if (!text)
        return skipped;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // Looking at p[1] stays within the string: at the last character it is the terminating
        // zero, which matches neither this nor the line-end test.
        if (c == POUND_UTF8[0] && p[1] == POUND_UTF8[1]) {
            c = '`';
            ++p;
        }
        if (c == '\r' && p[1] == '\n')
            ++p;  // one line end
        TypedKey key;
        if (!LookUpCharacter(c, key)) {
            // A character, not each byte of its UTF-8 form.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++skipped;
            continue;
        }
        // Modifiers are queued ahead of the key, so the machine has seen them by the time the key
        // goes down.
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
        // CTRL is let go at once, unlike SHIFT, because the other characters' steps do not touch
        // it and would be typed with CTRL held.
        if (key.ctrl)
            ReleaseKey(13, ROW_CTRL);
    }
    return skipped;
}
