#include "machine/Snapshot.h"

#include <cstring>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "machine/Machine.h"
#include "cpu/MemoryStore.h"
#include "display/Display.h"
#include "machine/Diagnostics.h"
#include "machine/Messages.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "ula/Ula.h"

namespace {

// The longest a disc command takes while served: a spin-up of six
// revolutions and a sector not found after five, about 2.2 s.
constexpr int IDLE_WAIT_FRAMES = 150;

void Put32(UefChunk& chunk, uint32_t value)
{
    chunk.Put16(uint16_t(value));
    chunk.Put16(uint16_t(value >> 16));
}

// A data byte of the memory store, whose pages hold their 256 data bytes
// packed four to a word ahead of their companion words.
uint8_t StoreByte(const Cpu& cpu, uint32_t storeAddress)
{
    uint32_t word = cpu.StoreWords()[(storeAddress / 256) * MemoryStore::PAGE_WORDS + (storeAddress % 256) / 4];
    return uint8_t(word >> (8 * (storeAddress % 4)));
}

}  // namespace

bool SaveSnapshot(Machine& machine, const char* path, std::string* error)
{
    Cpu& cpu = machine.GetCpu();
    // A disc command in progress lives on the controller's stack, which no
    // snapshot holds: the machine runs on, whole frames at a time, until the
    // controller is idle. A command that the program stops serving never
    // ends; after the bound the snapshot is taken as if it was terminated.
    Plus3& plus3 = machine.GetPlus3();
    // It is also taken at a frame's end, where a restored machine starts its
    // frame (a quick save comes between any two slices).
    machine.RunToFrameEnd();
    int waited = 0;
    for (; machine.CurrentSettings().Plus3 && plus3.ControllerBusy() && waited < IDLE_WAIT_FRAMES; ++waited)
        machine.RunFrames(1);
    if (waited)
        diagnostics::Print("snapshot: taken %d frames later, when the disc controller %s\n", waited,
                           plus3.ControllerBusy() ? "had still not finished its command" : "was idle");
    cpu.Notify(MSG_PRIVATE, nullptr, 0);

    UefFile file;
    if (!file.Open(path, 0x000A, "w")) {
        if (error)
            *error = std::string(path) + ": cannot write";
        return false;
    }
    // The file's first chunk, made by Open, carries the origin text.
    {
        static const char origin[] = "Ombrix " OMBRIX_VERSION " machine state";
        UefCursor* cursor = file.NewCursor();
        cursor->Peek()->PutBlock(origin, sizeof origin);
        delete cursor;
    }

    CpuRegisters registers;
    cpu.GetRegisters(registers);
    bool made = true;
    if (UefChunk* chunk = file.AddChunk(0x0400)) {
        uint8_t bytes[8] = {0, registers.A, registers.P, registers.X, registers.Y, registers.S,
                            uint8_t(registers.PC), uint8_t(registers.PC >> 8)};
        chunk->PutBlock(bytes, sizeof bytes);
    } else {
        made = false;
    }

    if (UefChunk* chunk = file.AddChunk(0x0410)) {
        uint32_t ramSize = machine.CurrentSettings().SloggerMRB == 2 ? 0x10000 : 0x8000;
        uint32_t base = machine.GetUla().RamBase(false);
        std::vector<uint8_t> ram(ramSize, 0);
        if (uint64_t(base) + ramSize <= cpu.StoreSize())
            for (uint32_t i = 0; i < ramSize; i++)
                ram[i] = StoreByte(cpu, base + i);
        uint8_t head[2] = {0, 0};
        chunk->PutBlock(head, 2);
        chunk->PutBlock(ram.data(), ramSize);
    } else {
        made = false;
    }

    if (UefChunk* chunk = file.AddChunk(0x0412)) {
        chunk->PutByte(0);
        Put32(*chunk, registers.aCompanion);
        Put32(*chunk, registers.carryCompanion);
        Put32(*chunk, registers.xCompanion);
        Put32(*chunk, registers.yCompanion);
    } else {
        made = false;
    }

    // The ULA's registers as register writes restore them. The page check
    // never matches, so the restore writes the paged ROM once and does not
    // clear the display-end interrupt on the way.
    Display& display = machine.GetDisplay();
    Ula& ula = machine.GetUla();
    if (UefChunk* chunk = file.AddChunk(0x0401)) {
        uint16_t start = display.ScreenStart();
        uint8_t bytes[18] = {0, ula.InterruptEnable(), ula.InterruptStatus(),
                             uint8_t((start >> 1) & 0xE0), uint8_t((start >> 9) & 0x3F), 0,
                             ula.RomPage(), 0xFF, ula.SoundDivider(), ula.Control()};
        for (int i = 0; i < 8; i++)
            bytes[10 + i] = display.PaletteRegister(i);
        chunk->PutBlock(bytes, sizeof bytes);
    } else {
        made = false;
    }

    // Multiplexed display and the extra palette it shows.
    if (display.MultiplexRequested()) {
        UefChunk* mode = file.AddChunk(0x0006);
        UefChunk* colours = file.AddChunk(0x0007);
        if (mode && colours) {
            mode->PutByte(1);
            uint8_t entries[256 * 4];
            display.GetExtraPalette(entries);
            for (int i = 0; i < 256; i++)
                colours->PutBlock(entries + 4 * i, 3);
        } else {
            made = false;
        }
    }

    made = SaveOwnStateChunks(machine, file) && made;

    bool written = file.Close();
    if (error)
        *error = !written ? file.Error() : !made ? std::string(path) + ": out of memory" : "";
    return made && written;
}
