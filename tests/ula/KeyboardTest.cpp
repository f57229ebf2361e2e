#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/Cpu.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "ula/Keyboard.h"
#include "ula/Ula.h"

namespace {

using Key = ElectronKey;

class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest() : machine(Settings()) { State().resetRequest = 0; }

    CpuState& State() { return machine.GetCpu().State(); }
    bool ResetLine() { return State().resetLine != 0; }

    // A frame passes, in which the operating system scans the keyboard
    // (one read of every column) before the Ula's scan.
    void Scan(bool capsLockLed = false)
    {
        time += FRAME_CYCLES;
        keyboard.NoteRead(0x8000, time - 100);
        keyboard.Scan(machine, &machine.GetUla(), time, capsLockLed);
    }
    // Scans until every key change so far has been played.
    void Settle()
    {
        for (int i = 0; i < 100 && (i == 0 || keyboard.PendingHostKeys()); ++i)
            Scan();
    }

    Machine machine;
    Keyboard keyboard;
    uint32_t time = 0;
};

TEST_F(KeyboardTest, ElectronKeysSitAtTheirMatrixPlaces)
{
    struct Case {
        Key key;
        int column;
        uint8_t rows;
    };
    const Case cases[] = {
        {Key::Right, 0, 0x01},   {Key::Copy, 0, 0x02},      {Key::Space, 0, 0x08},  {Key::Return, 1, 0x04},
        {Key::Delete, 1, 0x08},  {Key::Colon, 2, 0x04},     {Key::Digit0, 3, 0x01}, {Key::Period, 4, 0x08},
        {Key::M, 6, 0x08},       {Key::A, 12, 0x04},        {Key::Z, 12, 0x08},     {Key::Escape, 13, 0x01},
        {Key::CapsLock, 13, 0x02}, {Key::Ctrl, 13, 0x04},   {Key::Shift, 13, 0x08}, {Key::Break, 15, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        keyboard.SetKey(c.key, true);
        Settle();
        for (int column = 0; column < 16; ++column)
            EXPECT_EQ(keyboard.Column(column), column == c.column ? c.rows : 0) << "column " << column;
        keyboard.SetKey(c.key, false);
        Settle();
    }
}

TEST_F(KeyboardTest, BreakHoldsTheResetLineWhileDown)
{
    keyboard.SetKey(Key::Break, true);
    Settle();
    EXPECT_TRUE(ResetLine());
    Scan();
    EXPECT_TRUE(ResetLine());
    keyboard.SetKey(Key::Break, false);
    Settle();
    EXPECT_FALSE(ResetLine());
    EXPECT_EQ(State().resetRequest, 0);
}

TEST_F(KeyboardTest, ReadMatrixSelectsColumnsWithAddressBitsLow)
{
    for (Key k : {Key::A, Key::Right, Key::Shift})  // column 12 0x04, column 0 0x01, column 13 0x08
        keyboard.SetKey(k, true);
    Settle();
    EXPECT_EQ(keyboard.ReadMatrix(0xBFFF), 0);              // no column selected
    EXPECT_EQ(keyboard.ReadMatrix(0xBFFF & ~(1u << 12)), 0x04);
    EXPECT_EQ(keyboard.ReadMatrix(0xBFFF & ~1u), 0x01);
    EXPECT_EQ(keyboard.ReadMatrix(0xBFFF & ~(1u << 13)), 0x08);
    EXPECT_EQ(keyboard.ReadMatrix(0x8000), 0x0D);           // every column
    for (Key k : {Key::A, Key::Right, Key::Shift})
        keyboard.SetKey(k, false);
    keyboard.SetKey(Key::Break, true);
    Settle();
    EXPECT_EQ(keyboard.ReadMatrix(0x8000), 0);  // BREAK is not in the matrix
}

TEST_F(KeyboardTest, ACharacterKeyBringsItsOwnModifiers)
{
    // '=' is SHIFT with the - key, whatever modifier keys are held; ']' is
    // CTRL with COPY; characters without a key change nothing.
    keyboard.SetKey(Key::Ctrl, true);
    keyboard.SetKey(Key::CapsLock, true);
    keyboard.SetCharacterKey('=', true);
    keyboard.SetCharacterKey('\x01', true);
    Settle();
    EXPECT_EQ(keyboard.Column(2), 0x01);
    EXPECT_EQ(keyboard.Column(13), 0x08);
    keyboard.SetCharacterKey('=', false);
    keyboard.SetCharacterKey(']', true);
    Settle();
    EXPECT_EQ(keyboard.Column(2), 0);
    EXPECT_EQ(keyboard.Column(0), 0x02);
    EXPECT_EQ(keyboard.Column(13), 0x04);
    keyboard.SetCharacterKey(']', false);
    Settle();
    EXPECT_EQ(keyboard.Column(13), 0x06) << "the modifier keys held count again";
}

// The user's key changes from the main thread, played back with every change
// held until three of the operating system's scans have seen it.
class HostKeyEventTest : public KeyboardTest {
protected:
    void Tap(Key key)
    {
        keyboard.SetKey(key, true);
        keyboard.SetKey(key, false);
    }
    // Scans once a frame for `frames` frames and returns column `column`'s
    // rows at each scan.
    std::string Watch(int frames, int column, uint8_t bit)
    {
        std::string seen;
        for (int i = 0; i < frames; ++i) {
            Scan();
            seen += keyboard.Column(column) & bit ? 'X' : '.';
        }
        return seen;
    }
};

TEST_F(HostKeyEventTest, ATapBetweenTwoScansIsSeenByThreeScansThenReleased)
{
    Scan();
    Tap(Key::A);
    EXPECT_EQ(Watch(5, 12, 0x04), "XXX..");
    EXPECT_EQ(keyboard.PendingHostKeys(), 0u);
}

TEST_F(HostKeyEventTest, RepeatedTapsOfOneKeyEachGetADownAndAnUp)
{
    Scan();
    for (int i = 0; i < 3; ++i)
        Tap(Key::L);
    EXPECT_EQ(Watch(18, 4, 0x04), "XXX...XXX...XXX...");
}

TEST_F(HostKeyEventTest, ShiftedTapsKeepTheirModifiersInOrder)
{
    // SHIFT+H then I, as a fast typist or xdotool type sends them.
    Scan();
    keyboard.SetKey(Key::Shift, true);
    Tap(Key::H);
    keyboard.SetKey(Key::Shift, false);
    Tap(Key::I);
    std::string h, i, shift;
    for (int frame = 0; frame < 6; ++frame) {
        Scan();
        h += keyboard.Column(7) & 0x04 ? 'X' : '.';
        i += keyboard.Column(5) & 0x02 ? 'X' : '.';
        shift += keyboard.Column(13) & 0x08 ? 'X' : '.';
    }
    EXPECT_EQ(h, "XXX...");
    EXPECT_EQ(shift, "XXX...");
    EXPECT_EQ(i, "...XXX");
}

TEST_F(HostKeyEventTest, AKeyDownWhileDownChangesNothing)
{
    keyboard.SetKey(Key::X, true);
    EXPECT_EQ(Watch(6, 11, 0x08), "XXXXXX");
    keyboard.SetKey(Key::X, false);
    EXPECT_EQ(Watch(2, 11, 0x08), "..");
    // Pressed again: it waits until the release was seen three times.
    for (int n = 0; n < 3; ++n)
        keyboard.SetKey(Key::X, true);
    EXPECT_EQ(Watch(4, 11, 0x08), ".XXX");
    EXPECT_EQ(keyboard.PendingHostKeys(), 0u);
}

TEST_F(HostKeyEventTest, ATapWaitsForTheMachineToReadItsColumnForHalfASecondAtMost)
{
    // Nobody reads the keyboard (a program busy with interrupts off): the
    // tap stays down, then is let go at the bound; BREAK, which the machine
    // never reads, is held for two frames.
    uint32_t t = 0;
    auto scanWithoutReads = [&] {
        t += FRAME_CYCLES / 2;
        keyboard.Scan(machine, &machine.GetUla(), t, false);
    };
    scanWithoutReads();
    Tap(Key::A);
    int down = 0;
    for (int i = 0; i < 200 && keyboard.PendingHostKeys() + (keyboard.Column(12) ? 1 : 0); ++i) {
        scanWithoutReads();
        down += keyboard.Column(12) & 0x04 ? 1 : 0;
    }
    EXPECT_EQ(uint32_t(down) * FRAME_CYCLES / 2, Keyboard::HOST_KEY_LIMIT_CYCLES);

    Tap(Key::Break);
    down = 0;
    for (int i = 0; i < 20; ++i) {
        scanWithoutReads();
        down += ResetLine() ? 1 : 0;
    }
    EXPECT_EQ(uint32_t(down) * FRAME_CYCLES / 2, Keyboard::MIN_KEY_CYCLES);
}

// Key changes while a typed sequence plays.
TEST_F(HostKeyEventTest, TheModifierKeysAloneDoNotEndASequence)
{
    keyboard.BeginKeySequence(0);
    keyboard.TypeText("*TAPE\r*RUN\r");
    Scan();
    size_t pending = keyboard.PendingSteps();
    ASSERT_GT(pending, 20u);
    for (Key key : {Key::Shift, Key::Ctrl, Key::CapsLock}) {
        keyboard.SetKey(key, true);
        Scan();
        Scan();
        keyboard.SetKey(key, false);
        Scan();
        Scan();
    }
    EXPECT_GT(keyboard.PendingSteps(), 0u);
    EXPECT_LT(keyboard.PendingSteps(), pending);
    // A change the host's key state alone told ends nothing either.
    keyboard.SetKey(Key::A, true, Keyboard::KeySource::State);
    Scan();
    EXPECT_GT(keyboard.PendingSteps(), 0u);
    EXPECT_EQ(keyboard.Column(12), 0) << "the typed keys have the matrix";
}

TEST_F(HostKeyEventTest, AnElectronKeyPressedEndsTheSequenceAndTheUserTakesOver)
{
    struct Case {
        const char* name;
        std::vector<Key> keys;  // pressed in order, held
        int column;
        uint8_t rows;
    };
    const Case cases[] = {
        {"a letter", {Key::A}, 12, 0x04},
        {"Return", {Key::Return}, 1, 0x04},
        {"Escape", {Key::Escape}, 13, 0x01},
        {"SHIFT+2", {Key::Shift, Key::Digit2}, 11, 0x01},
        {"BREAK", {Key::Break}, 15, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyboard.BeginKeySequence(time);
        keyboard.TypeText("*TAPE\r");  // SHIFT and * go down first
        for (int frame = 0; frame < 4; ++frame)
            Scan();
        ASSERT_GT(keyboard.PendingSteps(), 0u);
        ASSERT_NE(keyboard.Column(13) & 0x08, 0);
        for (Key key : c.keys)
            keyboard.SetKey(key, true);
        Scan();
        EXPECT_EQ(keyboard.PendingSteps(), 0u);
        for (int column = 0; column < 16; ++column) {
            uint8_t expected = column == c.column ? c.rows : 0;
            if (column == 13 && c.keys.front() == Key::Shift)
                expected |= 0x08;  // SHIFT
            EXPECT_EQ(keyboard.Column(column), expected) << "column " << column;
        }
        for (Key key : c.keys)
            keyboard.SetKey(key, false);
        for (int frame = 0; frame < 8; ++frame)
            Scan();
        for (int column = 0; column < 16; ++column)
            EXPECT_EQ(keyboard.Column(column), 0) << "column " << column;
    }
}

// Key-injection tests scan at chosen times; the operating system's reads are
// NoteRead calls.
class InjectionTest : public KeyboardTest {
protected:
    void ScanAt(uint32_t t, bool capsLockLed = false)
    {
        keyboard.Scan(machine, &machine.GetUla(), t, capsLockLed);
    }
    // The OS scans every column (as its interrupt does twice a frame), then
    // the Ula scans.
    void HalfFrame(bool capsLockLed = false)
    {
        time += FRAME_CYCLES / 2;
        keyboard.NoteRead(0x8000, time - 100);
        ScanAt(time, capsLockLed);
    }

    // Half frame by half frame until every step has applied; returns, for
    // every non-modifier key that went down, the column, the row bit and
    // column 13 at that moment.
    struct Press {
        int column;
        uint8_t bit;
        uint8_t column13;
        bool operator==(const Press&) const = default;
    };
    std::vector<Press> TypeAll(bool capsLockLed)
    {
        std::vector<Press> presses;
        uint8_t before[13] = {};
        for (int guard = 0; keyboard.PendingSteps() && guard < 10000; ++guard) {
            HalfFrame(capsLockLed);
            for (int c = 0; c < 13; ++c) {
                uint8_t now = keyboard.Column(c);
                uint8_t down = now & ~before[c];
                for (uint8_t bit = 1; bit < 16; bit <<= 1)
                    if (down & bit)
                        presses.push_back({c, bit, keyboard.Column(13)});
                before[c] = now;
            }
        }
        return presses;
    }
};

TEST_F(InjectionTest, TapeCommandIs31StepsEachHeldForThreeScans)
{
    keyboard.TypeText("*TAPE\r*RUN\r");
    EXPECT_EQ(keyboard.PendingSteps(), 31u);
    // The first step applies at the first scan, each later one when three
    // of the OS's scans have seen the one before: 93 scans, half a frame
    // apart, 46.5 frames where the fixed two frames a step took 62.
    ScanAt(time);
    int scans = 0;
    while (keyboard.PendingSteps() && scans < 1000) {
        HalfFrame();
        ++scans;
    }
    EXPECT_EQ(scans, 93);  // the last step applies at the 90th, seen by the 93rd

    keyboard.TypeText("*TAPE\r*RUN\r");
    const std::vector<Press> expected = {
        {2, 0x04, 0x08},  {8, 0x02, 0x08}, {12, 0x04, 0x08}, {3, 0x02, 0x08},
        {10, 0x02, 0x08}, {1, 0x04, 0x08}, {2, 0x04, 0x08},  {9, 0x02, 0x08},
        {6, 0x02, 0x08},  {7, 0x08, 0x08}, {1, 0x04, 0x08},
    };
    EXPECT_EQ(TypeAll(false), expected);
}

TEST_F(InjectionTest, ATypedKeyWaitsUntilThreeScansHaveReadItsColumn)
{
    keyboard.PressKey(12, 0x04);  // A
    keyboard.ReleaseKey(12, 0x04);
    ScanAt(1000);
    ASSERT_EQ(keyboard.Column(12), 0x04);
    struct Read {
        uint32_t address;
        uint32_t time;
        bool seenAfter;  // the press is seen (A up) at the Ula's scan after
    };
    const uint32_t COLUMN_12 = 0xBFFF & ~(1u << 12);
    const uint32_t COLUMN_13 = 0xBFFF & ~(1u << 13);
    const Read reads[] = {
        {COLUMN_13, 10000, false},        // another column
        {0xBFFF, 30000, false},           // no column at all
        {COLUMN_12, 50000, false},        // the first scan of column 12
        {COLUMN_12, 50400, false},        // the same burst again
        {0x8000, 51000, false},           // and once more with every column
        {COLUMN_13, 100000, false},
        {0xA000, 140000, false},          // a second scan: columns 0-12 at once
        {COLUMN_12, 180000, true},        // the third
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "read of " << std::hex << r.address << " at " << std::dec << r.time);
        keyboard.NoteRead(r.address, r.time);
        ScanAt(r.time + 10);
        EXPECT_EQ(keyboard.Column(12) == 0, r.seenAfter);
    }
    // The release waits for three scans in its turn before the queue ends.
    for (uint32_t t : {200000u, 300000u, 400000u}) {
        EXPECT_EQ(keyboard.PendingSteps(), 1u);
        keyboard.NoteRead(COLUMN_12, t);
        ScanAt(t + 10);
    }
    EXPECT_EQ(keyboard.PendingSteps(), 0u);
}

TEST_F(InjectionTest, AScanIsABurstOfReadsOfBoundedLength)
{
    // Reads of every column at these gaps from the one before: how many
    // scans they make.
    struct Case {
        const char* name;
        uint32_t gap;
        int reads;
        uint32_t scans;
    };
    const Case cases[] = {
        {"an interrupt's scan, reads 14 cycles apart", 14, 20, 1},
        {"modifier checks 330 cycles apart", 330, 2, 1},
        {"a gap longer than SCAN_GAP", Keyboard::SCAN_GAP + 1, 3, 3},
        {"a tight loop that never stops reading", 300, 100, 300 * 99 / (Keyboard::SCAN_LENGTH + 1) + 1},
        {"the two interrupts of a frame", FRAME_CYCLES / 2, 4, 4},
    };
    uint32_t t = 5000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t += 10 * FRAME_CYCLES;
        uint32_t before = keyboard.ColumnScans(5);
        for (int i = 0; i < c.reads; ++i, t += c.gap)
            keyboard.NoteRead(0x8000, t);
        EXPECT_EQ(keyboard.ColumnScans(5) - before, c.scans);
    }
}

TEST_F(InjectionTest, ASequenceNobodyReadsGivesUpAtItsBound)
{
    keyboard.SetKey(Key::M, true, Keyboard::KeySource::State);  // the user holds M
    keyboard.PressKey(12, 0x04);  // A
    keyboard.ReleaseKey(12, 0x04);
    keyboard.PressKey(8, 0x08);  // B
    ScanAt(0);
    keyboard.NoteRead(0x8000, 1000);
    ScanAt(2000);
    EXPECT_EQ(keyboard.Column(12), 0x04) << "A down, seen once";
    ScanAt(Keyboard::READ_LIMIT_CYCLES - 1);
    EXPECT_GT(keyboard.PendingSteps(), 0u) << "still waiting";
    EXPECT_EQ(keyboard.Column(12), 0x04);
    ScanAt(Keyboard::READ_LIMIT_CYCLES + 1);
    EXPECT_EQ(keyboard.PendingSteps(), 0u) << "given up";
    ScanAt(Keyboard::READ_LIMIT_CYCLES + 2);
    EXPECT_EQ(keyboard.Column(12), 0) << "the typed keys are up";
    EXPECT_EQ(keyboard.Column(6), 0x08) << "the user's keys have the matrix again";
}

TEST_F(InjectionTest, TheStartUpEndsWhenTheKeyboardIsReadSteadily)
{
    // OS 1.00's start-up reads the keyboard at its reset, twice in its ROM
    // scan and while it prints its banner, then from its interrupts twice a
    // frame: only those make the steady run.
    keyboard.NoteReset();
    keyboard.WaitForStartUp();
    keyboard.PressKey(0, 0x08);  // space
    auto frame = [](double f) { return uint32_t(f * FRAME_CYCLES); };
    for (double f : {11.1, 29.4, 29.45, 32.05, 47.6, 47.65, 48.1, 48.4})
        keyboard.NoteRead(0x9FFF, frame(f));
    ScanAt(frame(48.5));
    EXPECT_FALSE(keyboard.StartUpEnded());
    EXPECT_EQ(keyboard.Column(0), 0);
    double f = 48.6;
    for (; f < 50.5; f += 0.5) {
        keyboard.NoteRead(0xA000, frame(f));
        ScanAt(frame(f) + 10);
        EXPECT_EQ(keyboard.StartUpEnded(), f >= 47.6 + 2) << f;
    }
    EXPECT_EQ(keyboard.Column(0), 0x08) << "the key after the start-up";

    // Once ended it stays so until the next reset; BREAK held is one.
    keyboard.WaitForStartUp();
    keyboard.ReleaseKey(0, 0x08);
    for (int i = 0; i < 6; ++i, f += 0.5) {
        keyboard.NoteRead(0xA000, frame(f));
        ScanAt(frame(f) + 10);
    }
    EXPECT_EQ(keyboard.PendingSteps(), 0u);
    keyboard.PressKey(15, 0x01);
    keyboard.ReleaseKey(15, 0x01);
    keyboard.WaitForStartUp();
    keyboard.PressKey(0, 0x08);
    ScanAt(frame(f));
    EXPECT_TRUE(ResetLine());
    EXPECT_FALSE(keyboard.StartUpEnded());
    // Nothing reads the keyboard after it: the start-up wait ends at its bound.
    ScanAt(frame(f + 1.5));
    EXPECT_FALSE(ResetLine());
    ScanAt(frame(f + 3));  // BREAK's release held its frame: the wait begins
    ScanAt(frame(f + 3) + Keyboard::START_UP_LIMIT_CYCLES - 10);
    EXPECT_EQ(keyboard.Column(0), 0);
    ScanAt(frame(f + 3) + Keyboard::START_UP_LIMIT_CYCLES + 10);
    EXPECT_EQ(keyboard.Column(0), 0x08);
}

TEST_F(InjectionTest, CapitalsFollowTheCapsLockLed)
{
    // CAPS LOCK on: the caps-sensitive shift step releases SHIFT.
    keyboard.PressKey(13, 0x08);
    keyboard.TypeText("A");
    EXPECT_EQ(TypeAll(true), (std::vector<Press>{{12, 0x04, 0x00}}));
    // CAPS LOCK off: SHIFT goes down first and stays down after the key.
    keyboard.TypeText("A");
    EXPECT_EQ(TypeAll(false), (std::vector<Press>{{12, 0x04, 0x08}}));
    EXPECT_EQ(keyboard.Column(13), 0x08);
    EXPECT_EQ(keyboard.Column(12), 0);
}

TEST_F(InjectionTest, EveryPrintableCharacterComesOutRightEitherWay)
{
    struct Case {
        const char* text;
        bool capsLockLed;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        // Small letters: SHIFT up with CAPS LOCK off, down with it on.
        {"az", false, {{12, 0x04, 0x00}, {12, 0x08, 0x00}}},
        {"az", true, {{12, 0x04, 0x08}, {12, 0x08, 0x08}}},
        {"Hi", false, {{7, 0x04, 0x08}, {5, 0x02, 0x00}}},
        {"Hi", true, {{7, 0x04, 0x00}, {5, 0x02, 0x08}}},
        // Digits need SHIFT up whatever came before; symbols above them need it down.
        {"\"1!0@", true, {{11, 0x01, 0x08}, {12, 0x01, 0x00}, {12, 0x01, 0x08},
                          {3, 0x01, 0x00}, {3, 0x01, 0x08}}},
        {"-=;+:*/?.>,<", false,
         {{2, 0x01, 0x00}, {2, 0x01, 0x08}, {3, 0x04, 0x00}, {3, 0x04, 0x08},
          {2, 0x04, 0x00}, {2, 0x04, 0x08}, {3, 0x08, 0x00}, {3, 0x08, 0x08},
          {4, 0x08, 0x00}, {4, 0x08, 0x08}, {5, 0x08, 0x00}, {5, 0x08, 0x08}}},
        {"#$%&'()", false,
         {{10, 0x01, 0x08}, {9, 0x01, 0x08}, {8, 0x01, 0x08}, {7, 0x01, 0x08},
          {6, 0x01, 0x08}, {5, 0x01, 0x08}, {4, 0x01, 0x08}}},
        // The symbols on the cursor keys and COPY: the first with SHIFT, the
        // second with CTRL, SHIFT as the one before left it.
        {"^~|\\_}`{[]", false,
         {{1, 0x01, 0x08}, {1, 0x01, 0x0C}, {0, 0x01, 0x08}, {0, 0x01, 0x0C},
          {1, 0x02, 0x08}, {1, 0x02, 0x0C}, {2, 0x02, 0x08}, {2, 0x02, 0x0C},
          {0, 0x02, 0x08}, {0, 0x02, 0x0C}}},
        {"a\nb \x01\x7F", false, {{12, 0x04, 0x00}, {1, 0x04, 0x00}, {8, 0x08, 0x00}, {0, 0x08, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        keyboard.TypeText(c.text);
        EXPECT_EQ(TypeAll(c.capsLockLed), c.presses);
        EXPECT_EQ(keyboard.Column(13) & 0x04, 0);  // CTRL never left down
        keyboard.ReleaseKey(13, 0x08);
        TypeAll(false);
    }
}

// Every printable character against the key the Electron's legends put it
// on, written out here from the keyboard itself: the letters, SHIFT for the
// upper legend of a digit or punctuation key, and on the cursor keys and
// COPY SHIFT for the first symbol and CTRL for the second. ` is the
// Electron's £ (SHIFT with Up), and so is a UTF-8 £.
TEST_F(InjectionTest, EveryPrintableCharacterTypesTheKeyOfItsLegend)
{
    struct Key {
        int column;
        uint8_t bit;
        char plain, shifted, ctrl;  // 0: none
    };
    static const Key KEYS[] = {
        {0, 0x01, 0, '|', '\\'}, {0, 0x02, 0, '[', ']'},  {0, 0x08, ' ', 0, 0},     // Right, COPY, space
        {1, 0x01, 0, '^', '~'},   {1, 0x02, 0, '_', '}'},  {2, 0x02, 0, '`', '{'},   // Left, Down, Up
        {2, 0x01, '-', '=', 0},   {2, 0x04, ':', '*', 0},  {3, 0x01, '0', '@', 0},
        {3, 0x04, ';', '+', 0},   {3, 0x08, '/', '?', 0},  {4, 0x01, '9', ')', 0},
        {4, 0x08, '.', '>', 0},   {5, 0x01, '8', '(', 0},  {5, 0x08, ',', '<', 0},
        {6, 0x01, '7', '\'', 0},  {7, 0x01, '6', '&', 0},  {8, 0x01, '5', '%', 0},
        {9, 0x01, '4', '$', 0},   {10, 0x01, '3', '#', 0}, {11, 0x01, '2', '"', 0},
        {12, 0x01, '1', '!', 0},
    };
    // Letters of columns 3-12 in rows 0x02, 0x04 and 0x08.
    static const char* const LETTERS[13] = {
        "...", "...", "...", "P..", "OL.", "IK.", "UJM", "YHN", "TGB", "RFV", "EDC", "WSX", "QAZ"};

    enum Modifier { PLAIN, SHIFT, CTRL, CAPITAL, SMALL };
    struct Want {
        int column = -1;
        uint8_t bit = 0;
        Modifier modifier = PLAIN;
    };
    auto legend = [&](char c) {
        for (const Key& k : KEYS) {
            if (c == k.plain) return Want{k.column, k.bit, PLAIN};
            if (c == k.shifted) return Want{k.column, k.bit, SHIFT};
            if (c == k.ctrl) return Want{k.column, k.bit, CTRL};
        }
        for (int column = 3; column <= 12; ++column)
            for (int row = 0; row < 3; ++row)
                if (LETTERS[column][row] == (c & ~0x20) && c >= 'A')
                    return Want{column, uint8_t(0x02 << row), c < 'a' ? CAPITAL : SMALL};
        return Want{};
    };

    for (int c = 0x20; c < 0x7F; ++c) {
        for (bool capsLock : {false, true}) {
            SCOPED_TRACE(testing::Message() << "'" << char(c) << "'" << (capsLock ? ", CAPS LOCK on" : ""));
            Want want = legend(char(c));
            ASSERT_GE(want.column, 0) << "no Electron key";
            uint8_t column13 = 0;
            bool anyShift = false;
            switch (want.modifier) {
            case PLAIN: break;
            case SHIFT: column13 = 0x08; break;
            case CTRL: column13 = 0x04, anyShift = true; break;
            case CAPITAL: column13 = capsLock ? 0 : 0x08; break;
            case SMALL: column13 = capsLock ? 0x08 : 0; break;
            }
            for (bool shiftBefore : {false, true}) {
                if (shiftBefore)
                    keyboard.PressKey(13, 0x08);
                keyboard.TypeText(std::string(1, char(c)).c_str());
                std::vector<Press> presses = TypeAll(capsLock);
                ASSERT_EQ(presses.size(), 1u);
                EXPECT_EQ(presses[0].column, want.column);
                EXPECT_EQ(presses[0].bit, want.bit);
                // Space needs no SHIFT either way; CTRL's symbols take it as it is.
                uint8_t mask = (anyShift || c == ' ') ? 0x07 : 0x0F;
                EXPECT_EQ(presses[0].column13 & mask, column13) << "SHIFT " << (shiftBefore ? "down" : "up") << " before";
                EXPECT_EQ(keyboard.Column(13) & 0x04, 0) << "CTRL left down";
                keyboard.ReleaseKey(13, 0x08);
                TypeAll(false);
            }
        }
    }

    keyboard.TypeText("\xC2\xA3");
    EXPECT_EQ(TypeAll(false), (std::vector<Press>{{2, 0x02, 0x08}})) << "UTF-8 pound sign";
}

TEST_F(InjectionTest, PastedTextTypesEachLineEndOnceAndCountsWhatItSkips)
{
    // A clipboard's text: CR LF ends a line once, as LF does; a tab and a
    // euro sign (three bytes) have no keys: two characters skipped.
    EXPECT_EQ(keyboard.TypeText("10 P.\r\n20 \xE2\x82\xAC\tGOTO10\n"), 2u);
    const std::vector<Press> pasted = TypeAll(false);
    EXPECT_EQ(keyboard.TypeText("10 P.\r20 GOTO10\r"), 0u);
    EXPECT_EQ(TypeAll(false), pasted);
}

TEST_F(HostKeyEventTest, AHeldKeyKeepsTheRunLoopAtRealSpeedButModifiersDoNot)
{
    // From the moment it is set, so that not a frame runs unthrottled
    // with the key down; until its release has been played.
    struct Step {
        Key key;
        bool down;
        bool held;
    };
    const Step steps[] = {
        {Key::Shift, true, false}, {Key::Ctrl, true, false}, {Key::CapsLock, true, false},
        {Key::P, true, true},      {Key::Shift, false, true}, {Key::Space, true, true},
        {Key::P, false, true},     {Key::Space, false, false},
    };
    for (const Step& step : steps) {
        keyboard.SetKey(step.key, step.down);
        if (step.down) {
            EXPECT_EQ(keyboard.HostKeyHeld(), step.held) << "at once";
        }
        Settle();
        EXPECT_EQ(keyboard.HostKeyHeld(), step.held) << "once played";
    }
    keyboard.SetCharacterKey('"', true);
    EXPECT_TRUE(keyboard.HostKeyHeld());
    keyboard.SetCharacterKey('"', false);
    Settle();
    EXPECT_FALSE(keyboard.HostKeyHeld());
}

// A character key types a letter in its own case, CAPS LK or not.
TEST_F(HostKeyEventTest, ACharacterKeyTypesALetterAsItIsWhateverCapsLk)
{
    struct Case {
        char letter;
        bool capsLockLed;
        uint8_t shift;
    };
    const Case cases[] = {{'h', false, 0}, {'H', false, 0x08}, {'h', true, 0x08}, {'H', true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << (c.capsLockLed ? " with CAPS LK on" : ""));
        keyboard.SetCharacterKey(c.letter, true);
        Settle();
        Scan(c.capsLockLed);
        EXPECT_EQ(keyboard.Column(7), 0x04);
        EXPECT_EQ(keyboard.Column(13), c.shift);
        keyboard.SetCharacterKey(c.letter, false);
        Settle();
    }
}

TEST_F(InjectionTest, ATimedStepIsHeldForItsDelayWhateverTheReads)
{
    keyboard.PressKey(3, 0x02);
    keyboard.SetStepDelay(500);
    keyboard.PressKey(4, 0x02);
    ScanAt(1000);
    EXPECT_EQ(keyboard.Column(3), 0x02);
    keyboard.NoteRead(0x8000, 1100);
    keyboard.NoteRead(0x8000, 1300);  // (one burst)
    ScanAt(1499);
    EXPECT_EQ(keyboard.Column(4), 0) << "held 499 cycles";
    ScanAt(1500);
    EXPECT_EQ(keyboard.Column(4), 0x02) << "the next step applies at 500";
}

TEST_F(InjectionTest, HostKeyboardIgnoredWhileStepsRemain)
{
    keyboard.SetKey(Key::A, true, Keyboard::KeySource::State);
    ScanAt(10);
    EXPECT_EQ(keyboard.Column(12), 0x04);
    keyboard.BeginKeySequence(10);  // clears the matrix
    EXPECT_EQ(keyboard.Column(12), 0);
    keyboard.PressKey(15, 0x01);   // BREAK, through the queue
    ScanAt(20);
    EXPECT_EQ(keyboard.PendingSteps(), 1u);
    EXPECT_EQ(keyboard.Column(12), 0);
    EXPECT_TRUE(ResetLine());
    ScanAt(20 + Keyboard::UNREAD_STEP_CYCLES);  // BREAK is held a frame
    EXPECT_EQ(keyboard.PendingSteps(), 0u);
    ScanAt(30 + Keyboard::UNREAD_STEP_CYCLES);  // the host takes over again
    EXPECT_EQ(keyboard.Column(12), 0x04);
    EXPECT_FALSE(ResetLine());
}

TEST_F(InjectionTest, RestartGivesQueuedStepsFreshTiming)
{
    keyboard.PressKey(3, 0x02);
    keyboard.SetStepDelay(1000);
    ScanAt(5000000);
    keyboard.Restart();
    ScanAt(999);
    EXPECT_EQ(keyboard.PendingSteps(), 1u);
    ScanAt(1000);
    EXPECT_EQ(keyboard.PendingSteps(), 0u);
}

}  // namespace
