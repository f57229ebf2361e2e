// The snapshot as bytes: what a front end without files (a serializer, a
// rewind ring) saves and loads, which is the very file the program writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "cpu/Cpu.h"
#include "fixtures/MachineHarness.h"
#include "host/SnapshotFiles.h"
#include "machine/Machine.h"
#include "machine/Snapshot.h"
#include "tape/TapeSource.h"
#include "uef/UefFixtures.h"

namespace {

// An owner with no files at all: a machine without a tape or disc needs none.
class NoMediaFiles final : public SnapshotMediaAccess {
public:
    std::string Name(const std::string& path) override { return path; }
    bool Hash(const std::string&, uint64_t&) override { return false; }
    std::unique_ptr<TapeSource> OpenTape(const std::string&, std::string&) override { return nullptr; }
    bool OpenDisc(Plus3&, const std::string&, std::string&) override { return false; }
};

struct Taken {
    CpuRegisters registers;
    Bytes ram;
};

Taken Take(Machine& m)
{
    Taken t;
    m.GetCpu().GetRegisters(t.registers);
    for (uint32_t a = 0; a < 0x8000; ++a) {
        uint8_t b = 0;
        m.GetCpu().PeekMemoryByte(0, a, b);
        t.ram.push_back(b);
    }
    return t;
}

void ExpectSame(const Taken& a, const Taken& b)
{
    EXPECT_EQ(a.registers.PC, b.registers.PC);
    EXPECT_EQ(a.registers.A, b.registers.A);
    EXPECT_EQ(a.registers.S, b.registers.S);
    EXPECT_EQ(a.registers.P, b.registers.P);
    EXPECT_TRUE(a.ram == b.ram);
}

Bytes Gzip(const Bytes& plain)
{
    uLongf size = compressBound(uLong(plain.size())) + 64;
    Bytes packed(size);
    z_stream s{};
    deflateInit2(&s, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    s.next_in = const_cast<Bytef*>(plain.data());
    s.avail_in = uInt(plain.size());
    s.next_out = packed.data();
    s.avail_out = uInt(packed.size());
    deflate(&s, Z_FINISH);
    packed.resize(s.total_out);
    deflateEnd(&s);
    return packed;
}

}  // namespace

// The compressed image is the file --save-state writes, byte for byte; the
// plain one is that file inflated. Either restores the machine with no file
// in sight.
TEST(SnapshotBytes, AreTheProgramsFileAndRestoreWithoutOne)
{
    TempDir dir;
    NoMediaFiles none;
    MachineHarness h(Settings{}, OMBRIX_ROM_DIR);
    h.Reset();
    h.RunFrames(7);
    Machine& m = h.GetMachine();
    const Bytes packed = SaveSnapshot(m, none);
    const Bytes plain = SaveSnapshot(m, none, SnapshotPacking::Plain);
    const std::string path = dir / "state.uef";
    ASSERT_TRUE(SaveSnapshot(m, path.c_str()));
    const std::string file = TempDir::Read(path);
    EXPECT_TRUE(Bytes(file.begin(), file.end()) == packed);
    EXPECT_TRUE(ReadDecompressed(path) == plain);
    const Taken saved = Take(m);

    for (const Bytes* image : {&packed, &plain}) {
        MachineHarness other(Settings{}, OMBRIX_ROM_DIR);
        other.Reset();
        other.RunFrames(2);
        SnapshotLoad load = LoadSnapshot(other.GetMachine(), image->data(), image->size(), none);
        EXPECT_TRUE(load.container && load.restored && load.hardwareRestored);
        EXPECT_EQ(load.damage, "");
        EXPECT_TRUE(load.notes.empty());
        ExpectSame(Take(other.GetMachine()), saved);
    }
}

// An image cut anywhere within its state, plain or compressed, is refused
// whole and says why; one cut inside its container header is no snapshot.
TEST(SnapshotBytes, ACutImageIsRefusedWholeAndChangesNothing)
{
    NoMediaFiles none;
    MachineHarness h(Settings{}, OMBRIX_ROM_DIR);
    h.Reset();
    h.RunFrames(5);
    const Bytes plain = SaveSnapshot(h.GetMachine(), none, SnapshotPacking::Plain);
    const Bytes packed = SaveSnapshot(h.GetMachine(), none);

    MachineHarness other(Settings{}, OMBRIX_ROM_DIR);
    other.Reset();
    other.RunFrames(3);
    Machine& m = other.GetMachine();
    const Taken before = Take(m);
    // The processor chunk's data follows the container header and the
    // origin chunk.
    const size_t origin = plain[14] | plain[15] << 8;
    const size_t registers = 12 + 6 + origin + 6;
    struct Cut {
        const Bytes* image;
        size_t keep;
        bool container;
        const char* why;
    } cuts[] = {
        {&plain, 8, false, ""},
        {&plain, registers + 2, true, "its chunk 0x0400 is cut short (2 of its 8 bytes)"},
        {&plain, 20000, true, "its chunk 0x0410 is cut short"},
        {&plain, plain.size() - 5, true, "its chunk 0xFF03 is cut short"},
        {&packed, packed.size() / 2, true, "its chunk 0x0410 is cut short"},
        {&packed, packed.size() - 4, true, "its compressed data is cut short or damaged"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(std::to_string(cut.keep) + " of " + std::to_string(cut.image->size()));
        SnapshotLoad load = LoadSnapshot(m, cut.image->data(), cut.keep, none);
        EXPECT_EQ(load.container, cut.container);
        EXPECT_NE(load.damage.find(cut.why), std::string::npos) << load.damage;
        EXPECT_FALSE(load.restored);
        ExpectSame(Take(m), before);
    }
}

// A small compressed image that inflates past the bound a snapshot may take
// is refused, having taken no more than the bound.
TEST(SnapshotBytes, AnImageInflatingPastItsBoundIsRefused)
{
    Bytes plain = UefBytes()
                      .Chunk(0x0400, {0x00, 0x12, 0x30, 0x34, 0x56, 0xF0, 0x00, 0xD0})
                      .Chunk(0x0401, Bytes(18, 0))
                      .Chunk(0x0410, {0x00, 0x01})
                      .Header(0x0000, uint32_t(SNAPSHOT_MAX_BYTES))
                      .bytes;
    plain.resize(plain.size() + SNAPSHOT_MAX_BYTES, 0);
    const Bytes packed = Gzip(plain);
    ASSERT_LT(packed.size(), SNAPSHOT_MAX_BYTES / 64);

    NoMediaFiles none;
    Machine machine{Settings()};
    SnapshotLoad load = LoadSnapshot(machine, packed.data(), packed.size(), none);
    EXPECT_TRUE(load.container);
    EXPECT_EQ(load.damage, "it holds more than the 64 MB a snapshot may");
    EXPECT_FALSE(load.restored);
}
