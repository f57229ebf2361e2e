// The memory map: the store, the page maps of the SloggerMRB modes, the ROM
// slots and the wait tables that time every access.
#include <cstring>
#include <memory>
#include <vector>

#include "cpu/Cpu.h"
#include "cpu/MemoryStore.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "machine/Media.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "ula/Ula.h"

namespace {

constexpr uint32_t SLOT_BYTES = 0x4000;
constexpr uint32_t PAGE_BYTES = 0x100;

// Store sizes: the RAM, one sink page and twenty 16 KB blocks: the floating
// bus and the slots (fourteen at most can be loaded).
constexpr uint32_t RAM_BYTES = 0x8000;
constexpr uint32_t SHADOW_RAM_BYTES = 0x10000;
constexpr uint32_t STORE_BYTES = 0x58100;
constexpr uint32_t SHADOW_STORE_BYTES = 0x60100;

// Shadow mode (2): the lower bank at RAM offset 0x0000-0x7FFF holds the
// screen; programs run with the upper bank 0x8000-0xFFFF.
constexpr uint32_t SHADOW_LOW = 0x8000;     // 0x0000-0x2FFF of maps 1 and 2
constexpr uint32_t SHADOW_SCREEN = 0xB000;  // 0x3000-0x7FFF of map 2
constexpr int MAP_LOWER = 0;                // every region sees the lower bank
constexpr int MAP_OS_SCREEN = 1;            // region 6: the OS screen driver
constexpr int MAP_SHADOW = 2;               // programs in shadow mode
constexpr int OS_SCREEN_REGION = 6;         // code at 0xC000-0xDFFF

}  // namespace

void Ula::ConfigureMemory(int mode)
{
    Cpu& cpu = GetCpu();
    pagedReads = NOT_PAGED;
    machine->ClearTraps(0xFC7F, 0xFFFF);
    bool shadow = mode == 2;
    cpu.AllocStore(shadow ? SHADOW_STORE_BYTES : STORE_BYTES);
    ramBase = cpu.StoreAlloc(shadow ? SHADOW_RAM_BYTES : RAM_BYTES);
    for (uint32_t& page : slotPage)
        page = ramBase;

    romFailureCount = 0;
    osRomError.clear();
    basicRomError.clear();
    if (!LoadRom("%ROMPATH%/basic.rom", SLOT_BASIC)) {
        romFailures[romFailureCount++] = FatalError::BasicRom;
        basicRomError = romError;
    }
    sinkPage = cpu.StoreAlloc(PAGE_BYTES);

    if (mode == 0 || mode == 1 || mode == 3) {
        if (!LoadRom("%ROMPATH%/os.rom", ROM_NUMBER_OS)) {
            romFailures[romFailureCount++] = FatalError::OsRom;
            osRomError = romError;
        }
        cpu.AllocMaps(1);
        BuildMap(0, ramBase, ramBase + 0x3000);
        for (int r = 7; r >= 0; --r)
            cpu.SetRegionMap(r, 0);
    } else if (shadow) {
        if (!LoadRom("%ROMPATH%/os300.rom", ROM_NUMBER_OS)) {
            romFailures[romFailureCount++] = FatalError::OsRom;
            osRomError = romError;
        }
        cpu.AllocMaps(3);
        BuildMap(MAP_LOWER, ramBase, ramBase + 0x3000);
        BuildMap(MAP_OS_SCREEN, ramBase + SHADOW_LOW, ramBase + 0x3000);
        BuildMap(MAP_SHADOW, ramBase + SHADOW_LOW, ramBase + SHADOW_SCREEN);
        for (int r = 7; r >= 0; --r)
            cpu.SetRegionMap(r, r == OS_SCREEN_REGION ? MAP_OS_SCREEN : MAP_SHADOW);
    }
    // Other modes build no maps: the settings only ever hold 0..3.

    floatPage = cpu.StoreAlloc(SLOT_BYTES);
    FillFloatingBus(floatPage);
    sloggerMode = mode;
    if (shadow)
        machine->SetTraps(index, 0xFC7F, 0xFFFF);
    InstallWaitTables();
    // The Display keeps its screen mode across a reconfiguration and reports
    // only changes, so the timing of the mode in force is put back here.
    if (contention >= 0)
        SetContention(contention);
}

// What an empty sideways slot reads as. The slots sit on the expansion bus;
// with nothing fitted the data lines float and keep the last byte that was
// on them, which for an absolute read is the high byte of the address just
// fetched. So each byte holds the high byte of its own address. (An indexed
// read that crosses a page keeps the base's high byte on the real bus.)
void Ula::FillFloatingBus(uint32_t storeAddress)
{
    std::unique_ptr<uint8_t[]> bus(new uint8_t[SLOT_BYTES]);
    for (uint32_t i = 0; i < SLOT_BYTES; ++i)
        bus[i] = uint8_t((0x8000 + i) >> 8);
    GetCpu().LoadStore(storeAddress, SLOT_BYTES, bus.get(), nullptr);
}

// RAM at 0x0000-0x2FFF and 0x3000-0x7FFF from the given store addresses,
// BASIC at 0x8000 and the OS at 0xC000, both read-only.
void Ula::BuildMap(int map, uint32_t lowRam, uint32_t screenRam)
{
    Cpu& cpu = GetCpu();
    cpu.EditMap(map);
    cpu.MapRead(0x0000, lowRam, 0x3000);
    cpu.MapWrite(0x0000, lowRam, 0x3000);
    cpu.MapRead(0x3000, screenRam, 0x5000);
    cpu.MapWrite(0x3000, screenRam, 0x5000);
    cpu.MapRead(0x8000, slotPage[SLOT_BASIC], SLOT_BYTES);
    cpu.MapWriteSink(0x8000, sinkPage, SLOT_BYTES);
    cpu.MapRead(0xC000, slotPage[SLOT_OS], SLOT_BYTES);
    cpu.MapWriteSink(0xC000, sinkPage, SLOT_BYTES);
}

// RAM is 1 MHz and ROM 2 MHz on the standard machine, page 0xFE 1 MHz; the
// board's modes make some or all of the RAM fast. A later range overrides
// an earlier one.
void Ula::InstallWaitTables()
{
    Cpu& cpu = GetCpu();
    const WaitTable* slow = &waits.WaitSlow;
    const WaitTable* fast = &waits.WaitFast;
    auto install = [&](int map, const WaitTable* low, const WaitTable* screen, const WaitTable* registers) {
        cpu.EditMap(map);
        cpu.SetWaitTable(0x0000, low, 0x3000);
        cpu.SetWaitTable(0x3000, screen, 0x5000);
        cpu.SetWaitTable(0x8000, fast, 0x8000);
        cpu.SetWaitTable(0xFE00, registers, PAGE_BYTES);
    };
    switch (sloggerMode) {
    case 0:
        install(0, slow, slow, slow);
        break;
    case 1:
        // Turbo RAM: the low 16 KB is fast until a screen mode claims it.
        install(0, fast, slow, slow);
        cpu.SetWaitTable(0x3000, fast, 0x1000);
        break;
    case 2:
        install(MAP_SHADOW, fast, fast, slow);
        install(MAP_OS_SCREEN, fast, slow, slow);
        install(MAP_LOWER, slow, slow, slow);
        break;
    case 3:
        install(0, fast, fast, fast);
        break;
    default:
        break;
    }
}

// The most of a ROM file read: the image and what gzip adds to it, with room
// to spare; what lies beyond a slot's worth is never used.
constexpr size_t ROM_FILE_LIMIT = 4u << 20;

// The file is read through the front end's files; the image comes from its
// bytes (LoadRomImage).
bool Ula::LoadRom(const char* path, int number)
{
    romError.clear();
    if (number < 0 || number > ROM_NUMBER_OS) {
        romError = "no such ROM number";
        return false;
    }
    media::MediaFiles* files = media::DefaultFiles();
    media::FileBytes file;
    if (!files) {
        romError = std::string(path) + ": no files can be read";
        return false;
    }
    if (!files->ReadRom(path, ROM_FILE_LIMIT, file)) {
        romError = file.error;
        return false;
    }
    return LoadRomImage(file.bytes, number, file.path);
}

// Plain or gzip-compressed images. An empty image or a damaged gzip stream
// is a failed load; an image shorter than a slot (some are 8 KB) loads, with
// a warning, and the rest of the slot reads as zero, so nothing of an image
// loaded there before is left behind.
bool Ula::LoadRomImage(const std::vector<uint8_t>& stored, int number, const std::string& name)
{
    romError.clear();
    if (number < 0 || number > ROM_NUMBER_OS) {
        romError = "no such ROM number";
        return false;
    }
    int slot = SlotOf(number);
    // One byte more than a slot holds, so that a gzip stream cut short just
    // after the slot's worth is still noticed; the extra byte is dropped.
    std::vector<uint8_t> image;
    bool more = false;
    std::string damage;
    // Damage met only past that byte is never read, as for a plain file.
    if (!media::Inflate(stored.data(), stored.size(), SLOT_BYTES + 1, image, more, damage) &&
        image.size() <= SLOT_BYTES) {
        romError = name + ": damaged gzip data";
        return false;
    }
    uint32_t got = uint32_t(image.size());
    if (got == 0) {
        romError = name + ": is empty";
        return false;
    }
    if (got > SLOT_BYTES) {
        logging::Write(logging::Category::Rom, logging::Level::Warning,
                       "ombrix: warning: %s holds more than the %u bytes of a ROM image; only its first %u are used",
                       diagnostics::Shown(name).c_str(), unsigned(SLOT_BYTES), unsigned(SLOT_BYTES));
        got = SLOT_BYTES;
    }
    if (got < SLOT_BYTES)
        logging::Write(logging::Category::Rom, logging::Level::Warning,
                       "ombrix: warning: %s holds %u bytes, less than the %u of a ROM image",
                       diagnostics::Shown(name).c_str(),
                       unsigned(got), unsigned(SLOT_BYTES));
    image.resize(SLOT_BYTES, 0);

    Cpu& cpu = GetCpu();
    if (slotPage[slot] == ramBase)
        slotPage[slot] = cpu.StoreAlloc(SLOT_BYTES);  // a slot loaded again keeps its memory
    cpu.LoadStore(slotPage[slot], SLOT_BYTES, image.data(), nullptr);
    SetSlotType(slot, SLOT_ROM);
    if (UserPage(number)) {  // the machine's ROM took the slot back
        userPages &= ~(1u << number);
        ramPages &= ~(1u << number);
    }
    return true;
}

void Ula::SetContention(int screenMode)
{
    contention = screenMode;
    Cpu& cpu = GetCpu();
    cpu.EditMap(0);
    const WaitTable* table = waits.ForScreenMode(screenMode);
    switch (sloggerMode) {
    case 0:
        cpu.SetWaitTable(0x0000, table, 0x8000);
        break;
    case 1:
    case 2:
        // The screen area of the 20 KB modes.
        cpu.SetWaitTable(0x3000, table, 0x5000);
        break;
    default:
        break;
    }
}

void Ula::MapPagedSlot(uint32_t address, uint32_t storeAddress, uint32_t length, bool readOnly)
{
    const bool whole = (address & 0xFFFF) == 0x8000 && length == 0x4000;
    pagedReads = whole ? storeAddress : NOT_PAGED;
    pagedWritesSunk = readOnly;
    Cpu& cpu = GetCpu();
    for (int map = 0; map < PagedMapCount(); ++map) {
        cpu.EditMap(map);
        cpu.MapRead(address, storeAddress, length);
        if (readOnly)
            cpu.MapWriteSink(address, sinkPage, length);
        else
            cpu.MapWrite(address, storeAddress, length);
    }
}

// Bit 7 set: every region but the OS screen driver's sees the lower bank, as
// on the standard machine; clear: they see the shadow bank.
void Ula::WriteShadowControl(uint8_t value)
{
    if (sloggerMode != 2)
        return;
    Cpu& cpu = GetCpu();
    cpu.EditMap(MAP_OS_SCREEN);
    int map = (value & 0x80) ? MAP_LOWER : MAP_SHADOW;
    for (int r = 0; r < 8; ++r)
        if (r != OS_SCREEN_REGION)
            cpu.SetRegionMap(r, map);
}

// A sideways ROM's header: the copyright offset at 0x8007 points at a zero
// byte followed by "(C)", which is how the operating system knows a ROM.
namespace {

bool HasSidewaysHeader(const std::vector<uint8_t>& image)
{
    const uint32_t offset = image[7];
    return offset + 4 <= image.size() && image[offset] == 0 && image[offset + 1] == '(' &&
           image[offset + 2] == 'C' && image[offset + 3] == ')';
}

constexpr uint32_t HALF_SLOT = SLOT_BYTES / 2;

}  // namespace

bool Ula::CheckSidewaysImage(const std::vector<uint8_t>& stored, const std::string& name,
                             std::vector<uint8_t>& image, std::string& error, bool& headerless)
{
    bool more = false;
    std::string damage;
    image.clear();
    headerless = false;
    if (!media::Inflate(stored.data(), stored.size(), SLOT_BYTES + 1, image, more, damage) &&
        image.size() <= SLOT_BYTES) {
        error = name + ": damaged gzip data";
        return false;
    }
    if (image.empty()) {
        error = name + ": is empty";
        return false;
    }
    if (image.size() != SLOT_BYTES && image.size() != HALF_SLOT) {
        error = name + ": holds " +
                (more || image.size() > SLOT_BYTES ? "more than 16384" : std::to_string(image.size())) +
                " bytes; a sideways ROM image holds 8192 or 16384";
        return false;
    }
    if (!HasSidewaysHeader(image)) {
        if (image.size() == HALF_SLOT) {
            error = name + ": has no sideways ROM header (no \"(C)\" where its byte 7 points)";
            return false;
        }
        headerless = true;
    }
    // 8 KB answers in both halves of the slot, as on a board that leaves
    // the top address line unconnected.
    if (image.size() == HALF_SLOT)
        image.insert(image.end(), image.begin(), image.end());
    return true;
}

bool Ula::SidewaysImage(const std::vector<uint8_t>& stored, const std::string& name, std::vector<uint8_t>& image)
{
    bool headerless = false;
    if (!CheckSidewaysImage(stored, name, image, romError, headerless))
        return false;
    if (headerless)
        logging::Write(logging::Category::Rom, logging::Level::Warning,
                       "ombrix: warning: %s has no sideways ROM header; fitted as data, which the operating "
                       "system will not list",
                       diagnostics::Shown(name).c_str());
    return true;
}

void Ula::PutInSlot(int page, const std::vector<uint8_t>& image, int type)
{
    const int slot = SlotOf(page);
    Cpu& cpu = GetCpu();
    if (slotPage[slot] == ramBase)
        slotPage[slot] = cpu.StoreAlloc(SLOT_BYTES);
    cpu.LoadStore(slotPage[slot], SLOT_BYTES, image.data(), nullptr);
    SetSlotType(slot, type);
    userPages |= 1u << page;
    if (type == SLOT_WRITABLE)
        ramPages |= 1u << page;
    else
        ramPages &= ~(1u << page);
}

// A file named by the user: "~/" and the path variables are expanded.
bool Ula::ReadRomFile(const std::string& path, media::FileBytes& file)
{
    media::MediaFiles* files = media::DefaultFiles();
    if (!files) {
        romError = path + ": no files can be read";
        return false;
    }
    if (!files->ReadRom(path, ROM_FILE_LIMIT, file)) {
        romError = file.error;
        return false;
    }
    return true;
}

bool Ula::FitRomImage(int page, const std::vector<uint8_t>& stored, const std::string& name)
{
    romError.clear();
    if (!UserPage(page)) {
        romError = "ROM page " + std::to_string(page) + " is the machine's own (the keyboard or BASIC)";
        return false;
    }
    std::vector<uint8_t> image;
    if (!SidewaysImage(stored, name, image))
        return false;
    PutInSlot(page, image, SLOT_ROM);
    return true;
}

bool Ula::FitRomFile(int page, const std::string& path)
{
    romError.clear();
    media::FileBytes file;
    if (!ReadRomFile(path, file))
        return false;
    return FitRomImage(page, file.bytes, file.path);
}

bool Ula::FitSidewaysRam(int page)
{
    romError.clear();
    if (!UserPage(page)) {
        romError = "ROM page " + std::to_string(page) + " is the machine's own (the keyboard or BASIC)";
        return false;
    }
    PutInSlot(page, std::vector<uint8_t>(SLOT_BYTES, 0), SLOT_WRITABLE);
    return true;
}

bool Ula::LoadIntoSidewaysRam(int page, const std::vector<uint8_t>& stored, const std::string& name)
{
    romError.clear();
    if (!SidewaysRam(page)) {
        romError = "ROM page " + std::to_string(page) + " holds no sideways RAM";
        return false;
    }
    std::vector<uint8_t> image;
    if (!SidewaysImage(stored, name, image))
        return false;
    PutInSlot(page, image, SLOT_WRITABLE);
    return true;
}

bool Ula::LoadIntoSidewaysRam(int page, const std::string& path)
{
    romError.clear();
    media::FileBytes file;
    if (!ReadRomFile(path, file))
        return false;
    return LoadIntoSidewaysRam(page, file.bytes, file.path);
}

bool Ula::ReadSidewaysRam(int page, std::vector<uint8_t>& bytes) const
{
    if (!SidewaysRam(page))
        return false;
    // The store's pages hold their 256 data bytes packed four to a word
    // ahead of their companion words.
    const uint32_t* words = GetCpu().StoreWords();
    const uint32_t base = slotPage[SlotOf(page)];
    bytes.resize(SLOT_BYTES);
    for (uint32_t i = 0; i < SLOT_BYTES; ++i) {
        const uint32_t at = base + i;
        bytes[i] = uint8_t(words[(at / 256) * MemoryStore::PAGE_WORDS + (at % 256) / 4] >> (8 * (at % 4)));
    }
    return true;
}

bool Ula::WriteSidewaysRam(int page, const std::vector<uint8_t>& bytes)
{
    if (!SidewaysRam(page) || bytes.size() != SLOT_BYTES)
        return false;
    GetCpu().LoadStore(slotPage[SlotOf(page)], SLOT_BYTES, bytes.data(), nullptr);
    return true;
}
