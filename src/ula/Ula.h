#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/Component.h"
#include "machine/MachineObserver.h"
#include "ula/Keyboard.h"
#include "ula/SoundGenerator.h"
#include "ula/WaitTables.h"

class Cpu;
namespace media {
struct FileBytes;
}
class Settings;

// The machine's custom chip, component 1: the interrupt status and control
// registers with the two video interrupts (real-time clock at the half
// frame, display end at the frame end), the paged-ROM register and the sixteen ROM slots behind it (an
// empty slot reads as the floating expansion bus), the keyboard (read through
// the paged-ROM area), the sound generator, the cassette and screen-mode
// control bits, and the memory map with its timing.
//
// Registers (mirrored every 16 bytes in page 0xFE):
//   0xFE00 write: interrupt enable (bits 2-6); read: interrupt status
//   0xFE05 write: interrupt clear (bits 4-6) and paged ROM (bits 0-3)
//   0xFE06 write: sound divider
//   0xFE07 write: sound/cassette mode, screen mode, motor, CAPS LOCK LED
//   0xFC7F write: shadow RAM control (SloggerMRB mode 2 only)
class Ula final : public Component {
public:
    explicit Ula(const Settings& settings);
    ~Ula() override;
    Ula(const Ula&) = delete;
    Ula& operator=(const Ula&) = delete;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(const Message& message, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // The sound's volume, 0 to 255.
    void SetVolume(int32_t volume) { sound.SetVolume(volume); }

    // Interrupts: status = (status & keep) | set, then the line is broadcast.
    void UpdateInterrupts(uint32_t time, uint8_t keep, uint8_t set);

    // Memory map, ROM slots and memory timing.
    void ConfigureMemory(int mode);
    // Reads a ROM image file ("%ROMPATH%/os.rom") through the front end's
    // files into the slot of ROM romNumber (15 the OS).
    bool LoadRom(const char* path, int romNumber);
    // The same from the file's stored bytes; name is for messages.
    bool LoadRomImage(const std::vector<uint8_t>& stored, int romNumber, const std::string& name);
    // The sideways slots the user fills (ROM0-ROM15 of the settings), by ROM
    // page: a ROM image (8 KB, mirrored, or 16 KB; plain or gzip) or 16 KB
    // of sideways RAM, which reads and writes at 0x8000-0xBFFF while paged
    // and lasts until the memory is built again (power-on). Pages 8-11 are
    // the machine's own and are refused. A failure leaves the slot as it
    // was, with RomError() saying why; a 16 KB image without a sideways
    // ROM's header is fitted with a warning (some utility images are data).
    static bool UserPage(int page) { return page >= 0 && page < 16 && (page < 8 || page > 11); }
    // The check alone: `image` becomes the slot's 16 KB; `headerless` when
    // a 16 KB image lacks the header (fitted with a warning).
    static bool CheckSidewaysImage(const std::vector<uint8_t>& stored, const std::string& name,
                                   std::vector<uint8_t>& image, std::string& error, bool& headerless);
    bool FitRomFile(int page, const std::string& path);
    bool FitRomImage(int page, const std::vector<uint8_t>& stored, const std::string& name);
    bool FitSidewaysRam(int page);
    // Writes an image into the sideways RAM at `page` (the menu's "Load ROM
    // image into sideways RAM"), checked as FitRomImage checks it.
    bool LoadIntoSidewaysRam(int page, const std::vector<uint8_t>& stored, const std::string& name);
    bool LoadIntoSidewaysRam(int page, const std::string& path);
    bool UserFitted(int page) const { return UserPage(page) && (userPages >> page & 1); }
    bool SidewaysRam(int page) const { return UserPage(page) && (ramPages >> page & 1); }
    // The 16 KB of a sideways RAM slot, for snapshots; false for other pages.
    bool ReadSidewaysRam(int page, std::vector<uint8_t>& bytes) const;
    bool WriteSidewaysRam(int page, const std::vector<uint8_t>& bytes);
    // Why the last LoadRom failed ("FILE: no such file", "FILE: is empty",
    // "FILE: damaged gzip data", ...), for the caller's message.
    const std::string& RomError() const { return romError; }
    // Why the OS and BASIC images failed at the last ConfigureMemory (empty
    // when they loaded), for the fatal message.
    const std::string& OsRomError() const { return osRomError; }
    const std::string& BasicRomError() const { return basicRomError; }
    // The timing of the screen RAM for screen mode 0-6 (the Display's call
    // at every mode change).
    void SetContention(int screenMode);
    void SetContention(bool) = delete;
    void MapPagedSlot(uint32_t address, uint32_t storeAddress, uint32_t length, bool readOnly);
    void SetSlotType(int slot, int type);
    int SlotType(int slot) const;
    // The store address of RAM's first byte (address 0x0000), where the
    // snapshot's memory goes; an empty ROM slot's page points there too.
    uint32_t RamStoreAddress() const { return ramBase; }

    // Key injection (see Keyboard: each step waits until the machine has
    // read it).
    void BeginKeySequence();
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    void SetStepDelay(uint32_t cycles);
    void WaitForStartUp();
    size_t TypeText(const char* text);  // the characters skipped

    // Slot types.
    static constexpr int SLOT_EMPTY = 0;
    static constexpr int SLOT_ROM = 1;
    static constexpr int SLOT_WRITABLE = 2;
    static constexpr int SLOT_BASIC = 8;
    static constexpr int SLOT_OS = 13;
    static constexpr int ROM_NUMBER_OS = 16;

    // The slot that a ROM page (0..15) or ROM number (0..16) uses.
    static int SlotOf(int number);

    // What a write to 0xFE07 sets off, decided from the last and the new value.
    struct ControlChange {
        bool screenMode = false;  // tell the Display: mode `mode`
        int mode = 0;
        bool sound = false;       // queue a sound on/off event
        bool soundOn = false;
        bool cassette = false;    // tell the TapeDeck: `cassetteMode`, `motor`
        int cassetteMode = 0;     // 0 input, 1 output, 2 neither (sound)
        bool motor = false;
        bool capsLockLed = false;
    };
    static ControlChange DecodeControl(uint8_t last, uint8_t value);

    // State, read-only.
    uint8_t InterruptStatus() const { return interruptStatus; }
    uint8_t InterruptEnable() const { return interruptEnable; }
    uint8_t RomPage() const { return romPage; }
    uint8_t SoundDivider() const { return lastFE06; }  // last 0xFE06 value
    uint8_t Control() const { return lastFE07; }       // last 0xFE07 value
    bool KeyboardPaged() const { return keyboardPaged; }
    bool CapsLockLed() const { return capsLockLed; }
    // The keyboard: the matrix as the last scan left it, and the user's keys
    // (Keyboard::SetKey, from the main thread).
    const Keyboard& Keys() const { return keyboard; }
    Keyboard& Keys() { return keyboard; }
    uint32_t SlotPage(int slot) const { return slot >= 0 && slot < 16 ? slotPage[slot] : ramBase; }
    uint32_t SinkPage() const { return sinkPage; }
    // The 16 KB that an empty slot reads as (the floating bus).
    uint32_t FloatPage() const { return floatPage; }
    int MemoryMode() const { return sloggerMode; }
    const WaitTables& Waits() const { return waits; }
    uint32_t Time() const { return time; }

    // The sound output: its samples, for whoever plays or records them.
    SoundGenerator& Sound() { return sound; }

private:
    Cpu& GetCpu() const;
    void WritePaging(uint32_t time, uint8_t value);
    bool WriteControl(uint32_t time, uint8_t value);
    void WriteShadowControl(uint8_t value);
    // The maps that every view of memory uses for 0x8000-0xBFFF: map 0, and
    // in mode 2 maps 1 and 2 too.
    int PagedMapCount() const { return sloggerMode == 2 ? 3 : 1; }
    void BuildMap(int map, uint32_t lowRam, uint32_t screenRam);
    void InstallWaitTables();
    void FillFloatingBus(uint32_t storeAddress);
    // The image checked and made a whole slot's 16 KB (an 8 KB one twice).
    bool SidewaysImage(const std::vector<uint8_t>& stored, const std::string& name, std::vector<uint8_t>& image);
    bool ReadRomFile(const std::string& path, media::FileBytes& file);
    void PutInSlot(int page, const std::vector<uint8_t>& image, int type);
    void PostRomFailures();

    Machine* machine = nullptr;
    int index = 0;
    uint32_t time = 0;
    uint32_t framePosition = 0;  // cycles into the frame, for the video interrupts

    uint8_t interruptStatus = 0;
    uint8_t interruptEnable = 0;
    uint8_t romPage = 0;
    bool keyboardPaged = false;
    bool capsLockLed = false;
    uint8_t lastFE06 = 0;
    uint8_t lastFE07 = 0;

    // ROM slots: store address of each slot's 16 KB (ramBase while it has
    // none) and 2 bits of type per slot.
    uint32_t slotPage[16] = {};
    uint32_t slotTypes = 0;
    // The pages the user filled, and those of them that are RAM (bit n: page n).
    uint32_t userPages = 0;
    uint32_t ramPages = 0;
    uint32_t ramBase = 0;
    uint32_t sinkPage = 0;
    uint32_t floatPage = 0;
    // What the paged maps' 0x8000-0xBFFF were last pointed at by the paging
    // register: the store address its reads come from (NOT_PAGED: not known,
    // as after the maps were built) and whether its writes go to the sink.
    // The operating system pages the keyboard in and BASIC back at every
    // keyboard scan: the pages left as they are need no pointing again.
    static constexpr uint32_t NOT_PAGED = ~0u;
    uint32_t pagedReads = NOT_PAGED;
    bool pagedWritesSunk = false;
    void PageSlot(uint32_t storeAddress, bool readOnly);
    int sloggerMode = 0;
    // The screen mode of the last SetContention request, -1 before any.
    int contention = -1;
    // User events of images that failed to load at the last ConfigureMemory,
    // posted when the run loop starts (the main thread's event mask is in
    // place by then; the Machine configures before anyone could set it).
    FatalError romFailures[2] = {};
    int romFailureCount = 0;
    std::string romError;
    std::string osRomError;
    std::string basicRomError;

    WaitTables waits;
    Keyboard keyboard;
    SoundGenerator sound;
};
