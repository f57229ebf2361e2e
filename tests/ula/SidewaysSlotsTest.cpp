// The sideways slots the settings fill (ROM0-ROM15): what is fitted, what is
// refused and said, and sideways RAM that reads and writes while paged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fixtures/MachineHarness.h"
#include "machine/Snapshot.h"
#include "host/SnapshotFiles.h"

namespace {

// A sideways ROM image of `size` bytes with a header (title "T") unless
// told otherwise; each byte past the header holds its offset's low byte.
std::string Image(size_t size, bool header = true)
{
    // The first 16 bytes stay zero unless the header is written, so an image made with `header`
    // false has nothing there that marks it as a ROM.
    std::string image(size, '\0');
    // The pattern lets a test tell an image from an empty slot: read at 0x8123, offset 0x123 gives
    // 0x23, while an unfilled slot gives the address's high byte, 0x81.
    for (size_t i = 16; i < size; ++i)
        image[i] = char(i);
    // The size test keeps the header writes inside the string, since Image is also used for very
    // small sizes.
    if (header && size >= 16) {
        image[6] = '\x82';
        // Byte 7 of a sideways ROM header is the offset of the zero byte before "(C)", so it must
        // agree with the position used in the replace below.
        image[7] = 10;
        image[9] = 'T';
        // The length 4 is needed because the literal begins with a zero byte. Taken as a C string
        // it would be empty, and the replace would shorten the image by four bytes.
        image.replace(10, 4, std::string("\0(C)", 4));
    }
    return image;
}

// Compresses everything in a single deflate call, so the output buffer has to be large enough from
// the start and is cut to the real length afterwards.
std::string Gzip(const std::string& bytes)
{
    // compressBound allows for zlib's own short wrapper; the extra 32 bytes cover the longer gzip
    // header and trailer.
    uLongf size = compressBound(uLong(bytes.size())) + 32;
    std::string out(size, '\0');
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class SidewaysSlots : public ::testing::Test {
protected:
    SidewaysSlots() { roms.AddStartUpRoms(); }
    std::unique_ptr<MachineHarness> Build(const Settings& s)
    {
        auto h = std::make_unique<MachineHarness>(s, roms.path);
        h->Reset();
        return h;
    }
    // The byte at `address` with ROM page `page` paged in, as the processor reads it.
    static uint8_t PagedByte(MachineHarness& h, int page, uint16_t address)
    {
        // Page 12 is selected first because the Electron's ULA ignores a request for pages 0 to 7
        // while BASIC is paged in. The chosen page stays in after the call, and later Peek and
        // Poke calls in the tests rely on that.
        h.GetUla().Write(0xFE05, 0, 12, 0);
        h.GetUla().Write(0xFE05, 0, uint8_t(page), 0);
        return h.Peek(address);
    }
    RomFolder roms;
};

}  // namespace

TEST_F(SidewaysSlots, BadImagesAreSaidAndNothingIsFitted)
{
    const std::string folder = roms / "bad";
    ::mkdir(folder.c_str(), 0755);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a loader that simply opened the path would hang the test.
    const std::string fifo = roms / "fifo.rom";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* said;
    };
    // The compressed image is judged by its unpacked size, 20480 bytes. For the directory and the
    // FIFO the note must contain the path itself.
    const Case cases[] = {
        {"0 bytes", roms.Write("empty.rom", ""), "is empty"},
        {"1 KB", roms.Write("small.rom", Image(1024)), "holds 1024 bytes"},
        {"20 KB", roms.Write("large.rom", Image(20480)), "holds more than 16384 bytes"},
        {"20 KB compressed", roms.Write("large.rom.gz", Gzip(Image(20480))), "holds more than 16384 bytes"},
        {"8 KB without a header", roms.Write("data8.rom", Image(8192, false)), "no sideways ROM header"},
        {"a directory", folder, folder.c_str()},
        {"a FIFO", fifo, fifo.c_str()},
        {"no file", roms / "missing.rom", "missing.rom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.Roms[5] = c.path;
        auto h = Build(s);
        const Machine& m = h->GetMachine();
        // This has to be an ASSERT, as the lines below index the first note.
        ASSERT_EQ(m.SlotNotes().size(), 1u);
        // With a start position of 0, rfind can match nowhere but at the beginning, so this is a
        // prefix test.
        EXPECT_EQ(m.SlotNotes()[0].rfind("ROM5: ", 0), 0u) << m.SlotNotes()[0];
        EXPECT_NE(m.SlotNotes()[0].find(c.said), std::string::npos) << m.SlotNotes()[0];
        EXPECT_FALSE(h->GetUla().UserFitted(5));
        EXPECT_EQ(h->GetUla().SlotType(5), Ula::SLOT_EMPTY);
        EXPECT_EQ(PagedByte(*h, 5, 0x8123), 0x81);  // the floating bus
        h->RunFrames(2);
    }
}

TEST_F(SidewaysSlots, PagesTheMachineOwnsAndThePlus3sSlotAreRefused)
{
    // A full-size image with a header, so a refusal below can come from the page or the settings
    // but not from the file.
    const std::string rom = roms.Write("tool.rom", Image(16384));
    struct Case {
        int page;
        bool plus3, over;
        bool fitted;
    };
    // Page 4 is refused when the Plus 3 is on without the override, and fitted when the Plus 3 is
    // off or both are set.
    const Case cases[] = {
        {8, false, false, false}, {9, false, false, false}, {10, false, false, false}, {11, false, false, false},
        {4, true, false, false},  {4, false, false, true},  {4, true, true, true},     {15, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + (c.plus3 ? " Plus 3" : "") + (c.over ? " over" : ""));
        Settings s;
        s.Plus3 = c.plus3;
        s.Autoconfigure = false;
        s.Rom4OverPlus3 = c.over;
        s.Roms[c.page] = rom;
        auto h = Build(s);
        // A note must appear exactly when the image is refused.
        EXPECT_EQ(h->GetMachine().SlotNotes().empty(), c.fitted);
        EXPECT_EQ(h->GetUla().UserFitted(c.page), c.fitted);
        if (c.fitted) {
            EXPECT_EQ(PagedByte(*h, c.page, 0x8123), 0x23);
        }
    }
}

// An 8 KB image answers in both halves; a 16 KB one without a header is
// fitted (some utility images are data), gzip or plain.
TEST_F(SidewaysSlots, ImagesAreFittedMirroredOrWhole)
{
    Settings s;
    // 0xA123 is offset 0x2123 in the slot; less the 8 KB (0x2000) of the image that is 0x123, so
    // both halves give 0x23.
    s.Roms[1] = roms.Write("eight.rom", Image(8192));
    s.Roms[2] = roms.Write("data.rom.gz", Gzip(Image(16384, false)));
    s.Roms[13] = "RAM";
    // "~/" is the user's home folder.
    roms.Write("tilde.rom", Image(16384));
    s.Roms[3] = "~/tilde.rom";
    const char* home = std::getenv("HOME");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string previous = home ? home : "";
    ::setenv("HOME", roms.path.c_str(), 1);
    // The machine must be built while HOME points at the ROM folder, or "~/tilde.rom" would be
    // looked for in the real home.
    auto h = Build(s);
    ::setenv("HOME", previous.c_str(), 1);
    EXPECT_TRUE(h->GetMachine().SlotNotes().empty());
    EXPECT_EQ(PagedByte(*h, 1, 0x8123), 0x23);
    EXPECT_EQ(PagedByte(*h, 1, 0xA123), 0x23);
    EXPECT_EQ(PagedByte(*h, 2, 0xA123), 0x23);
    EXPECT_EQ(PagedByte(*h, 3, 0xA123), 0x23);
    EXPECT_TRUE(h->GetUla().SidewaysRam(13));
    EXPECT_FALSE(h->GetUla().SidewaysRam(1));
}

TEST_F(SidewaysSlots, SidewaysRamReadsAndWritesOnlyWhilePaged)
{
    Settings s;
    s.Roms[6] = "ram";
    s.Roms[7] = roms.Write("tool.rom", Image(16384));
    auto h = Build(s);
    // Fresh sideways RAM reads as zero. The call also leaves page 6 in, so the two writes that
    // follow land in it.
    EXPECT_EQ(PagedByte(*h, 6, 0x9000), 0x00);
    h->Poke(0x9000, 0x77);
    h->Poke(0xBFFF, 0x66);
    EXPECT_EQ(h->Peek(0x9000), 0x77);
    // A ROM slot keeps its bytes; the RAM is still there when paged back.
    EXPECT_EQ(PagedByte(*h, 7, 0x9000), 0x00);
    // The write must neither change the ROM, whose byte at offset 0x1000 is 0x00, nor reach the
    // RAM in slot 6, which still holds 0x77 when paged back.
    h->Poke(0x9000, 0x55);
    EXPECT_EQ(h->Peek(0x9000), 0x00);
    EXPECT_EQ(PagedByte(*h, 6, 0x9000), 0x77);
    EXPECT_EQ(h->Peek(0xBFFF), 0x66);
    // The Reset command (and BREAK) leave it; a reconfiguration is a power-on.
    h->GetMachine().Reset();
    h->RunFrames(3);
    std::vector<uint8_t> ram;
    ASSERT_TRUE(h->GetUla().ReadSidewaysRam(6, ram));
    // Index 0x1000 is address 0x9000 less the slot's base, 0x8000.
    EXPECT_EQ(ram[0x1000], 0x77);
    h->GetMachine().Configure(s);
    ASSERT_TRUE(h->GetUla().ReadSidewaysRam(6, ram));
    EXPECT_EQ(ram[0x1000], 0x00);
}

TEST_F(SidewaysSlots, AnImageLoadsIntoSidewaysRamAndNowhereElse)
{
    Settings s;
    s.Roms[6] = "ram";
    auto h = Build(s);
    Ula& ula = h->GetUla();
    const std::string image = roms.Write("tool.rom", Image(16384));
    // Slot 5 was not set up as RAM, so even a good image is refused.
    EXPECT_FALSE(ula.LoadIntoSidewaysRam(5, image));
    EXPECT_FALSE(ula.LoadIntoSidewaysRam(6, roms.Write("small.rom", Image(100))));
    EXPECT_NE(ula.RomError().find("holds 100 bytes"), std::string::npos);
    ASSERT_TRUE(ula.LoadIntoSidewaysRam(6, image)) << ula.RomError();
    EXPECT_EQ(PagedByte(*h, 6, 0x8123), 0x23);
    h->Poke(0x8123, 0x99);  // still RAM
    EXPECT_EQ(h->Peek(0x8123), 0x99);
}

// The chunk of our own: saved only with sideways RAM, restored into it; a
// damaged one changes nothing; a slot that holds a ROM here keeps it.
TEST_F(SidewaysSlots, SnapshotsCarryTheSidewaysRam)
{
    Settings none, ram;
    ram.Roms[12] = "ram";
    auto a = Build(ram);
    // Called for its paging alone; the write below needs slot 12 in place.
    PagedByte(*a, 12, 0x8000);
    a->Poke(0x8001, 0x42);
    FileSnapshotMedia files;
    // Plain packing leaves the chunk's bytes as they are, so they can be searched for here and
    // altered further down.
    std::vector<uint8_t> image = SaveSnapshot(a->GetMachine(), files, SnapshotPacking::Plain);
    auto hasChunk = [](const std::vector<uint8_t>& bytes) {
        for (size_t i = 12; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0x04 && bytes[i + 1] == 0xFF && bytes[i + 2] == 0x03 && bytes[i + 3] == 0x40)
                return true;
        return false;
    };
    EXPECT_TRUE(hasChunk(image));
    auto plain = Build(none);
    EXPECT_FALSE(hasChunk(SaveSnapshot(plain->GetMachine(), files, SnapshotPacking::Plain)));

    std::vector<uint8_t> bytes;
    {
        // This machine was configured with nothing in slot 12, yet loading gives it the RAM and
        // its contents without a note.
        auto b = Build(none);
        SnapshotLoad load = LoadSnapshot(b->GetMachine(), image.data(), image.size(), files);
        EXPECT_TRUE(load.notes.empty());
        ASSERT_TRUE(b->GetUla().ReadSidewaysRam(12, bytes));
        EXPECT_EQ(bytes[1], 0x42);
    }
    {
        // With a ROM in slot 12 the load leaves one note naming the slot, and the ROM's own byte
        // still answers.
        Settings rom;
        rom.Roms[12] = roms.Write("tool.rom", Image(16384));
        auto c = Build(rom);
        SnapshotLoad load = LoadSnapshot(c->GetMachine(), image.data(), image.size(), files);
        ASSERT_EQ(load.notes.size(), 1u);
        EXPECT_NE(load.notes[0].find("slot 12"), std::string::npos);
        EXPECT_EQ(PagedByte(*c, 12, 0x8123), 0x23);
    }
    {
        // The page byte of the one slot made BASIC's.
        std::vector<uint8_t> damaged = image;
        // Stopping eight bytes short of the end keeps the write to `i + 8` inside the data.
        for (size_t i = 12; i + 8 < damaged.size(); ++i)
            if (damaged[i] == 0x04 && damaged[i + 1] == 0xFF) {
                damaged[i + 8] = 10;
                break;
            }
        auto d = Build(ram);
        SnapshotLoad load = LoadSnapshot(d->GetMachine(), damaged.data(), damaged.size(), files);
        ASSERT_EQ(load.notes.size(), 1u);
        EXPECT_NE(load.notes[0].find("sideways RAM"), std::string::npos);
        ASSERT_TRUE(d->GetUla().ReadSidewaysRam(12, bytes));
        // `bytes` last held 0x42 here, from the good load, so a zero shows that this machine's RAM
        // was read and left untouched.
        EXPECT_EQ(bytes[1], 0x00);
    }
}
