#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

// Runs the key-echo ROM (with the CAPS LOCK LED as asked) typing `text`, and
// returns the RAM saved at exit, or nothing.
std::vector<uint8_t> TypeOnTheEchoRom(const TempDir& dir, const std::string& text, bool capsLock)
{
    std::filesystem::create_directory(dir / "roms");
    std::string rom = TempDir::Read(OMBRIX_FIXTURE_DIR "/keys_echo.bin");
    if (rom.size() != 0x4000)
        return {};
    rom[0x3FF0] = capsLock ? '\x80' : '\x00';
    dir.Write("roms/os.rom", rom);
    dir.Write("roms/basic.rom", rom);
    dir.Write("ombrix.cfg", "");
    std::string state = dir / "state.uef";
    std::filesystem::remove(state);
    if (RunOmbrixQuietly("--headless --frames 700 --config " + ShellQuote(dir / "ombrix.cfg") + " --rom-path " +
                         ShellQuote(dir / "roms") + " --type " + ShellQuote(text) + " --save-state " +
                         ShellQuote(state)) != 0)
        return {};

    UefFile file;
    if (!file.Open(state.c_str(), 0x000A, "r"))
        return {};
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    if (!cursor->FindId(0x0410, 0))
        return {};
    UefChunk* chunk = cursor->Peek();
    std::vector<uint8_t> data(chunk->Length());
    chunk->ReadBlock(data.data(), uint32_t(data.size()));
    if (data.size() < 0x8002)
        return {};
    return std::vector<uint8_t>(data.begin() + 2, data.begin() + 0x8002);
}

// What the Electron makes of a key going down, from its key legends.
char Character(int column, uint8_t bit, bool shift, bool ctrl, bool capsLock)
{
    struct Key {
        int column;
        uint8_t bit;
        char plain, shifted;
    };
    static const Key KEYS[] = {
        {0, 0x08, ' ', ' '},  {1, 0x04, '\r', '\r'}, {2, 0x01, '-', '='}, {2, 0x04, ':', '*'},
        {3, 0x01, '0', '@'},  {3, 0x04, ';', '+'},   {3, 0x08, '/', '?'}, {4, 0x01, '9', ')'},
        {4, 0x08, '.', '>'},  {5, 0x01, '8', '('},   {5, 0x08, ',', '<'}, {6, 0x01, '7', '\''},
        {7, 0x01, '6', '&'},  {8, 0x01, '5', '%'},   {9, 0x01, '4', '$'}, {10, 0x01, '3', '#'},
        {11, 0x01, '2', '"'}, {12, 0x01, '1', '!'},
        // The cursor keys and COPY type nothing alone, their first symbol with SHIFT.
        {0, 0x01, '?', '|'}, {0, 0x02, '?', '['}, {1, 0x01, '?', '^'}, {1, 0x02, '?', '_'},
        {2, 0x02, '?', '`'},
    };
    // With CTRL, whether SHIFT is down or not, their second symbol.
    static const Key CTRL_KEYS[] = {
        {0, 0x01, '\\', '\\'}, {0, 0x02, ']', ']'}, {1, 0x01, '~', '~'},
        {1, 0x02, '}', '}'},     {2, 0x02, '{', '{'},
    };
    // Letters of columns 3-12 in rows 0x02, 0x04 and 0x08.
    static const char* const LETTERS[13] = {
        "...", "...", "...", "P..", "OL.", "IK.", "UJM", "YHN", "TGB", "RFV", "EDC", "WSX", "QAZ"};

    std::span<const Key> keys = ctrl ? std::span<const Key>(CTRL_KEYS) : std::span<const Key>(KEYS);
    for (const Key& k : keys)
        if (k.column == column && k.bit == bit)
            return shift ? k.shifted : k.plain;
    if (ctrl || column > 12 || bit == 0x01)
        return '?';
    char upper = LETTERS[column][bit == 0x02 ? 0 : bit == 0x04 ? 1 : 2];
    if (upper == '.')
        return '?';
    return shift != capsLock ? upper : char(upper - 'A' + 'a');
}

// Replays the echo log: every key that went down in columns 0-12, read with
// the modifiers of column 13 as the machine saw them then.
std::string Decode(const std::vector<uint8_t>& ram, bool capsLock)
{
    size_t end = ram[0x70] | ram[0x71] << 8;
    uint8_t rows[14] = {};
    std::string text;
    for (size_t p = 0x1000; p + 1 < end && p + 1 < ram.size(); p += 2) {
        int column = ram[p];
        if (column > 13)
            return "bad log";
        uint8_t down = ram[p + 1] & ~rows[column];
        rows[column] = ram[p + 1];
        if (column == 13)
            continue;
        for (uint8_t bit = 1; bit < 16; bit <<= 1)
            if (down & bit)
                text += Character(column, bit, rows[13] & 0x08, rows[13] & 0x04, capsLock);
    }
    return text;
}

}  // namespace

// --type text reaches the emulated keyboard as the machine reads it: every
// character with the right SHIFT and CTRL, whether CAPS LOCK is lit or not.
TEST(KeyboardEcho, TypedTextArrivesWithShiftAndCapsRight)
{
    const std::string text = "Hello, World! *TAPE 1+1=2 (x)/y? \"q\" a<b>c; d:e-f @#$%&' [_]{|}\\^~`\n";
    std::string expected = text;
    expected.back() = '\r';
    for (bool capsLock : {false, true}) {
        SCOPED_TRACE(capsLock ? "CAPS LOCK on" : "CAPS LOCK off");
        TempDir dir;
        std::vector<uint8_t> ram = TypeOnTheEchoRom(dir, text, capsLock);
        ASSERT_EQ(ram.size(), 0x8000u);
        EXPECT_EQ(Decode(ram, capsLock), expected);
    }
}
