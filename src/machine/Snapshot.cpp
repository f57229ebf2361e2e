#include "machine/Snapshot.h"

#include <cstring>
#include <vector>

#include "cpu/Cpu.h"
#include "cpu/MemoryStore.h"
#include "display/Display.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/SnapshotSections.h"
#include "uef/UefChunk.h"
#include "ula/Ula.h"

// The sections of the format's own state chunks: each chunk's layout is
// written once, as a list of its fields that the save, the load and the
// count of its fixed bytes all walk.

namespace {

// The largest RAM, shadow mode's.
constexpr uint32_t MOST_RAM = 0x10000;

// The three ways of walking a layout's fields.
struct FieldWriter {
    StateWriter& out;
    void operator()(uint8_t& v) { out.Put8(v); }
    void operator()(uint16_t& v) { out.Put16(v); }
    void operator()(uint32_t& v) { out.Put32(v); }
    template <size_t N>
    void operator()(uint8_t (&v)[N])
    {
        out.bytes.insert(out.bytes.end(), v, v + N);
    }
};
struct FieldReader {
    FormatReader& in;
    void operator()(uint8_t& v) { v = in.Get8(); }
    void operator()(uint16_t& v) { v = in.Get16(); }
    void operator()(uint32_t& v) { v = in.Get32(); }
    template <size_t N>
    void operator()(uint8_t (&v)[N])
    {
        for (uint8_t& byte : v)
            byte = in.Get8();
    }
};
struct FieldCounter {
    uint32_t bytes = 0;
    constexpr void operator()(uint8_t&) { bytes += 1; }
    constexpr void operator()(uint16_t&) { bytes += 2; }
    constexpr void operator()(uint32_t&) { bytes += 4; }
    template <size_t N>
    constexpr void operator()(uint8_t (&)[N])
    {
        bytes += N;
    }
};

template <class Layout>
constexpr uint32_t FixedBytes()
{
    Layout layout{};
    FieldCounter counter;
    layout.Walk(counter);
    return counter.bytes;
}

template <class Layout>
void Put(StateWriter& out, Layout& layout)
{
    FieldWriter writer{out};
    layout.Walk(writer);
}

template <class Layout>
Layout Get(FormatReader& in)
{
    Layout layout{};
    FieldReader reader{in};
    layout.Walk(reader);
    return layout;
}

// 0x0400: the processor's registers. The skip byte is written 0.
struct RegisterLayout {
    uint8_t skip = 0, a = 0, p = 0, x = 0, y = 0, s = 0;
    uint16_t pc = 0;
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(skip), io(a), io(p), io(x), io(y), io(s), io(pc);
    }
};

bool SaveRegisters(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    RegisterLayout layout{0, registers.A, registers.P, registers.X, registers.Y, registers.S, registers.PC};
    Put(out, layout);
    return true;
}

bool LoadRegisters(const SectionLoad& load)
{
    Cpu& cpu = load.machine.GetCpu();
    FormatReader in(load.bytes, load.size);
    RegisterLayout layout = Get<RegisterLayout>(in);
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    registers.A = layout.a;
    registers.P = layout.p;
    registers.X = layout.x;
    registers.Y = layout.y;
    registers.S = layout.s;
    registers.PC = layout.pc;
    cpu.SetRegistersAtBoundary(registers);
    // A reset still pending (the one broadcast at start-up) would throw
    // the restored state away after one instruction.
    cpu.State().resetRequest = 0;
    return true;
}

// 0x0410: a skip byte, a flag (0: the RAM follows), then all RAM from
// address 0: 32 KB, or 64 KB in shadow mode.
struct MemoryLayout {
    uint8_t skip = 0, flag = 0;
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(skip), io(flag);
    }
};

uint32_t RamBytes(const Machine& machine)
{
    return machine.CurrentSettings().SloggerMRB == 2 ? MOST_RAM : 0x8000;
}

// Copies data bytes of the memory store, whose pages hold their 256 data
// bytes in order ahead of their companion words, a page's run at a time.
void CopyStoreBytes(const Cpu& cpu, uint32_t storeAddress, uint32_t n, uint8_t* to)
{
    const auto* words = cpu.StoreWords();
    while (n != 0) {
        const uint32_t offset = storeAddress % 256;
        const uint32_t run = 256 - offset < n ? 256 - offset : n;
        const auto* page = reinterpret_cast<const uint8_t*>(words + (storeAddress / 256) * MemoryStore::PAGE_WORDS);
        std::memcpy(to, page + offset, run);
        to += run;
        storeAddress += run;
        n -= run;
    }
}

bool SaveMemory(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    const Cpu& cpu = machine.GetCpu();
    const uint32_t ramSize = RamBytes(machine);
    const uint32_t base = machine.GetUla().RamStoreAddress();
    MemoryLayout layout;
    Put(out, layout);
    // A machine without its RAM built saves zeros.
    const bool built = uint64_t(base) + ramSize <= cpu.StoreSize();
    // Filled in place: the rewinder saves it twice a second.
    const size_t at = out.bytes.size();
    out.bytes.resize(at + ramSize, 0);
    if (built)
        CopyStoreBytes(cpu, base, ramSize, out.bytes.data() + at);
    return true;
}

bool LoadMemory(const SectionLoad& load)
{
    FormatReader in(load.bytes, load.size);
    if (Get<MemoryLayout>(in).flag != 0)
        return true;
    // Whole pages only, and never past the RAM.
    uint32_t n = uint32_t(in.Left());
    const uint32_t ramSize = RamBytes(load.machine);
    if (n > ramSize)
        n = ramSize;
    Cpu& cpu = load.machine.GetCpu();
    cpu.LoadStore(load.machine.GetUla().RamStoreAddress(), n, in.Here(), nullptr);
    return true;
}

// 0x0412: a skip byte and the register companions.
struct CompanionLayout {
    uint8_t skip = 0;
    uint32_t a = 0, carry = 0, x = 0, y = 0;
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(skip), io(a), io(carry), io(x), io(y);
    }
};

bool SaveCompanions(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    CpuRegisters registers;
    machine.GetCpu().GetRegisters(registers);
    CompanionLayout layout{0, registers.aCompanion, registers.carryCompanion, registers.xCompanion,
                           registers.yCompanion};
    Put(out, layout);
    return true;
}

bool LoadCompanions(const SectionLoad& load)
{
    Cpu& cpu = load.machine.GetCpu();
    FormatReader in(load.bytes, load.size);
    CompanionLayout layout = Get<CompanionLayout>(in);
    CpuRegisters registers;
    cpu.GetRegisters(registers);
    registers.aCompanion = layout.a;
    registers.carryCompanion = layout.carry;
    registers.xCompanion = layout.x;
    registers.yCompanion = layout.y;
    cpu.SetRegistersAtBoundary(registers);
    return true;
}

// 0x0401: the ULA's registers, restored as register writes, so that every
// side effect happens as if the processor had written them (paging, sound,
// screen mode, cassette mode).
struct UlaLayout {
    uint8_t skip = 0, enable = 0, status = 0, startLow = 0, startHigh = 0, skip2 = 0;
    uint8_t pagedRom = 0, pageCheck = 0, divider = 0, control = 0;
    uint8_t palette[8] = {};
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(skip), io(enable), io(status), io(startLow), io(startHigh), io(skip2);
        io(pagedRom), io(pageCheck), io(divider), io(control), io(palette);
    }
};

bool SaveUla(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    const Display& display = machine.GetDisplay();
    const Ula& ula = machine.GetUla();
    const uint16_t start = display.ScreenStart();
    // The page check never matches, so the load writes the paged ROM once
    // and does not clear the display-end interrupt on the way.
    UlaLayout layout{0, ula.InterruptEnable(), ula.InterruptStatus(), uint8_t((start >> 1) & 0xE0),
                     uint8_t((start >> 9) & 0x3F), 0, ula.RomPage(), 0xFF, ula.SoundDivider(), ula.Control(), {}};
    for (int i = 0; i < 8; i++)
        layout.palette[i] = display.PaletteRegister(i);
    Put(out, layout);
    return true;
}

bool LoadUla(const SectionLoad& load)
{
    Machine& machine = load.machine;
    Ula& ula = machine.GetUla();
    Display& display = machine.GetDisplay();
    FormatReader in(load.bytes, load.size);
    const UlaLayout layout = Get<UlaLayout>(in);
    // Stamp the register writes as the processor's own writes are
    // stamped: the components' clocks restart at every Attach, so after
    // a reconfiguration the Machine's time is in another time base.
    const uint32_t stamp = machine.GetCpu().Bus().CycleCount();
    ula.Write(0xFE00, stamp, layout.enable, 0);
    ula.UpdateInterrupts(0, 0, layout.status);
    display.Write(0xFE02, stamp, layout.startLow, 0);
    display.Write(0xFE03, stamp, layout.startHigh, 0);
    // With the keyboard or BASIC paged in, pages 0-7 are reached only
    // through a page of 12 or more: go through one, as the OS does.
    if (!(layout.pagedRom & 0x08) && (ula.RomPage() & 0x0C) == 0x08)
        ula.Write(0xFE05, stamp, 0x0C, 0);
    if (layout.pageCheck == (layout.pagedRom & 0x0F))
        ula.Write(0xFE05, stamp, 0x10, 0);
    ula.Write(0xFE05, stamp, layout.pagedRom, 0);
    ula.Write(0xFE06, stamp, layout.divider, 0);
    ula.Write(0xFE07, stamp, layout.control, 0);
    for (uint32_t i = 0; i < 8; i++)
        display.Write(0xFE08 + i, stamp, layout.palette[i], 0);
    return true;
}

// 0x0006: multiplexed display (1 turns it on; other values change nothing),
// saved only while it is on.
struct MultiplexLayout {
    uint8_t mode = 0;
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(mode);
    }
};

bool Multiplexed(const Machine& machine)
{
    return machine.GetDisplay().MultiplexRequested();
}

bool SaveMultiplex(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    if (!Multiplexed(machine))
        return false;
    MultiplexLayout layout{1};
    Put(out, layout);
    return true;
}

bool LoadMultiplex(const SectionLoad& load)
{
    FormatReader in(load.bytes, load.size);
    Display& display = load.machine.GetDisplay();
    if (Get<MultiplexLayout>(in).mode == 1)
        display.SetMultiplexRequested(true);
    return true;
}

// 0x0007: the extra palette multiplexed display shows, 256 red, green, blue.
struct PaletteLayout {
    uint8_t colours[256 * 3] = {};
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(colours);
    }
};

bool SavePalette(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    if (!Multiplexed(machine))
        return false;
    uint8_t entries[256 * 4];
    machine.GetDisplay().GetExtraPalette(entries);
    PaletteLayout layout;
    for (int i = 0; i < 256; i++)
        std::memcpy(layout.colours + 3 * i, entries + 4 * i, 3);
    Put(out, layout);
    return true;
}

bool LoadPalette(const SectionLoad& load)
{
    FormatReader in(load.bytes, load.size);
    const PaletteLayout layout = Get<PaletteLayout>(in);
    uint8_t entries[256 * 4] = {};
    for (int i = 0; i < 256; i++)
        std::memcpy(entries + 4 * i, layout.colours + 3 * i, 3);
    load.machine.GetDisplay().SetExtraPalette(entries);
    return true;
}

// 0x0008: a disc ROM chosen: enable, kind, then a ROM id (kind 0) or a
// NUL-terminated name (which this machine does not take). Never saved.
struct DiscRomLayout {
    uint8_t enable = 0, kind = 0;
    template <class Io>
    constexpr void Walk(Io& io)
    {
        io(enable), io(kind);
    }
};
constexpr uint32_t MOST_ROM_NAME = 256;

void SkipShort(uint16_t id, size_t held, uint32_t need)
{
    logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                   "ombrix: state chunk 0x%04X holds %u of its %u bytes; skipped", unsigned(id), unsigned(held),
                   unsigned(need));
}

bool LoadDiscRom(const SectionLoad& load)
{
    FormatReader in(load.bytes, load.size);
    const DiscRomLayout layout = Get<DiscRomLayout>(in);
    if (layout.kind != 0) {
        std::string name = in.GetString();
        load.machine.ChooseDiscRom(layout.enable & 1, name.c_str(), 0);
        return true;
    }
    // An id is one more fixed byte.
    if (in.Left() == 0) {
        SkipShort(load.id, load.size, FixedBytes<DiscRomLayout>() + 1);
        return false;
    }
    load.machine.ChooseDiscRom(layout.enable & 1, nullptr, in.Get8());
    return true;
}

// 0x0411: accepted, changes nothing.
bool LoadNothing(const SectionLoad&)
{
    return true;
}

const Section SECTIONS[] = {
    {0x0400, FixedBytes<RegisterLayout>(), FixedBytes<RegisterLayout>(), SaveRegisters, LoadRegisters},
    {0x0410, FixedBytes<MemoryLayout>(), FixedBytes<MemoryLayout>() + MOST_RAM, SaveMemory, LoadMemory},
    {0x0412, FixedBytes<CompanionLayout>(), FixedBytes<CompanionLayout>(), SaveCompanions, LoadCompanions},
    {0x0401, FixedBytes<UlaLayout>(), FixedBytes<UlaLayout>(), SaveUla, LoadUla},
    {0x0006, FixedBytes<MultiplexLayout>(), FixedBytes<MultiplexLayout>(), SaveMultiplex, LoadMultiplex},
    {0x0007, FixedBytes<PaletteLayout>(), FixedBytes<PaletteLayout>(), SavePalette, LoadPalette},
    {0x0008, FixedBytes<DiscRomLayout>(), FixedBytes<DiscRomLayout>() + MOST_ROM_NAME, nullptr, LoadDiscRom},
    // Its one byte is read past; an empty one is accepted too.
    {0x0411, 0, 1, nullptr, LoadNothing},
    {CHUNK_MACHINE, 0, 0, SaveHardwareSection, LoadHardwareSection},
    {CHUNK_TAPE, 0, 0, SaveTapeSection, LoadTapeSection},
    {CHUNK_DISC, 0, 0, SaveDiscSection, LoadDiscSection},
    {CHUNK_SIDEWAYS_RAM, 0, 0, SaveSidewaysRamSection, LoadSidewaysRamSection},
    {0, 0, 0, nullptr, nullptr},
};

// A chunk's header: its id and the length of its data.
constexpr size_t CHUNK_HEADER = 6;
// Room for every chunk but the RAM's, which is added to it (the palette of
// multiplexed display and the sideways RAM grow the container past it).
constexpr size_t CONTAINER_RESERVE = 4096;

void PutChunkHeader(uint8_t* at, uint16_t id, uint32_t n)
{
    const uint8_t header[CHUNK_HEADER] = {uint8_t(id), uint8_t(id >> 8), uint8_t(n), uint8_t(n >> 8),
                                          uint8_t(n >> 16), uint8_t(n >> 24)};
    std::memcpy(at, header, CHUNK_HEADER);
}

void PutChunk(std::vector<uint8_t>& container, uint16_t id, const std::vector<uint8_t>& bytes)
{
    const size_t at = container.size();
    container.resize(at + CHUNK_HEADER);
    PutChunkHeader(container.data() + at, id, uint32_t(bytes.size()));
    container.insert(container.end(), bytes.begin(), bytes.end());
}

}  // namespace

const Section* Sections()
{
    return SECTIONS;
}

const Section* FindSection(uint16_t id)
{
    for (const Section* section = SECTIONS; section->load; ++section)
        if (section->id == id)
            return section;
    return nullptr;
}

bool IsOwnStateChunk(uint16_t id)
{
    const Section* section = FindSection(id);
    return section && section->Own();
}

uint32_t StateChunkBytes(uint16_t id)
{
    const Section* section = FindSection(id);
    return section ? section->most : 0;
}

bool LoadStateSection(Machine& machine, uint16_t id, const uint8_t* bytes, size_t size)
{
    const Section* section = FindSection(id);
    if (!section || section->Own())
        return false;
    if (size < section->fixed) {
        SkipShort(id, size, section->fixed);
        return false;
    }
    if (size > section->most)
        size = section->most;
    return section->load(SectionLoad{machine, nullptr, id, bytes, size, nullptr});
}

bool Machine::ApplyStateChunk(UefChunk* chunk)
{
    if (!chunk)
        return false;
    // Only as much as the load reads.
    const uint32_t most = StateChunkBytes(chunk->Id());
    if (!most)
        return false;
    std::vector<uint8_t> bytes(most < chunk->Length() ? most : chunk->Length());
    chunk->Seek(0, 0);
    bytes.resize(chunk->ReadBlock(bytes.data(), uint32_t(bytes.size())));
    return LoadStateSection(*this, chunk->Id(), bytes.data(), bytes.size());
}

std::vector<uint8_t> SaveSnapshot(Machine& machine, SnapshotMediaAccess& media, SnapshotPacking packing)
{
    // Taken at a frame's end, where a restored machine starts its frame (a
    // quick save comes between any two slices). A disc command in progress
    // is saved where it stands.
    machine.RunToFrameEnd();
    machine.GetCpu().FinishCurrentInstruction();

    // Each section is written straight into the container behind its chunk
    // header, which is filled in once its length is known: the rewinder
    // saves a snapshot twice a second.
    StateWriter out;
    out.bytes = ContainerHeader();
    out.bytes.reserve(CONTAINER_RESERVE + RamBytes(machine));
    // The first chunk carries the origin text.
    static const char origin[] = "Ombrix " OMBRIX_VERSION " machine state";
    PutChunk(out.bytes, 0x0000, std::vector<uint8_t>(origin, origin + sizeof origin));
    for (const Section* section = Sections(); section->load; ++section) {
        const size_t at = out.bytes.size();
        out.bytes.resize(at + CHUNK_HEADER);
        if (section->save && section->save(machine, media, out))
            PutChunkHeader(out.bytes.data() + at, section->id, uint32_t(out.bytes.size() - at - CHUNK_HEADER));
        else
            out.bytes.resize(at);
    }
    if (packing == SnapshotPacking::Plain)
        return std::move(out.bytes);
    return PackImage(out.bytes, packing);
}

SnapshotLoad LoadSnapshot(Machine& machine, const uint8_t* image, size_t size, SnapshotMediaAccess& media)
{
    SnapshotLoad result;
    const ImageContents contents = ReadImage(image, size);
    result.container = contents.container;
    if (!contents.container)
        return result;
    // A damaged snapshot is refused whole: applied in part it would run the
    // restored registers on the memory of another program.
    result.damage = ImageDamage(contents);
    if (!result.damage.empty())
        return result;
    // A processor that has run may be parked inside an instruction, which
    // would finish on the restored registers: bring it to the next
    // instruction boundary first. One that has never run is at its first
    // boundary already.
    Cpu& cpu = machine.GetCpu();
    if (cpu.Bus().CycleCount() != 0)
        cpu.FinishCurrentInstruction();
    for (const ImageChunk& chunk : contents.chunks) {
        const Section* section = FindSection(chunk.id);
        if (!section)
            continue;
        const uint8_t* bytes = contents.bytes.data() + chunk.offset;
        bool loaded;
        if (section->Own()) {
            loaded = section->load(SectionLoad{machine, &media, chunk.id, bytes, chunk.size, &result.notes});
            result.hardwareRestored = result.hardwareRestored || (loaded && chunk.id == CHUNK_MACHINE);
        } else {
            loaded = LoadStateSection(machine, chunk.id, bytes, chunk.size);
        }
        result.restored = result.restored || loaded;
    }
    return result;
}
