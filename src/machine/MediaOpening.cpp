#include <cstdio>
#include <string>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "host/Host.h"
#include "machine/Diagnostics.h"
#include "machine/Machine.h"
#include "machine/Snapshot.h"
#include "tape/TapeDeck.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "ula/Ula.h"

namespace {

// Media kinds found by OpenMedia.
constexpr int MEDIA_TAPE = 1;
constexpr int MEDIA_ADFS = 2;
constexpr int MEDIA_DFS = 4;

// Every caller reads version 0.10 files.
constexpr uint16_t UEF_VERSION = 0x000A;

// The most of a state chunk that its restore can use: only that much is
// loaded. 0 for chunks that are not state chunks, which are not loaded.
uint32_t StateChunkBytes(uint16_t id)
{
    switch (id) {
    case 0x0006: return 1;
    case 0x0007: return 256 * 3;
    case 0x0008: return 2 + 256;  // enable, kind, then an id or a name
    case 0x0400: return 8;
    case 0x0401: return 18;
    case 0x0410: return 2 + 0x10000;  // the largest RAM, shadow mode's
    case 0x0411: return 1;
    case 0x0412: return 1 + 16;
    default: return 0;
    }
}

// The bytes of a state chunk's fixed fields. A shorter chunk would restore
// 0xFF for what is missing (an empty 0x0400 would set PC to 0xFFFF): it is
// skipped instead.
uint32_t FixedFieldBytes(uint16_t id)
{
    switch (id) {
    case 0x0006: return 1;
    case 0x0007: return 256 * 3;
    case 0x0008: return 2;  // and one more when a ROM id follows
    case 0x0400: return 8;
    case 0x0401: return 18;
    case 0x0410: return 2;
    case 0x0412: return 1 + 16;
    default: return 0;
    }
}

bool SkipShort(const UefChunk& chunk, uint32_t need)
{
    std::fprintf(stderr, "ombrix: state chunk 0x%04X holds %u of its %u bytes; skipped\n", chunk.Id(),
                 unsigned(chunk.Length()), unsigned(need));
    return false;
}

// A byte of a snapshot chunk; past the end it reads as 0xFF.
uint8_t NextByte(UefChunk& chunk)
{
    return uint8_t(chunk.GetByte());
}

// Reads every state chunk of a UEF file that is not a tape, and says what
// keeps it from being restored whole: empty when nothing does (or when the
// file holds no snapshot at all). A snapshot needs its processor, ULA and
// memory chunks, each whole; no state chunk may be cut short or unreadable.
std::string SnapshotDamage(UefCursor& cursor)
{
    char why[128] = "";
    bool snapshot = false, registers = false, ula = false, memory = false;
    cursor.ClearWrapped();
    while (!cursor.Wrapped() && !why[0]) {
        UefChunk* header = cursor.Current();
        const uint16_t id = header->Id();
        const uint32_t limit = StateChunkBytes(id);
        if (limit || IsOwnStateChunk(id)) {
            snapshot = snapshot || (id & 0xFF00) == 0x0400 || IsOwnStateChunk(id);
            // The header's length, as long as nobody has loaded the data.
            const bool loaded = header->HasData();
            const uint32_t declared = header->Length();
            const uint32_t wanted = limit && limit < declared ? limit : declared;
            UefChunk* chunk = cursor.Peek(limit ? limit : UINT32_MAX);
            if (!chunk)
                std::snprintf(why, sizeof why, "its chunk 0x%04X cannot be read", unsigned(id));
            else if (!loaded && chunk->Length() < wanted)
                std::snprintf(why, sizeof why, "its chunk 0x%04X is cut short (%u of its %u bytes)", unsigned(id),
                              unsigned(chunk->Length()), unsigned(declared));
            else if (chunk->Length() < FixedFieldBytes(id))
                std::snprintf(why, sizeof why, "its chunk 0x%04X is too short (%u of its %u bytes)", unsigned(id),
                              unsigned(chunk->Length()), unsigned(FixedFieldBytes(id)));
            registers = registers || id == 0x0400;
            ula = ula || id == 0x0401;
            memory = memory || id == 0x0410;
        }
        cursor.SeekChunk(1, 1);
    }
    if (!why[0] && snapshot) {
        if (!registers)
            std::snprintf(why, sizeof why, "its processor chunk (0x0400) is missing");
        else if (!ula)
            std::snprintf(why, sizeof why, "its ULA chunk (0x0401) is missing");
        else if (!memory)
            std::snprintf(why, sizeof why, "its memory chunk (0x0410) is missing");
    }
    return why;
}

}  // namespace

bool Machine::OpenMedia(const char* path)
{
    Host& host = GetHost();
    bool isUef = Host::MediaExtension(path) == "uef";
    std::printf("open: %s\n", diagnostics::Shown(path).c_str());
    std::fflush(stdout);

    int kinds = 0;
    bool result = false;
    lastMediaKinds = 0;
    mediaNotes.clear();
    mediaError.clear();
    // A snapshot that says which hardware it ran on sets it up itself.
    bool hardwareRestored = false;
    std::string uefError;  // why the file could not be read as a snapshot
    if (tapeDeck->OpenTape(path)) {
        kinds = MEDIA_TAPE;
        result = true;
        const char* text = tapeDeck->AutoloadText();
        if (text && settings.Autoload) {
            // Typed once the operating system's start-up has ended.
            ula->BeginKeySequence();
            Broadcast(MSG_RESET, nullptr, 0);
            ula->WaitForStartUp();
            ula->TypeText(text);
        }
        // Only the machine-wide chunks (0x00xx) apply now; the tape's own
        // state chunks take effect when the tape reaches them.
        if (isUef) {
            if (UefCursor* cursor = host.OpenUef(path, UEF_VERSION)) {
                cursor->ClearWrapped();
                while (!cursor->Wrapped())
                    if (cursor->FindGroup(0))
                        if (uint32_t limit = StateChunkBytes(cursor->Current()->Id()))
                            ApplyStateChunk(cursor->Peek(limit));
                host.CloseUef(cursor);
            }
        }
    } else if (isUef) {
        UefCursor* cursor = host.OpenUef(path, UEF_VERSION, &uefError);
        // A damaged snapshot is refused whole: applied in part it would run
        // the restored registers on the memory of another program.
        std::string damage = cursor ? SnapshotDamage(*cursor) : std::string();
        if (!damage.empty()) {
            mediaNotes.push_back("snapshot " + diagnostics::Shown(path) + " refused, nothing of it restored: " +
                                 damage);
            host.CloseUef(cursor);
            cursor = nullptr;
        }
        if (cursor) {
            // A processor that has run may be parked inside an instruction,
            // which would finish on the restored registers: bring it to the
            // next instruction boundary first. One that has never run is at
            // its first boundary already.
            if (cpu->Bus().CycleCount() != 0)
                cpu->Notify(MSG_PRIVATE, nullptr, 0);
            cursor->ClearWrapped();
            // Only state chunks are loaded, and only as much as they can use.
            while (!cursor->Wrapped()) {
                uint16_t id = cursor->Current()->Id();
                if (uint32_t limit = StateChunkBytes(id)) {
                    result |= ApplyStateChunk(cursor->Peek(limit));
                } else if (IsOwnStateChunk(id)) {
                    if (UefChunk* chunk = cursor->Peek()) {
                        bool applied = ApplyOwnStateChunk(*this, *chunk, mediaNotes);
                        result = result || applied;
                        hardwareRestored = hardwareRestored || (applied && id == CHUNK_MACHINE);
                    }
                }
                cursor->SeekChunk(1, 1);
            }
            host.CloseUef(cursor);
        }
    }

    int disc = plus3->OpenDisc(path);
    if (disc != 0) {
        kinds |= disc == 2 ? MEDIA_ADFS : MEDIA_DFS;
        if (!result && settings.Autoload) {
            // SHIFT+BREAK, as a person does it: once the power-on start-up
            // has ended (a BREAK during it keeps its unfinished ROM table,
            // and no filing system is offered the boot), SHIFT down until
            // the OS has seen it, BREAK for a frame, and SHIFT held until
            // the start-up that BREAK began has ended.
            ula->BeginKeySequence();
            Broadcast(MSG_RESET, nullptr, 0);
            ula->WaitForStartUp();
            ula->PressKey(13, 0x08);
            ula->PressKey(15, 0x01);
            ula->SetStepDelay(FRAME_CYCLES);
            ula->ReleaseKey(15, 0x01);
            ula->SetStepDelay(FRAME_CYCLES);
            ula->WaitForStartUp();
            ula->ReleaseKey(13, 0x08);
        }
        result = true;
    } else if (!result) {
        // The first reason found: a name gives its file one kind, so only
        // the parts for that kind (a UEF file's tape and snapshot) tried it.
        const std::string* reasons[] = {&tapeDeck->OpenError(), &uefError, &plus3->OpenError()};
        for (const std::string* why : reasons)
            if (mediaError.empty())
                mediaError = *why;
        ReportMediaNotes();
        return false;
    }
    ReportMediaNotes();

    lastMediaKinds = kinds;
    // Auto-configuration fits the machine to the medium: a tape needs no
    // Plus 3; a disc or a snapshot gets one, which brings its ADFS ROM; a DFS
    // disc gets the DFS ROM, and loses ADFS so that DFS takes the boot.
    if (settings.Autoconfigure && settings.Autoload && !hardwareRestored) {
        if (kinds == MEDIA_TAPE) {
            SetPlus3(false);
            ChooseDiscRom(false, nullptr, 4);
        } else {
            SetPlus3(true);
            ChooseDiscRom(!(kinds & MEDIA_DFS), nullptr, 3);
            ChooseDiscRom(kinds & MEDIA_DFS, nullptr, 2);
        }
    }
    if ((kinds & MEDIA_ADFS) && settings.Plus3)
        ReportMissingDiscRom(adfsRom, 4, path);
    if ((kinds & MEDIA_DFS) && settings.Plus3)
        ReportMissingDiscRom(dfsRom, 3, path);
    if ((kinds & (MEDIA_ADFS | MEDIA_DFS)) && !settings.Plus3) {
        mediaNotes.push_back("The Plus 3 is off: turn on Disc Support to read the disc");
        std::fprintf(stderr,
                     "ombrix: %s is in the disc drive, but the Plus 3 is off, so the machine cannot read it: "
                     "turn Plus3 on, or Autoload and Autoconfigure to have it chosen\n",
                     diagnostics::Shown(path).c_str());
        std::fflush(stderr);
    }
    return result;
}

void Machine::ReportMediaNotes() const
{
    for (const std::string& note : mediaNotes)
        std::fprintf(stderr, "ombrix: %s\n", diagnostics::Shown(note).c_str());
    std::fflush(stderr);
}

bool Machine::ApplyStateChunk(UefChunk* chunk)
{
    if (!chunk)
        return false;
    chunk->Seek(0, 0);
    if (chunk->Length() < FixedFieldBytes(chunk->Id()))
        return SkipShort(*chunk, FixedFieldBytes(chunk->Id()));
    switch (chunk->Id()) {
    case 0x0006:
        if (NextByte(*chunk) == 1)
            display->SetMultiplexRequested(true);
        return true;

    case 0x0007: {
        uint8_t entries[256 * 4] = {};
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++)
                entries[i * 4 + c] = NextByte(*chunk);
        display->SetExtraPalette(entries);
        return true;
    }

    case 0x0008: {
        if (chunk->Length() < 3 && chunk->Length() >= 2) {
            chunk->Seek(1, 0);
            bool named = NextByte(*chunk) != 0;
            chunk->Seek(0, 0);
            if (!named)
                return SkipShort(*chunk, 3);
        }
        uint8_t enable = NextByte(*chunk);
        if (NextByte(*chunk) != 0) {
            std::string name = chunk->GetString();
            ChooseDiscRom(enable & 1, name.c_str(), 0);
        } else {
            ChooseDiscRom(enable & 1, nullptr, NextByte(*chunk));
        }
        return true;
    }

    case 0x0400: {
        CpuRegisters registers;
        cpu->GetRegisters(registers);
        NextByte(*chunk);
        registers.A = NextByte(*chunk);
        registers.P = NextByte(*chunk);
        registers.X = NextByte(*chunk);
        registers.Y = NextByte(*chunk);
        registers.S = NextByte(*chunk);
        registers.PC = chunk->Get16();
        cpu->SetRegistersAtBoundary(registers);
        // A reset still pending (the one broadcast at start-up) would throw
        // the restored state away after one instruction.
        cpu->State().resetRequest = 0;
        return true;
    }

    case 0x0401: {
        // Stamp the register writes as the processor's own writes are
        // stamped: the components' clocks restart at every Attach, so after
        // a reconfiguration the Machine's time is in another time base.
        const uint32_t stamp = cpu->Bus().CycleCount();
        NextByte(*chunk);
        uint8_t enable = NextByte(*chunk);
        uint8_t status = NextByte(*chunk);
        ula->Write(0xFE00, stamp, enable, 0);
        ula->UpdateInterrupts(0, 0, status);
        uint8_t startLow = NextByte(*chunk);
        uint8_t startHigh = NextByte(*chunk);
        display->Write(0xFE02, stamp, startLow, 0);
        display->Write(0xFE03, stamp, startHigh, 0);
        NextByte(*chunk);
        uint8_t pagedRom = NextByte(*chunk);
        uint8_t pageCheck = NextByte(*chunk);
        // With the keyboard or BASIC paged in, pages 0-7 are reached only
        // through a page of 12 or more: go through one, as the OS does.
        if (!(pagedRom & 0x08) && (ula->RomPage() & 0x0C) == 0x08)
            ula->Write(0xFE05, stamp, 0x0C, 0);
        if (pageCheck == (pagedRom & 0x0F))
            ula->Write(0xFE05, stamp, 0x10, 0);
        ula->Write(0xFE05, stamp, pagedRom, 0);
        uint8_t divider = NextByte(*chunk);
        uint8_t control = NextByte(*chunk);
        ula->Write(0xFE06, stamp, divider, 0);
        ula->Write(0xFE07, stamp, control, 0);
        for (uint32_t i = 0; i < 8; i++)
            display->Write(0xFE08 + i, stamp, NextByte(*chunk), 0);
        return true;
    }

    case 0x0410: {
        NextByte(*chunk);
        if (NextByte(*chunk) != 0)
            return true;
        uint32_t ramSize = settings.SloggerMRB == 2 ? 0x10000 : 0x8000;
        uint32_t n = chunk->Length() - 2;
        if (n > ramSize)
            n = ramSize;
        std::vector<uint8_t> bytes(n);
        n = chunk->ReadBlock(bytes.data(), n);
        cpu->LoadStore(ula->RamBase(false), n, bytes.data(), nullptr);
        return true;
    }

    case 0x0411:
        return true;

    case 0x0412: {
        CpuRegisters registers;
        cpu->GetRegisters(registers);
        NextByte(*chunk);
        registers.aCompanion = chunk->Get32();
        registers.carryCompanion = chunk->Get32();
        registers.xCompanion = chunk->Get32();
        registers.yCompanion = chunk->Get32();
        cpu->SetRegistersAtBoundary(registers);
        return true;
    }

    default:
        return false;
    }
}

bool Machine::ChooseDiscRom(bool enable, const char* name, int id)
{
    if (name)
        return false;
    switch (id) {
    case 2:
        if (enable) {
            bool loaded = ula->LoadRom("%ROMPATH%/DFSE00r3.rom", 3);
            dfsRom.reason = loaded ? "" : ula->RomError();
            ula->SetSlotType(3, 2);
        } else {
            ula->SetSlotType(3, 0);
        }
        return true;
    case 3:
        if (enable) {
            bool loaded = ula->LoadRom("%ROMPATH%/adfs.rom", 4);
            adfsRom.reason = loaded ? "" : ula->RomError();
        } else {
            ula->SetSlotType(4, 0);
        }
        return true;
    case 4:
        if (!enable) {
            ula->SetSlotType(3, 0);
            ula->SetSlotType(4, 0);
        }
        return true;
    default:
        return false;
    }
}

// A disc whose filing system's ROM failed to load says why, once: the
// machine cannot read it.
void Machine::ReportMissingDiscRom(DiscRomFailure& rom, int slot, const char* path)
{
    bool fitted = ula->SlotType(slot) != Ula::SLOT_EMPTY && ula->SlotPage(slot) != ula->RamBase(false);
    if (fitted || rom.reason.empty())
        return;
    // On the screen every time, on standard error once.
    const char* file = slot == 4 ? "adfs.rom" : "DFSE00r3.rom";
    OwnedString folder(GetHost().ExpandPath("%ROMPATH%"));
    mediaNotes.push_back(std::string("No ") + (slot == 4 ? "ADFS" : "DFS") + " ROM: put " + file + " in " +
                         diagnostics::Shown(folder ? folder.get() : "the ROM folder"));
    if (rom.said)
        return;
    rom.said = true;
    std::fprintf(stderr, "ombrix: no %s ROM for %s: %s\n", slot == 4 ? "ADFS" : "DFS", diagnostics::Shown(path).c_str(),
                 diagnostics::Shown(rom.reason).c_str());
    std::fflush(stderr);
}
