// The checker's parts on their own: reading the OS's text from screen
// memory in every mode, the verdicts from what frames show, the records'
// JSON and the hashes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app/check/CheckJudge.h"
#include "app/check/CheckMedia.h"
#include "app/check/CheckReport.h"
#include "app/check/CheckScreen.h"

using check::Judge;
using check::Sample;
using check::ScreenText;
using check::Verdict;

namespace {

// 64 KB of memory with an OS's workspace, a font at 0xC000 (each glyph its
// character code and its bits reversed, so every glyph differs) and a
// screen in one mode, written one character cell at a time.
struct Memory {
    std::array<uint8_t, 0x10000> bytes{};
    Memory(int mode)
    {
        // The reader learns the screen mode from this byte of the workspace; the tests compare it
        // with the mode that ReadScreen reports.
        bytes[0x0355] = uint8_t(mode);
        // The font starts at the space, character 32, with eight bytes for each character: "A" is
        // 65, so c is 33 and its glyph starts at 0xC108.
        for (int c = 0; c < 96; ++c)
            for (int r = 0; r < 8; ++r)
                bytes[size_t(0xC000 + c * 8 + r)] = Glyph(char(32 + c), r);
    }
    // The odd rows hold the character code itself, which alone makes any two glyphs differ. The
    // even rows mix code and row: for "A" in row 0, 65 * 37 is 0x965, and with 0x5A applied the
    // low byte is 0x3F. The space has to be blank to look like an empty cell.
    static uint8_t Glyph(char c, int row) { return c == ' ' ? 0 : uint8_t(row & 1 ? c : (c * 37 + row) ^ 0x5A); }
    // Writes `text` at the cell (row, column) of a mode with `bpp` bits per
    // pixel and `columns` columns from `base`, ink in logical colour `ink`.
    void Write(int bpp, int columns, uint16_t base, int row, int column, const std::string& text, int ink)
    {
        const int pixelsPerByte = 8 / bpp;
        for (size_t i = 0; i < text.size(); ++i) {
            // A cell takes 8 * bpp bytes, and cells follow each other along the row. In mode 1,
            // with 2 bits and 40 columns, a cell is 16 bytes and a row 640, so row 3 starts at
            // 0x3000 + 1920 = 0x3780. Nothing wraps here, so the text must fit in the screen's
            // memory.
            const uint32_t cell = base + uint32_t((row * columns + column + int(i)) * 8 * bpp);
            for (int r = 0; r < 8; ++r) {
                const uint8_t bits = Glyph(text[i], r);
                for (int x = 0; x < 8; ++x) {
                    // Pixels outside the glyph keep colour 0. Bits are only ever added, so the
                    // cell must be empty before it is written.
                    if (!(bits & (0x80 >> x)))
                        continue;
                    // A cell is stored as columns of eight bytes, one column for each byte of its
                    // width. With 2 bits per pixel, pixel 5 lies in the second column, at offset 8
                    // + r, and is pixel 1 of that byte.
                    uint8_t& byte = bytes[cell + uint32_t((x / pixelsPerByte) * 8 + r)];
                    const int p = x % pixelsPerByte;
                    for (int b = 0; b < bpp; ++b)  // colour bit b of pixel p: bit 7 - p - b * ppb
                        if (ink >> b & 1)
                            byte = uint8_t(byte | 1 << (7 - p - b * pixelsPerByte));
                }
            }
        }
    }
    check::PeekFunction Peek() const
    {
        // The function refers to this object and holds no copy, so the Memory must outlive it, and
        // later changes to `bytes` are seen.
        return [this](uint16_t a) { return bytes[a]; };
    }
};

ScreenText Screen(std::vector<std::string> rows, int cursorRow)
{
    ScreenText s;
    s.rows = std::move(rows);
    // Short lists are filled up with empty rows, so a test gives just the rows that matter and the
    // cursor may stand below them.
    s.rows.resize(32);
    s.cursorRow = cursorRow;
    return s;
}

// A frame in which nothing happens: the keys are typed, the tape has been read, and the screen
// shows no message. Tests start from it and change just the fields they are about, so a verdict
// can be traced to those fields.
Sample Quiet()
{
    Sample s;
    s.typingDone = true;
    s.tapeMoved = true;
    s.pc = 0x2000;
    s.opcode = 0xEA;
    s.irqEntry = 0xD000;
    s.screen = Screen({"", ">CHAIN\"\"", ""}, 2);
    return s;
}

}  // namespace

TEST(CheckScreen, TheOsTextIsReadFromScreenMemoryInEveryMode)
{
    struct Mode {
        int mode, bpp, columns;
        uint16_t base;
        int ink;
    };
    // The inks are chosen to use different bits: 2 in mode 1 sets just the upper bit of a pixel,
    // and 9 in mode 2 sets the first and the last of four. The reader must therefore take any
    // colour that differs from the background as ink.
    const Mode modes[] = {{0, 1, 80, 0x3000, 1}, {1, 2, 40, 0x3000, 2}, {2, 4, 20, 0x3000, 9},
                          {3, 1, 80, 0x4000, 1}, {4, 1, 40, 0x5800, 1}, {5, 2, 20, 0x5800, 3},
                          {6, 1, 40, 0x6000, 1}};
    for (const Mode& m : modes) {
        Memory memory(m.mode);
        memory.Write(m.bpp, m.columns, m.base, 3, 0, "Data?", m.ink);
        memory.Write(m.bpp, m.columns, m.base, 4, 2, "Rewind tape", m.ink);
        memory.bytes[0x0319] = 4;  // the cursor on row 4
        // "Rewind tape" is 11 characters long and starts at column 2, so the cursor stands just
        // behind it at 13.
        memory.bytes[0x0318] = 13;
        ScreenText text = check::ReadScreen(memory.Peek(), m.base, true);
        // Stops here if the reader returned too few rows, since the next checks index rows 3 and
        // 4.
        ASSERT_GE(text.rows.size(), 5u) << "mode " << m.mode;
        EXPECT_EQ(text.rows[3], "Data?") << "mode " << m.mode;
        EXPECT_EQ(text.rows[4], "  Rewind tape") << "mode " << m.mode;
        EXPECT_EQ(text.cursorRow, 4);
        EXPECT_EQ(text.cursorColumn, 13);
        EXPECT_EQ(text.mode, m.mode);
        EXPECT_EQ(Judge::ErrorOnScreen(text), "Data?") << "mode " << m.mode;
    }
}

TEST(CheckScreen, HardwareScrollingIsFollowedAndRowsFarFromTheCursorAreNotRead)
{
    Memory memory(1);
    // The screen starts two rows into mode 1's memory: the row there is the
    // top one, and the last two rows wrap round to 0x3000.
    memory.Write(2, 40, 0x3000, 2, 0, "TOP", 1);
    memory.Write(2, 40, 0x3000, 0, 0, "Searching", 1);  // the 31st row on the screen
    memory.bytes[0x0319] = 30;
    // A row of mode 1 is 40 cells of 16 bytes, 640 in all, so the screen starts at 0x3500. Row 30
    // of the screen is then 32 rows into the memory, which wraps to its first row.
    const uint16_t start = 0x3000 + 2 * 640;
    ScreenText all = check::ReadScreen(memory.Peek(), start, true);
    EXPECT_EQ(all.rows[0], "TOP");
    EXPECT_EQ(all.rows[30], "Searching");
    // Without the third argument, rows far from the cursor are left empty but still keep their
    // places, so row numbers mean the same in both readings.
    ScreenText near = check::ReadScreen(memory.Peek(), start);
    EXPECT_EQ(near.rows[0], "") << "far above the cursor";
    EXPECT_EQ(near.rows[30], "Searching");
}

TEST(CheckJudge, MessagesCountOnlyNearTheCursor)
{
    struct Case {
        std::vector<std::string> rows;
        int cursor;
        const char* error;
        const char* loader;
    };
    // An error two rows above the cursor still counts, and one four rows above does not. The
    // loader's counter must be on the cursor's own row and keep its layout: a name padded to ten
    // columns, a space, two digits and, if present, four hexadecimal digits in capitals. That is
    // why "SCORE 0012" and the line with abcd are refused, while the same line with ABCD is taken
    // for a counter.
    const Case cases[] = {
        {{"Searching", ""}, 1, "", "Searching"},
        {{"Loading", "", "GAME       03 0300"}, 2, "", "GAME       03 0300"},
        {{"GAME       03 0300", ""}, 1, "", ""},  // the load is over: a new line began
        {{"Loading", "", "GAME       03 0300", "Data?", "Rewind tape", ""}, 5, "Data?", ""},
        {{"Bad program", ">"}, 1, "Bad program", ""},
        {{"Disc error 48 at :0/000000", ">"}, 1, "Disc error 48 at :0/000000", ""},
        {{"File not found", "", "", "", ">"}, 4, "", ""},  // scrolled away from the cursor
        {{"Loading", "HELLO", ">"}, 2, "", ""},
        {{"SCORE 0012"}, 0, "", ""},
        {{"SCORE      12 ABCD"}, 0, "", "SCORE      12 ABCD"},
        {{"SCORE      12 abcd"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        ScreenText s = Screen(c.rows, c.cursor);
        EXPECT_EQ(Judge::ErrorOnScreen(s), c.error) << c.rows[size_t(c.cursor)];
        EXPECT_EQ(Judge::LoaderOnScreen(s), c.loader) << c.rows[size_t(c.cursor)];
    }
}

TEST(CheckJudge, LoadedTakesAWholeQuietSecondAfterTheMediumWasRead)
{
    Judge judge;
    Sample busy = Quiet();
    busy.motorOn = true;
    // With the motor on, no frame counts as quiet, however calm the rest of the sample is.
    for (int f = 1; f <= 100; ++f)
        ASSERT_FALSE(judge.Feed(f, busy));
    Sample quiet = Quiet();
    // This feeds one quiet frame fewer than needed; the next call supplies the last one.
    for (int f = 101; f < 101 + Judge::SETTLE_FRAMES - 1; ++f)
        ASSERT_FALSE(judge.Feed(f, quiet)) << f;
    auto outcome = judge.Feed(101 + Judge::SETTLE_FRAMES - 1, quiet);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->verdict, Verdict::Loaded);
    EXPECT_EQ(outcome->frame, 101) << "settled when the quiet second began";

    // The loader coming back within the second starts it again.
    Judge again;
    // Thirty quiet frames have to be fewer than SETTLE_FRAMES, or the verdict would come before
    // the interruption.
    for (int f = 1; f <= 30; ++f)
        ASSERT_FALSE(again.Feed(f, quiet));
    Sample searching = Quiet();
    searching.screen = Screen({"Searching", ""}, 1);
    ASSERT_FALSE(again.Feed(31, searching));
    // Frame 31 broke the quiet, so the count begins again at 32 and the 30 earlier frames earn
    // nothing.
    for (int f = 32; f < 32 + Judge::SETTLE_FRAMES - 1; ++f)
        ASSERT_FALSE(again.Feed(f, quiet)) << f;
    EXPECT_TRUE(again.Feed(32 + Judge::SETTLE_FRAMES - 1, quiet));
}

TEST(CheckJudge, AMediumNeverReadIsStuckAndTheLimitSaysWhereItWas)
{
    Judge judge;
    Sample unread = Quiet();
    unread.tapeMoved = false;
    std::optional<check::Outcome> outcome;
    int f = 1;
    // The upper bound ends the loop even if the judge never gives a verdict; the assertion below
    // then fails and the test does not hang.
    for (; f <= 2 * Judge::UNREAD_FRAMES && !outcome; ++f)
        outcome = judge.Feed(f, unread);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->verdict, Verdict::Stuck);
    EXPECT_EQ(outcome->message, "the operating system never read the medium");
    EXPECT_EQ(outcome->frame, Judge::UNREAD_FRAMES + 1) << "counted from the first frame with the keys typed";

    Judge loading;
    Sample counter = Quiet();
    counter.motorOn = true;
    counter.screen = Screen({"Loading", "", "GAME       05"}, 2);
    ASSERT_FALSE(loading.Feed(1, counter));
    // The motor is on in both samples, so this also shows that a loader's line on the screen is
    // preferred to the motor as the explanation.
    EXPECT_EQ(loading.AtLimit(30000, counter).message, "still in the loader: GAME       05");
    counter.screen = Screen({""}, 0);
    EXPECT_EQ(loading.AtLimit(30000, counter).message, "the cassette motor still runs");
}

TEST(CheckJudge, AHaltOrABrkLoopIsACrash)
{
    Judge halted;
    Sample s = Quiet();
    s.halted = true;
    s.pc = 0x2001;
    s.opcode = 0x02;
    // A halt is judged from a single frame, because a halted processor cannot go on; no quiet
    // second is needed.
    auto outcome = halted.Feed(7, s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->verdict, Verdict::Crashed);
    EXPECT_EQ(outcome->message, "halt opcode &02 at &2001");

    Judge looping;
    Sample brk = Quiet();
    // The running motor keeps these frames from counting as quiet, so they cannot end in a Loaded
    // verdict first.
    brk.motorOn = true;
    for (int f = 1; f < Judge::SETTLE_FRAMES; ++f) {
        // The samples alternate between the BRK itself and an address just past irqEntry, 0xD000.
        // The judge has to see both as one loop, though the program counter keeps changing.
        brk.pc = uint16_t(f % 2 ? 0x3000 : 0xD010);  // on the BRK, then in the interrupt entry
        brk.opcode = f % 2 ? 0x00 : 0x48;
        ASSERT_FALSE(looping.Feed(f, brk));
    }
    outcome = looping.Feed(Judge::SETTLE_FRAMES, brk);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->verdict, Verdict::Crashed);
    EXPECT_EQ(outcome->message.rfind("BRK loop at &", 0), 0u);
}

TEST(CheckReport, ARecordSurvivesItsJsonLineWhateverItsText)
{
    check::Record r;
    // Holds what JSON must escape, a quote, a backslash, a tab and a control character, and a
    // letter of two bytes in UTF-8.
    r.path = "odd \"name\"\\with\ttab\x01 and \xC3\xA9.uef";
    r.sha256 = std::string(64, 'a');
    r.kind = "tape";
    r.speed = "normal";
    r.verdict = Verdict::Error;
    r.message = "Data?";
    r.settleSeconds = 12.34;
    r.wallSeconds = 0.5;
    r.firstFile = "GAME";
    const std::string line = check::ToJson(r);
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_EQ(line.find('\x01'), std::string::npos);
    check::Record back;
    std::string error;
    ASSERT_TRUE(check::FromJson(line, back, error)) << error;
    // Writing the record out again and comparing the lines covers all the written fields at once,
    // including the rounding of the seconds.
    EXPECT_EQ(check::ToJson(back), line);
    EXPECT_EQ(back.path, r.path);

    check::Record disc = r;
    // A disc has no speed, and a medium may have no known first file; an empty string in either
    // field is written as null and not as "".
    disc.speed.clear();
    disc.firstFile.clear();
    const std::string discLine = check::ToJson(disc, false);
    EXPECT_NE(discLine.find("\"speed\":null"), std::string::npos);
    EXPECT_NE(discLine.find("\"first_file\":null"), std::string::npos);
    EXPECT_EQ(discLine.find("wall_seconds"), std::string::npos);
}

TEST(CheckReport, LinesThatAreNoRecordAreRefusedWithTheReason)
{
    // Each line breaks in its own way: nothing at all, no object, no verdict, an unknown verdict,
    // no closing brace, no comma, an unclosed string, and text after the object.
    const char* lines[] = {
        "",
        "[1, 2]",
        "{\"path\":\"a.uef\"}",
        "{\"path\":\"a.uef\",\"verdict\":\"fine\"}",
        "{\"path\":\"a.uef\",\"verdict\":\"loaded\"",
        "{\"path\":\"a.uef\" \"verdict\":\"loaded\"}",
        "{\"path\":\"a.uef,\"verdict\":\"loaded\"}",
        "{\"path\":\"a.uef\",\"verdict\":\"loaded\"} trailing",
    };
    for (const char* line : lines) {
        check::Record r;
        std::string error;
        EXPECT_FALSE(check::FromJson(line, r, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(CheckMedia, Sha256MatchesTheStandardsVectors)
{
    auto hash = [](const std::string& s) { return check::Sha256Hex(std::vector<uint8_t>(s.begin(), s.end())); };
    EXPECT_EQ(hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes fill the block so far that the padding and the length no longer fit in its
    // 64, and a second block is needed. The million letters below test a long run of blocks.
    EXPECT_EQ(hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hash(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CheckMedia, TheFirstFileIsFoundOnTapesAndDiscs)
{
    // A UEF whose first data chunk begins with carrier bytes, then the sync byte and the name.
    const std::vector<uint8_t> uef = {'U',  'E', 'F', ' ',  'F',  'i', 'l', 'e', '!', 0,   10,  0,  // header
                                      0x00, 0x01, 8, 0, 0, 0, 0xAA, 0x2A, 'E', 'L', 'I', 'T', 'E', 0};
    // The chunk has the number 0x0100, low byte first, and a length of 8: one carrier byte, the
    // sync byte 0x2A, the five letters and the zero that ends the name.
    const check::MediumInfo tape = check::InspectMedium("x.uef", uef);
    EXPECT_TRUE(tape.tape);
    EXPECT_EQ(tape.firstFile, "ELITE");

    // Enough for the disc's catalogue, which takes the first two sectors of 256 bytes.
    std::vector<uint8_t> ssd(800, 0);
    std::memcpy(&ssd[8], "LOADER ", 7);
    // The directory letter follows the seven characters of the name and goes in front of it in the
    // result, while the padding space is dropped: "G.LOADER".
    ssd[15] = 'G';
    // The catalogue counts its entries in steps of eight bytes.
    ssd[256 + 5] = 8;  // one entry
    EXPECT_EQ(check::InspectMedium("X.SSD", ssd).firstFile, "G.LOADER");
    EXPECT_FALSE(check::InspectMedium("X.SSD", ssd).tape);

    // A UEF holding no tape chunk (a snapshot) is no tape; a cut-off chunk is not read past the end.
    std::vector<uint8_t> snapshot = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0, 0x00, 0x04, 200, 0, 0, 0, 1};
    EXPECT_FALSE(check::InspectMedium("s.uef", snapshot).tape);
    EXPECT_EQ(check::InspectMedium("s.uef", snapshot).firstFile, "");
}
