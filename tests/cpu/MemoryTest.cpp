/*
 * Checks the processor's memory from the store up: where bytes and their companions lie, how page
 * maps lead addresses to store pages, and how registers come back after packing. The set-up has a
 * fixed order: allocate the store, allocate maps, choose one with EditMap, map pages into it, then
 * point a region at it with SetRegionMap. Pokes and peeks go through those maps, while StoreByte
 * reads the store directly, so a test can tell where a write really landed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/Cpu.h"

namespace {

// A store with RAM at store 0 and a "ROM" of 16 KB after a scratch page,
// mapped the way the Ula maps the standard machine.
struct MappedCpu {
    Cpu cpu;
    uint32_t ram = 0, rom = 0, sink = 0;

    MappedCpu()
    {
        // EXPECT is used because a fatal ASSERT returns from its function and cannot be used in a
        // constructor. The size is the sum of the three allocations below, which come out as RAM
        // at 0, the sink at 0x8000 and the ROM at 0x8100.
        EXPECT_TRUE(cpu.AllocStore(0x8000 + 0x100 + 0x4000));
        ram = cpu.StoreAlloc(0x8000);
        sink = cpu.StoreAlloc(0x100);
        rom = cpu.StoreAlloc(0x4000);
        // Multiplying by the odd number 7 gives each of the 256 bytes in a page its own value;
        // offset 1 holds 8. No companions are loaded, and the ROM's are expected to read as 0.
        std::vector<uint8_t> image(0x4000);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 7 + 1);
        cpu.LoadStore(rom, 0x4000, image.data(), nullptr);
        cpu.AllocMaps(1);
        cpu.EditMap(0);
        cpu.MapRead(0x0000, ram, 0x8000);
        cpu.MapWrite(0x0000, ram, 0x8000);
        cpu.MapRead(0x8000, rom, 0x4000);
        cpu.MapWriteSink(0x8000, sink, 0x4000);
        for (int r = 7; r >= 0; --r)
            cpu.SetRegionMap(r, 0);
    }
};

uint8_t StoreByte(const Cpu& cpu, uint32_t a)
{
    // A page takes 1,280 bytes: 256 data bytes, then 256 companions of four bytes. Address 0x2A7
    // is offset 167 of page 2, so its byte is at 2 * 1280 + 167 = 2727.
    return reinterpret_cast<const uint8_t*>(cpu.StoreWords())[(a / 256) * 1280 + a % 256];
}

}  // namespace

TEST(MemoryStore, LayoutMatchesTheGatherWordIndices)
{
    Cpu cpu;
    ASSERT_TRUE(cpu.AllocStore(0x1000));
    cpu.AllocMaps(1);
    cpu.EditMap(0);
    cpu.MapRead(0, 0, 0x1000);
    cpu.MapWrite(0, 0, 0x1000);
    // The pokes below pass code address 0, so region 0 is the one that needs a map.
    cpu.SetRegionMap(0, 0);
    // Byte a goes to byte a % 4 of word (a/256)*320 + (a%256)/4, and its
    // companion to word (a/256)*320 + 64 + a%256.
    for (uint32_t a : {0x000u, 0x001u, 0x0FFu, 0x100u, 0x2A7u, 0xFFFu}) {
        // For a = 0x2A7 this stores 0xA7 in the top byte of word 2 * 320 + 41 = 681, and the
        // companion in word 2 * 320 + 64 + 167 = 871.
        cpu.PokeMemory(0, a, uint8_t(0xA0 + (a & 0x1F)), 0x12340000u + a);
        const uint32_t* words = cpu.StoreWords();
        uint32_t word = words[(a / 256) * 320 + (a % 256) / 4];
        EXPECT_EQ((word >> (8 * (a % 4))) & 0xFF, 0xA0 + (a & 0x1F)) << std::hex << a;
        EXPECT_EQ(words[(a / 256) * 320 + 64 + a % 256], 0x12340000u + a) << std::hex << a;
        EXPECT_EQ(StoreByte(cpu, a), 0xA0 + (a & 0x1F));
    }
}

TEST(MemoryStore, AllocRoundsUpAndTakesInSequence)
{
    MemoryStore store;
    ASSERT_TRUE(store.Alloc(0x58101));
    EXPECT_EQ(store.Size(), 0x58104u);
    // 5 bytes of storage per store address, zero-filled.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(store.Words());
    EXPECT_EQ(bytes[5 * 0x58104 - 1], 0);
    EXPECT_EQ(store.Take(0x8000), 0u);
    EXPECT_EQ(store.Take(0x4000), 0x8000u);
    EXPECT_EQ(store.Take(0x100), 0xC000u);
    ASSERT_TRUE(store.Alloc(0x100));
    EXPECT_EQ(store.Take(1), 0u) << "a new store restarts the cursor";
}

TEST(MemoryStore, AbsurdSizeIsRefused)
{
    MemoryStore store;
    // Rounding this size up to a multiple of four in 32 bits would wrap to 0, so it has to be
    // refused before it can pass for a tiny store.
    EXPECT_FALSE(store.Alloc(0xFFFFFFFFu));
    EXPECT_EQ(store.Size(), 0u);
}

TEST(MemoryStore, LoadCopiesWholePagesOnly)
{
    Cpu cpu;
    ASSERT_TRUE(cpu.AllocStore(0x5000));
    std::vector<uint8_t> image(0x4100, 0x5A);
    std::vector<uint32_t> companions(0x41 * 256, 0xCAFEF00D);
    // 0x40FF bytes are 64 whole pages and 255 bytes over, so the copy ends at 0x3FFF.
    cpu.LoadStore(0x0000, 0x40FF, image.data(), companions.data());
    EXPECT_EQ(StoreByte(cpu, 0x3FFF), 0x5A);
    EXPECT_EQ(StoreByte(cpu, 0x4000), 0x00) << "the partial 65th page is not copied";
    EXPECT_EQ(cpu.StoreWords()[0x3F * 320 + 64 + 0xFF], 0xCAFEF00Du);
    EXPECT_EQ(cpu.StoreWords()[0x40 * 320 + 64], 0u);

    cpu.LoadStore(0x4800, 0xFF, image.data(), nullptr);
    EXPECT_EQ(StoreByte(cpu, 0x4800), 0x00) << "less than a page copies nothing";

    // Past the end of the store nothing is written.
    cpu.LoadStore(0x4F00, 0x4000, image.data(), companions.data());
    // One page is left between 0x4F00 and the end at 0x5000, and that one is still filled.
    EXPECT_EQ(StoreByte(cpu, 0x4FFF), 0x5A);
}

TEST(PageMaps, WriteSinkSwallowsRomWrites)
{
    MappedCpu m;
    uint8_t romByte = 0, byte = 0;
    uint32_t companion = 0;
    m.cpu.PeekMemory(0x0000, 0x8001, romByte, companion);
    m.cpu.PokeMemory(0x0000, 0x8001, 0x77, 0xABCD);
    // Every page of the range writes the one scratch page.
    EXPECT_EQ(StoreByte(m.cpu, m.sink + 1), 0x77);
    m.cpu.PokeMemory(0x0000, 0x9001, 0x66, 0);
    EXPECT_EQ(StoreByte(m.cpu, m.sink + 1), 0x66);
    m.cpu.PeekMemory(0x0000, 0x8001, byte, companion);
    EXPECT_EQ(byte, romByte) << "the ROM still reads as loaded";
    EXPECT_EQ(companion, 0u);
    EXPECT_EQ(StoreByte(m.cpu, m.rom + 1), romByte);
}

TEST(PageMaps, PeekUsesTheRegionOfTheCodeAddress)
{
    MappedCpu m;
    // A second map that sees other RAM at page 0x30.
    m.cpu.AllocMaps(3);
    for (int i = 0; i < 3; ++i) {
        m.cpu.EditMap(i);
        m.cpu.MapRead(0x0000, m.ram, 0x8000);
        m.cpu.MapWrite(0x0000, m.ram, 0x8000);
    }
    m.cpu.EditMap(1);
    // Only reads of the page are redirected. Writes to 0x3000 still reach RAM at 0x3000, which is
    // how 0x33 gets there below.
    m.cpu.MapRead(0x3000, m.ram + 0x100, 0x100);
    m.cpu.EditMap(2);
    m.cpu.MapRead(0x3000, m.ram + 0x200, 0x100);
    m.cpu.SetRegionMap(6, 1);
    m.cpu.SetRegionMap(7, 2);
    m.cpu.PokeMemory(0, 0x0100, 0x11, 0);
    m.cpu.PokeMemory(0, 0x0200, 0x22, 0);
    m.cpu.PokeMemory(0, 0x3000, 0x33, 0);

    uint8_t byte = 0;
    // The top three bits of the code address choose the region: 0xC123 gives 6 and so map 1,
    // 0xE000 gives 7 and so map 2, and 0xDFFF is the last address of region 6.
    m.cpu.PeekMemoryByte(0xC123, 0x3000, byte);
    EXPECT_EQ(byte, 0x11);
    m.cpu.PeekMemoryByte(0xE000, 0x3000, byte);
    EXPECT_EQ(byte, 0x22);
    m.cpu.PeekMemoryByte(0xDFFF, 0x3000, byte);
    EXPECT_EQ(byte, 0x11);
    m.cpu.PeekMemoryByte(0x1FFFF, 0x3000, byte);  // reduced to 16 bits
    EXPECT_EQ(byte, 0x22);
    m.cpu.PeekMemoryByte(0x0000, 0x3000, byte);
    EXPECT_EQ(byte, 0x33);
    // The component Read looks through the top region.
    uint32_t companion = 1;
    EXPECT_FALSE(m.cpu.Read(0x3000, 0, byte, companion));
    EXPECT_EQ(byte, 0x22);
}

TEST(PageMaps, PushStackWrapsTheStackPointer)
{
    MappedCpu m;
    CpuRegisters r;
    // The first push goes to 0x0100, then the pointer wraps within eight bits to 0xFF, so the
    // second goes to 0x01FF and leaves 0xFE.
    r.S = 0x00;
    m.cpu.SetRegisters(r);
    m.cpu.PushStack(0x9C, 0x1234);
    m.cpu.PushStack(0x9D, 0);
    uint8_t byte = 0;
    uint32_t companion = 0;
    m.cpu.PeekMemory(0, 0x0100, byte, companion);
    EXPECT_EQ(byte, 0x9C);
    EXPECT_EQ(companion, 0x1234u);
    m.cpu.PeekMemoryByte(0, 0x01FF, byte);
    EXPECT_EQ(byte, 0x9D);
    m.cpu.GetRegisters(r);
    EXPECT_EQ(r.S, 0xFE);
}

TEST(PageMaps, UnmappedPagesReadZeroAndSwallowWrites)
{
    Cpu cpu;
    // Both start at 1, so a zero seen later must have been written by a peek.
    uint8_t byte = 1;
    uint32_t companion = 1;
    cpu.PeekMemory(0, 0x1234, byte, companion);  // no maps at all yet
    EXPECT_EQ(byte, 0);
    cpu.PokeMemory(0, 0x1234, 5, 5);
    ASSERT_TRUE(cpu.AllocStore(0x100));
    cpu.AllocMaps(1);
    cpu.PokeMemory(0, 0x1234, 5, 5);
    cpu.PeekMemory(0, 0x1234, byte, companion);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(companion, 0u);
    // Mapping beyond the store leaves the page unmapped.
    cpu.EditMap(0);
    cpu.MapRead(0x1200, 0x1000, 0x100);
    cpu.PeekMemoryByte(0, 0x1234, byte);
    EXPECT_EQ(byte, 0);
}

TEST(Registers, PackingRoundTrips)
{
    struct Case {
        // P comes back with bits 4 and 5 set whatever went in: 0x80 | 0x30 is 0xB0, and 0xCF |
        // 0x30 is 0xFF.
        uint8_t in, out;
    } cases[] = {{0x00, 0x30}, {0xFF, 0xFF}, {0x01, 0x31}, {0x02, 0x32}, {0x40, 0x70}, {0x80, 0xB0}, {0xCF, 0xFF}};
    Cpu cpu;
    for (const Case& c : cases) {
        CpuRegisters r;
        r.P = c.in;
        r.A = 1, r.X = 2, r.Y = 3, r.S = 4, r.PC = 0x1234;
        // The carry's companion loses its upper four bits on the way: 0xF7 comes back as 7.
        r.aCompanion = 5, r.xCompanion = 6, r.yCompanion = 7, r.carryCompanion = 0xF7;
        cpu.SetRegisters(r);
        CpuRegisters out;
        cpu.GetRegisters(out);
        EXPECT_EQ(out.P, c.out) << std::hex << int(c.in);
        EXPECT_EQ(out.carryCompanion, 0x7u);
        EXPECT_EQ(out.A + out.X + out.Y + out.S, 10);
        EXPECT_EQ(out.PC, 0x1234);
        EXPECT_EQ(out.aCompanion + out.xCompanion + out.yCompanion, 18u);
    }
}

// Unlike the round trip above, this never calls SetRegisters, so nothing has set bits 4 and 5 of P
// yet.
TEST(Registers, BAndBit5AreClearBeforeAnyUnpack)
{
    Cpu cpu;
    CpuRegisters r;
    cpu.GetRegisters(r);
    // Z is reported set because zeroResult starts at 0.
    EXPECT_EQ(r.P & 0x30, 0);
    EXPECT_EQ(r.P, 0x02);
}
