#include <gtest/gtest.h>

#include <memory>

#include "cpu/Cpu.h"
#include "machine/Machine.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

// Plain RAM over the whole address space when the Ula has built no memory
// (RAM then starts at store address 0, where the Ula's RamBase points).
void EnsureMemory(Cpu& cpu)
{
    if (cpu.StoreSize() > 0)
        return;
    ASSERT_TRUE(cpu.AllocStore(0x10000));
    cpu.AllocMaps(1);
    cpu.EditMap(0);
    cpu.MapRead(0, 0, 0x10000);
    cpu.MapWrite(0, 0, 0x10000);
    for (int r = 0; r < 8; ++r)
        cpu.SetRegionMap(r, 0);
}

uint8_t RamByte(const Cpu& cpu, uint32_t address)
{
    uint8_t byte = 0;
    cpu.PeekMemoryByte(0x0000, address, byte);
    return byte;
}

// Applies the single chunk of a one-chunk file to the machine.
bool ApplyOnly(Machine& machine, const TempDir& dir, uint16_t id, const Bytes& data)
{
    std::string path = dir / "state.uef";
    EXPECT_TRUE(WritePlain(path, UefBytes().Chunk(id, data).bytes));
    UefFile file;
    EXPECT_TRUE(file.Open(path.c_str(), 0x000A, "r"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    return machine.ApplyStateChunk(cursor->Peek());
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override { EnsureMemory(machine.GetCpu()); }
    TempDir dir;
    Machine machine{Settings()};
};

}  // namespace

// A register chunk cut short after Y: the missing bytes read as 0xFF.
TEST_F(Snapshot, ShortRegisterChunkGivesStackAndCounterOfAllOnes)
{
    Cpu& cpu = machine.GetCpu();
    CpuRegisters before;
    before.aCompanion = 0x11111111;
    cpu.SetRegisters(before);
    machine.Broadcast(MSG_RESET, nullptr, 0);  // as at start-up

    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0400, {0x00, 0x12, 0xC3, 0x34, 0x56}));
    CpuRegisters after;
    cpu.GetRegisters(after);
    EXPECT_EQ(after.A, 0x12);
    EXPECT_EQ(after.P, 0xF3);  // B and bit 5 always set on restore
    EXPECT_EQ(after.X, 0x34);
    EXPECT_EQ(after.Y, 0x56);
    EXPECT_EQ(after.S, 0xFF);
    EXPECT_EQ(after.PC, 0xFFFF);
    EXPECT_EQ(after.aCompanion, 0x11111111u);  // companions kept
    // The start-up reset would otherwise undo the restored registers.
    EXPECT_EQ(cpu.State().resetRequest, 0);
}

TEST_F(Snapshot, CompanionChunkSetsTheFourCompanions)
{
    Bytes data = {0};
    for (uint32_t word : {0xA0A0A0A0u, 0x0000000Fu, 0xB0B0B0B0u, 0xC0C0C0C0u})
        for (int i = 0; i < 4; i++)
            data.push_back(uint8_t(word >> (8 * i)));
    ASSERT_TRUE(ApplyOnly(machine, dir, 0x0412, data));
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    EXPECT_EQ(registers.aCompanion, 0xA0A0A0A0u);
    EXPECT_EQ(registers.carryCompanion, 0xFu);
    EXPECT_EQ(registers.xCompanion, 0xB0B0B0B0u);
    EXPECT_EQ(registers.yCompanion, 0xC0C0C0C0u);
}

// RAM is restored in whole pages and never past its end.
TEST_F(Snapshot, MemoryChunkRestoresWholePagesOfRam)
{
    struct Case {
        uint32_t bytes;
        uint32_t restored;
    } cases[] = {{32768, 32768}, {1000, 768}, {40000, 32768}};
    Cpu& cpu = machine.GetCpu();
    for (const Case& c : cases) {
        for (uint32_t a = 0; a < 0x8000; a++)
            cpu.PokeMemory(0, a, 0xEE, 0);
        Bytes data = {0x00, 0x00};
        for (uint32_t i = 0; i < c.bytes; i++)
            data.push_back(uint8_t(i * 3 + i / 256));
        ASSERT_TRUE(ApplyOnly(machine, dir, 0x0410, data));
        uint32_t wrong = 0;
        for (uint32_t a = 0; a < 0x8000; a++)
            wrong += RamByte(cpu, a) != (a < c.restored ? uint8_t(a * 3 + a / 256) : 0xEE);
        EXPECT_EQ(wrong, 0u) << c.bytes << " bytes";
    }
    // A non-zero format byte restores nothing but is still recognised.
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0410, {0x00, 0x01, 0x55}));
    EXPECT_EQ(RamByte(cpu, 0), 0x00);
}

TEST_F(Snapshot, UnknownChunksAreSkipped)
{
    for (uint16_t id : {0x0000, 0x0100, 0x0402, 0x0999, 0xFFFF})
        EXPECT_FALSE(ApplyOnly(machine, dir, id, {1, 2, 3})) << std::hex << id;
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0411, {}));
    // Named disc ROMs are not supported, but the chunk is known.
    EXPECT_TRUE(ApplyOnly(machine, dir, 0x0008, {0x01, 0x01, 'x', 0}));
    EXPECT_FALSE(machine.ApplyStateChunk(nullptr));
}

// A snapshot file without tape chunks: every chunk is visited once and the
// result tells whether any was recognised.
TEST_F(Snapshot, OpenMediaAppliesEveryChunkOfASnapshot)
{
    std::string known = dir / "known.uef";
    ASSERT_TRUE(WritePlain(known, UefBytes()
                                      .Chunk(0x0000, {'h', 'i', 0})
                                      .Chunk(0x0400, {0, 1, 0, 2, 3, 0xF0, 0x00, 0xC0})
                                      .Chunk(0x0999, {})
                                      .Chunk(0x0400, {0, 4, 0, 5, 6, 0xE0, 0x34, 0xD2})
                                      .bytes));
    std::string unknown = dir / "unknown.UEF";
    ASSERT_TRUE(WritePlain(unknown, UefBytes().Chunk(0x0000, {'h', 'i', 0}).Chunk(0x0999, {}).bytes));

    EXPECT_FALSE(machine.OpenMedia(unknown.c_str()));
    EXPECT_FALSE(machine.OpenMedia((dir / "absent.uef").c_str()));
    EXPECT_TRUE(machine.OpenMedia(known.c_str()));
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    EXPECT_EQ(registers.A, 4);  // the later chunk applied last
    EXPECT_EQ(registers.S, 0xE0);
    EXPECT_EQ(registers.PC, 0xD234);
    EXPECT_TRUE(machine.CurrentSettings().Plus3);  // auto-configured for a snapshot
}
