// Fast loading: the deck's traps on the operating system's vectors, and the
// file and filing-system calls it performs from the tape image. The calls
// are made as the processor makes them: an instruction fetch at the vector's
// target, with the registers of the call.
#include <gtest/gtest.h>

#include "fixtures/MachineHarness.h"
#include "machine/Log.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"

using namespace testtape;

namespace {

constexpr uint16_t FILE_TARGET = 0xD000, FSC_TARGET = 0xD100;
constexpr uint16_t PARAMETERS = 0x0A00, NAME = 0x0A20;

class TapeFastLoadTest : public ::testing::Test {
protected:
    TapeFastLoadTest()
    {
        Deck().SetFastTape(true);
        SetVector(0x0212, FILE_TARGET);
        SetVector(0x021E, FSC_TARGET);
    }

    TapeDeck& Deck() { return harness.GetMachine().GetTapeDeck(); }
    void SetVector(uint16_t vector, uint16_t target)
    {
        Deck().Write(vector + 1u, 0, uint8_t(target >> 8), 0);
        Deck().Write(vector, 0, uint8_t(target), 0);
    }
    bool Trapped(uint32_t address)
    {
        return harness.GetMachine().CurrentIoMap().Bitmap()[address / 32] & (1u << (address % 32));
    }
    void Insert(const Chunks& chunks)
    {
        std::string path = dir / ("t" + std::to_string(++tapes) + ".uef");
        WriteBytes(path, UefImage(chunks));
        ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    }
    void PokeText(uint16_t address, const std::string& text)
    {
        for (size_t i = 0; i < text.size(); ++i)
            harness.Poke(uint16_t(address + i), uint8_t(text[i]));
    }
    // The processor fetches the instruction at `target` with these registers.
    uint8_t Call(uint16_t target, uint8_t a, uint16_t xy, uint8_t s = 0xFF, uint16_t opcodeAt = 0)
    {
        CpuRegisters r;
        r.A = a;
        r.X = uint8_t(xy);
        r.Y = uint8_t(xy >> 8);
        r.S = s;
        r.PC = target;
        harness.GetCpu().SetRegisters(r);
        harness.GetCpu().State().opcodeAddress = opcodeAt ? opcodeAt : target;
        uint8_t value = 0;
        uint32_t companion = 0;
        Deck().Read(target, 0, value, companion);
        return value;
    }
    void FileParameters(uint16_t load, uint8_t ownAddress)
    {
        uint8_t block[10] = {uint8_t(NAME), uint8_t(NAME >> 8), uint8_t(load), uint8_t(load >> 8), 0, 0,
                             ownAddress, 0, 0, 0};
        for (int i = 0; i < 10; ++i)
            harness.Poke(uint16_t(PARAMETERS + i), block[i]);
    }
    bool Holds(uint16_t address, const Bytes& data)
    {
        for (size_t i = 0; i < data.size(); ++i)
            if (harness.Peek(uint16_t(address + i)) != data[i])
                return false;
        return true;
    }

    // The ROM folder is filled before the machine reads it.
    struct Roms : RomFolder {
        Roms() { AddFixture("os.rom", "tape_loader"); }
    } roms;
    TempDir dir;
    MachineHarness harness{Settings{}, roms.path};
    int tapes = 0;
};

}  // namespace

TEST_F(TapeFastLoadTest, VectorWritesMoveTheTrapOntoTargetsInsideTheRom)
{
    SetVector(0x0212, 0xF123);
    EXPECT_TRUE(Trapped(0xF123));
    EXPECT_FALSE(Trapped(0xF100)) << "the half-written target is let go";
    EXPECT_FALSE(Trapped(FILE_TARGET));
    EXPECT_EQ(harness.Peek(0x0212), 0x23);
    EXPECT_EQ(harness.Peek(0x0213), 0xF1);
    for (uint16_t edge : {0xC000, 0xFF00}) {
        SetVector(0x021E, edge);
        EXPECT_FALSE(Trapped(edge)) << std::hex << edge;
        EXPECT_EQ(harness.Peek(0x021E) | harness.Peek(0x021F) << 8, edge) << "the bytes reach memory";
    }
    // The other vectors in the range are stored as written.
    Deck().Write(0x0214, 0, 0x77, 0);
    EXPECT_EQ(harness.Peek(0x0214), 0x77);
}

TEST_F(TapeFastLoadTest, VectorTargetsLeaveOtherRegistersAndVectorsTrapped)
{
    // A target in the I/O pages, or on a trapped address in RAM, takes no
    // trap there, and moving the vector on does not clear one.
    auto owner = [&](uint32_t address) {
        const uint32_t* page = harness.GetMachine().CurrentIoMap().PageTable(address);
        return page ? int(page[address & 0xFF]) : -1;
    };
    struct Register {
        uint32_t address;
        bool trapped;
        int owner;
    } registers[] = {{0xFE05, Trapped(0xFE05), owner(0xFE05)}, {0xFC7F, Trapped(0xFC7F), owner(0xFC7F)}};
    ASSERT_TRUE(registers[0].trapped);
    for (uint16_t target : {0xFE05, 0xFC7F, 0x0213}) {
        SCOPED_TRACE(target);
        SetVector(0x021E, target);
        SetVector(0x021E, 0xF123);
        EXPECT_TRUE(Trapped(0xF123));
    }
    for (const Register& r : registers) {
        EXPECT_EQ(Trapped(r.address), r.trapped) << std::hex << r.address;
        EXPECT_EQ(owner(r.address), r.owner) << std::hex << r.address;
    }
    EXPECT_TRUE(Trapped(0x0213)) << "the file vector's own trap stays";
    // Both vectors on one routine: moving one keeps the other's trap.
    SetVector(0x0212, 0xF123);
    SetVector(0x0212, FILE_TARGET);
    EXPECT_TRUE(Trapped(0xF123));
}

TEST_F(TapeFastLoadTest, FileVectorLoadsTheFirstFileAtTheBlocksOrItsOwnAddress)
{
    Bytes data = Pattern(600, 3);
    Insert(TapeChunks({{"DATA", 0x1900, 0x1900, data}}));
    PokeText(NAME, "\r");
    struct Case {
        uint8_t ownAddress;
        uint16_t at;
    } cases[] = {{0, 0x2400}, {0xFF, 0x1900}};
    for (const Case& c : cases) {
        FileParameters(0x2400, c.ownAddress);
        EXPECT_EQ(Call(FILE_TARGET, 0xFF, PARAMETERS), 0x60) << "an RTS";
        EXPECT_EQ(harness.Registers().A, 1);
        EXPECT_TRUE(Holds(c.at, data)) << std::hex << c.at;
        EXPECT_EQ(harness.Peek(0x00F2), uint8_t(PARAMETERS));
        EXPECT_EQ(harness.Peek(0x02EF), uint8_t(PARAMETERS >> 8));
    }
}

TEST_F(TapeFastLoadTest, ReadOfTheByteAfterAnInstructionIsNoCall)
{
    Insert(TapeChunks({{"DATA", 0x1900, 0x1900, Pattern(10, 3)}}));
    PokeText(NAME, "\r");
    FileParameters(0x2400, 0);
    // An RTS just before the target reads the target's byte with PC on it.
    EXPECT_EQ(Call(FILE_TARGET, 0xFF, PARAMETERS, 0xFF, FILE_TARGET - 1), 0xFF);
    EXPECT_EQ(harness.Registers().A, 0xFF);
    EXPECT_EQ(Call(FILE_TARGET, 0xFF, PARAMETERS), 0x60);
}

TEST_F(TapeFastLoadTest, FileVectorAnswersFilesItCannotLoad)
{
    Bytes data = Pattern(600, 5);
    Chunks cut = TapeChunks({{"CUT", 0x1900, 0x1900, data}});
    cut.erase(cut.begin() + 4, cut.begin() + 6);  // the last block's carrier and data
    Chunks whole = TapeChunks({{"DATA", 0x1900, 0x1900, data}});
    struct Case {
        const char* what;
        Chunks tape;
        const char* name;
        uint8_t a;
        uint8_t fetched;  // 0x60: handled; 0xFF: the ROM's own byte (declined)
        uint8_t result;
    } cases[] = {
        {"a name not on the tape", whole, "NOPE\r", 0xFF, 0x60, 0},
        {"a tape ending inside the file", cut, "CUT\r", 0xFF, 0x60, 0},
        {"a save (A = 0)", whole, "DATA\r", 0x00, 0xFF, 0x00},
        {"a catalogue read (A = 5), which loads nothing", whole, "DATA\r", 0x05, 0xFF, 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Insert(c.tape);
        PokeText(NAME, c.name);
        FileParameters(0x2400, 0);
        EXPECT_EQ(Call(FILE_TARGET, c.a, PARAMETERS), c.fetched);
        EXPECT_EQ(harness.Registers().A, c.result);
    }
}

// A block that fails its CRC is not loaded fast: both calls decline, with
// the tape wound back to where they found it, so that the operating
// system's own loader meets the fault and reports it as on the machine.
TEST_F(TapeFastLoadTest, ABlockFailingItsCrcGoesToTheOperatingSystemsLoader)
{
    const Bytes data = Pattern(600, 7);
    struct Case {
        const char* what;
        int block;   // which of the file's three blocks
        int offset;  // the byte changed, counted from the sync byte
    } cases[] = {
        {"the first block's header", 0, 7},
        {"the first block's data", 0, 40},
        {"the second block's data", 1, 40},
        {"the last block's data CRC", 2, 1 + 5 + 17 + 2 + 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chunks tape = TapeChunks({{"DATA", 0x1900, 0x1900, data}});
        int block = -1;
        for (Chunk& chunk : tape)
            if (chunk.id == 0x0100 && ++block == c.block)
                chunk.data[size_t(c.offset)] ^= 0x10;
        for (uint16_t target : {FILE_TARGET, FSC_TARGET}) {
            Insert(tape);
            PokeText(NAME, "DATA\r");
            FileParameters(0x2400, 0);
            for (uint16_t a = 0x1900; a < 0x1900 + 600; ++a)
                harness.Poke(a, 0);
            const uint64_t before = Deck().Source()->GetPosition();
            const uint16_t xy = target == FILE_TARGET ? PARAMETERS : NAME;
            EXPECT_EQ(Call(target, target == FILE_TARGET ? 0xFF : 0x02, xy), 0xFF) << "declined";
            EXPECT_EQ(Deck().Source()->GetPosition(), before) << "wound back";
            EXPECT_FALSE(Holds(target == FILE_TARGET ? 0x2400 : 0x1900, data)) << "not loaded";
        }
    }
    // The same tape unchanged loads fast.
    Insert(TapeChunks({{"DATA", 0x1900, 0x1900, data}}));
    PokeText(NAME, "DATA\r");
    FileParameters(0x2400, 0);
    EXPECT_EQ(Call(FILE_TARGET, 0xFF, PARAMETERS), 0x60);
    EXPECT_TRUE(Holds(0x2400, data));
}

TEST_F(TapeFastLoadTest, RunOfAProtectedFileContinuesThroughE544)
{
    Bytes data = Pattern(300, 9);
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "protected" : "plain");
        File file{"PROG", 0x1200, 0x1234, data, locked};
        Insert(TapeChunks({{"OTHER", 0x3000, 0x3000, Pattern(10, 1)}, file}));
        PokeText(NAME, "prog\r");
        EXPECT_EQ(Call(FSC_TARGET, 2, NAME), 0x60);
        EXPECT_TRUE(Holds(0x1200, data));
        CpuRegisters r = harness.Registers();
        // RTS continues at the execution address: its value less one is
        // stacked, with 0xE544 less one above it for a protected file.
        EXPECT_EQ(harness.Peek(0x01FF), 0x12);
        EXPECT_EQ(harness.Peek(0x01FE), 0x33);
        if (locked) {
            EXPECT_EQ(r.S, 0xFB);
            EXPECT_EQ(harness.Peek(0x01FD), 0xE5);
            EXPECT_EQ(harness.Peek(0x01FC), 0x43);
            EXPECT_EQ(r.A, 200);
            EXPECT_EQ(r.X, 3);
            EXPECT_EQ(r.Y, 0);
        } else {
            EXPECT_EQ(r.S, 0xFD);
            EXPECT_EQ(r.A, 2);
        }
    }
    // Other calls and files that are not there go to the operating system.
    EXPECT_EQ(Call(FSC_TARGET, 1, NAME), 0xFF);
    PokeText(NAME, "NONE\r");
    EXPECT_EQ(Call(FSC_TARGET, 2, NAME), 0xFF);
}

// Each filing-system call the fast loader sees is a diagnostic line: on
// standard error under --verbose, nowhere otherwise.
TEST_F(TapeFastLoadTest, FilingSystemCallsAreSaidOnlyWhenVerbose)
{
    Insert(TapeChunks({{"PROG", 0x1200, 0x1200, Pattern(10, 1)}}));
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        logging::EnableAll(verbose);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Call(FSC_TARGET, 6, NAME), 0xFF);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        logging::EnableAll(false);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, verbose ? "OSFSC 06\n" : "");
    }
}

TEST_F(TapeFastLoadTest, NamesReadAsTheCommandGivesThem)
{
    struct Case {
        std::string text, name;
    } cases[] = {
        {"\"|MXY\"", "\rXY"},
        {"ABCDEFGHIJKL\r", "ABCDEFGHIJ"},
        {"GAME DATA\r", "GAME"},
        {"\"A|\"B\"", "A|\"B"},
        {"|Q\r", "|Q"},
    };
    for (const Case& c : cases) {
        PokeText(NAME, c.text + std::string(1, '\0'));
        char name[11];
        Deck().ReadName(NAME, name);
        EXPECT_EQ(std::string(name), c.name) << c.text;
    }
}

TEST_F(TapeFastLoadTest, FirstBlockChoosesTheAutoloadCommand)
{
    struct Case {
        const char* what;
        Chunks tape;
        int kind;
    } cases[] = {
        {"a BASIC program", TapeChunks({{"B", 0x0E00, 0x8023, {0x0D, 0x00, 0x0A, 0x05, 0x80, 0x0D, 0xFF}}}),
         TapeDeck::AUTOLOAD_CHAIN},
        {"a BASIC program saved with bytes after its end",
         TapeChunks({{"E", 0x0E00, 0x8023, {0x0D, 0x00, 0x0A, 0x05, 0x80, 0x0D, 0xFF, 0x00, 0x00, 0x00}}}),
         TapeDeck::AUTOLOAD_CHAIN},
        {"machine code", TapeChunks({{"M", 0x2000, 0x2000, {0x4C, 0x00, 0x20, 0xEA, 0xEA}}}), TapeDeck::AUTOLOAD_RUN},
        {"a line of no length", TapeChunks({{"Z", 0x0E00, 0x8023, {0x0D, 0x00, 0x0A, 0x00, 0x80, 0x0D}}}),
         TapeDeck::AUTOLOAD_RUN},
        {"no block at all", {Carrier(2.0), {0x0112, {10, 0}}}, TapeDeck::AUTOLOAD_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Insert(c.tape);
        EXPECT_EQ(Deck().AutoloadKind(), c.kind);
        EXPECT_EQ(Deck().HeaderSeen(), c.kind != TapeDeck::AUTOLOAD_NONE);
        EXPECT_EQ(Deck().AutoloadText() == nullptr, c.kind == TapeDeck::AUTOLOAD_NONE);
    }
    // Without a block there is no fast loading: the ROM's own code runs.
    PokeText(NAME, "\r");
    FileParameters(0x2400, 0);
    EXPECT_EQ(Call(FILE_TARGET, 0xFF, PARAMETERS), 0xFF);
}

TEST_F(TapeFastLoadTest, BlockLongerThanTheBufferKeepsItsFirst256Bytes)
{
    Bytes data = Pattern(300, 1);
    Bytes header = {'L', 0};
    Put32(header, 0x1000);
    Put32(header, 0x1000);
    Put16(header, 0);
    Put16(header, 300);
    header.push_back(0x80);
    Put32(header, 0);
    Bytes block{0x2A};
    block.insert(block.end(), header.begin(), header.end());
    uint16_t crc = Crc(header.data(), header.size());
    block.push_back(uint8_t(crc >> 8));
    block.push_back(uint8_t(crc));
    block.insert(block.end(), data.begin(), data.end());
    crc = Crc(data.data(), data.size());
    block.push_back(uint8_t(crc >> 8));
    block.push_back(uint8_t(crc));
    Chunks tape = {Carrier(1.0), {0x0100, block}};
    Chunks next = TapeChunks({{"NEXT", 0x2000, 0x2000, Pattern(20, 2)}});
    tape.insert(tape.end(), next.begin(), next.end());
    Insert(tape);

    ASSERT_TRUE(Deck().ReadTapeBlock(true));
    EXPECT_STREQ(Deck().LastBlock().name, "L");
    EXPECT_EQ(Deck().LastBlock().length, 256);
    EXPECT_EQ(Deck().BlockData()[255], data[255]);
    ASSERT_TRUE(Deck().ReadTapeBlock(true));
    EXPECT_STREQ(Deck().LastBlock().name, "NEXT") << "the rest of the long block was passed over";
}

// A small file can hold days of signal without a block; the fast loader
// looks through a bounded stretch of it (about 16.7 million events) and
// gives up, rather than holding the machine for minutes.
TEST_F(TapeFastLoadTest, FastLoaderGivesUpOnALongStretchWithoutABlock)
{
    Chunks tape = {{0x0102, Bytes(1u << 21 | 1, 0x00)}};  // 2^24 raw 0 bits
    Chunks file = TapeChunks({{"LATE", 0x2000, 0x2000, Pattern(20, 3)}});
    tape.insert(tape.end(), file.begin(), file.end());
    std::string path = dir / "long.uef.gz";
    WriteGzip(path, UefImage(tape));
    ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    EXPECT_FALSE(Deck().HeaderSeen());
    EXPECT_EQ(Deck().AutoloadKind(), TapeDeck::AUTOLOAD_NONE);
}

TEST_F(TapeFastLoadTest, CatalogueListsEveryFileAndLeavesTapeAndMemoryAlone)
{
    const std::vector<File> files = {
        {"FIRST", 0x1900, 0x8023, Pattern(300, 1)},
        {"SECOND", 0xFFFF0E00, 0xFFFF0E00, Pattern(40, 2)},
        {"THIRD", 0x3000, 0x3000, Pattern(513, 3)},
    };
    Insert(TapeChunks(files));
    Bytes before;
    for (uint32_t a = 0; a < 0x8000; ++a)
        before.push_back(harness.Peek(uint16_t(a)));
    const uint64_t position = Deck().TapePosition();

    const TapeDeck::Catalogue& catalogue = Deck().GetCatalogue();
    ASSERT_EQ(catalogue.files.size(), 3u);
    EXPECT_EQ(catalogue.blocks.size(), 2u + 1u + 3u);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(catalogue.files[i].name, files[i].name);
        EXPECT_EQ(catalogue.files[i].loadAddress, files[i].load);
        EXPECT_EQ(catalogue.files[i].execAddress, files[i].exec);
        EXPECT_EQ(catalogue.files[i].length, files[i].data.size());
    }
    // Blocks in tape order, their times rising, the length past the last.
    for (size_t i = 1; i < catalogue.blocks.size(); ++i)
        EXPECT_GT(catalogue.blocks[i].cycles, catalogue.blocks[i - 1].cycles);
    // The length: past the last block, by the second of silence after it
    // (and what the reader counts of the block's end).
    EXPECT_GE(catalogue.lengthCycles, CyclesToLastBlockEnd(TapeChunks(files)));
    EXPECT_LE(catalogue.lengthCycles, CyclesToLastBlockEnd(TapeChunks(files)) + 3 * 2000000);

    Bytes after;
    for (uint32_t a = 0; a < 0x8000; ++a)
        after.push_back(harness.Peek(uint16_t(a)));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Deck().TapePosition(), position);

    // Positioned at a file, the next block read is that file's first; the
    // counter stands on it. Rewound, the first file's.
    ASSERT_TRUE(Deck().WindToFile(2));
    EXPECT_EQ(Deck().CounterBlock(), 3);
    ASSERT_TRUE(Deck().ReadTapeBlock(false));
    EXPECT_STREQ(Deck().LastBlock().name, "THIRD");
    EXPECT_EQ(Deck().LastBlock().number, 0);
    Deck().Rewind();
    EXPECT_EQ(Deck().PlayedCycles(), 0u);
    ASSERT_TRUE(Deck().ReadTapeBlock(false));
    EXPECT_STREQ(Deck().LastBlock().name, "FIRST");
    EXPECT_FALSE(Deck().WindToFile(3));
}

TEST_F(TapeFastLoadTest, AStoppedTapeStandsStillWithTheMotorOn)
{
    Insert(TapeChunks({{"GAME", 0x1900, 0x1900, Pattern(10, 1)}}));
    Deck().SetMode(0, 0, true);
    Deck().Run(100000, 0);
    const uint64_t played = Deck().PlayedCycles();
    EXPECT_GT(played, 0u);
    Deck().SetUserStopped(true);
    Deck().Run(100000, 0);
    EXPECT_EQ(Deck().PlayedCycles(), played);
    Deck().SetUserStopped(false);
    Deck().Run(100000, 0);
    EXPECT_GT(Deck().PlayedCycles(), played);
}
