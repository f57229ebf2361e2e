#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "machine/Machine.h"
#include "machine/Media.h"
#include "machine/SnapshotSections.h"
#include "machine/StateBytes.h"
#include "tape/TapeDeck.h"
#include "tape/TapeSource.h"
#include "ula/Ula.h"

// The snapshot's own sections: what the format's state chunks leave out.
// Each is saved and loaded side by side here, the components' parts by the
// components' own SaveState and LoadState. The media they name are reached
// through the owner's SnapshotMedia.

namespace {

constexpr uint8_t OWN_CHUNK_VERSION = 1;

void PutMedium(StateWriter& out, SnapshotMediaAccess& media, const std::string& path)
{
    std::string named = media.Name(path);
    uint64_t hash = 0;
    if (named.empty() || !media.Hash(named, hash))
        hash = 0;
    out.PutString(named);
    out.Put64(hash);
}

// The medium a snapshot names, if its file is there and unchanged; a note
// for the user otherwise.
bool MediumIsThere(SnapshotMediaAccess& media, const std::string& kind, const std::string& path, uint64_t hash,
                   std::vector<std::string>& notes)
{
    uint64_t now = 0;
    if (!media.Hash(path, now)) {
        notes.push_back("the " + kind + " of this snapshot, " + path + ", is not there: it is not inserted again");
        return false;
    }
    if (now != hash) {
        notes.push_back("the " + kind + " of this snapshot, " + path +
                        ", has changed since the snapshot was saved: it is not inserted again");
        return false;
    }
    return true;
}

// The note for a medium that is there but cannot be read, with the reason
// its part gave ("NAME: reason"), if any.
std::string Unreadable(const std::string& kind, const std::string& path, std::string why)
{
    if (why.rfind(path + ": ", 0) == 0)
        why.erase(0, path.size() + 2);
    return "the " + kind + " of this snapshot, " + path + ", cannot be read" + (why.empty() ? "" : " (" + why + ")") +
           ": it is not inserted again";
}

// A damaged own section changes nothing and says so.
bool Refuse(const SectionLoad& load, const char* what)
{
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", load.id);
    load.notes->push_back(std::string("the snapshot's ") + what + " (chunk " + id + ") is damaged: it is not restored");
    return false;
}

}  // namespace

// 0xFF01: the hardware fitted, the processor's interrupt already polled, the
// sound's wave.
bool SaveHardwareSection(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    Cpu& cpu = machine.GetCpu();
    Ula& ula = machine.GetUla();
    out.Put8(OWN_CHUNK_VERSION);
    out.Put8(machine.CurrentSettings().Plus3);
    out.Put8(uint32_t(ula.SlotType(3)));
    out.Put8(uint32_t(ula.SlotType(4)));
    out.Put8(cpu.State().irqPending);
    out.Put32(ula.Sound().Phase());
    out.Put16(cpu.CyclesAhead());
    return true;
}

bool LoadHardwareSection(const SectionLoad& load)
{
    StateReader in(load.bytes, load.size);
    if (in.Get8() != OWN_CHUNK_VERSION)
        return Refuse(load, "hardware");
    bool plus3 = in.GetBool();
    int dfs = int(in.Get8()), adfs = int(in.Get8());
    bool irqPending = in.GetBool();
    uint32_t phase = in.Get32();
    uint32_t ahead = in.Get16();
    if (!in.Whole() || dfs > 3 || adfs > 3 || ahead > 128)
        return Refuse(load, "hardware");
    Machine& machine = load.machine;
    Cpu& cpu = machine.GetCpu();
    machine.SetPlus3(plus3);
    machine.ChooseDiscRom(dfs != Ula::SLOT_EMPTY, nullptr, 2);
    machine.ChooseDiscRom(adfs != Ula::SLOT_EMPTY, nullptr, 3);
    cpu.State().irqPending = irqPending;
    machine.GetUla().Sound().SetPhase(phase);
    cpu.StallCycles(ahead);
    return true;
}

// 0xFF02: the tape, its file and the deck with the tape's place.
bool SaveTapeSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out)
{
    TapeDeck& deck = machine.GetTapeDeck();
    out.Put8(OWN_CHUNK_VERSION);
    PutMedium(out, media, deck.TapeInserted() ? deck.TapePath() : "");
    deck.SaveState(out);
    return true;
}

bool LoadTapeSection(const SectionLoad& load)
{
    StateReader in(load.bytes, load.size);
    if (in.Get8() != OWN_CHUNK_VERSION)
        return Refuse(load, "tape");
    std::string path = in.GetString();
    uint64_t hash = in.Get64();
    if (in.Failed())
        return Refuse(load, "tape");
    std::unique_ptr<TapeSource> tape;
    if (!path.empty() && MediumIsThere(*load.media, "tape", path, hash, *load.notes)) {
        std::string why;
        tape = load.media->OpenTape(path, why);
        if (!tape)
            load.notes->push_back(Unreadable("tape", path, why));
    }
    if (!load.machine.GetTapeDeck().LoadState(in, std::move(tape), path))
        return Refuse(load, "tape");
    return true;
}

// 0xFF03: the disc in drive 0 (written back first, so that the file is the
// disc, unless the disc travels with the snapshot) and the Plus 3's
// interface and controller.
bool SaveDiscSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out)
{
    Plus3& plus3 = machine.GetPlus3();
    if (!media.DiscsCarried())
        plus3.WriteBack();
    out.Put8(OWN_CHUNK_VERSION);
    PutMedium(out, media, plus3.DiscPath(0));
    plus3.SaveState(out, machine.GetCpu().MachineCycleCount());
    return true;
}

bool LoadDiscSection(const SectionLoad& load)
{
    StateReader in(load.bytes, load.size);
    if (in.Get8() != OWN_CHUNK_VERSION)
        return Refuse(load, "disc");
    std::string path = in.GetString();
    uint64_t hash = in.Get64();
    if (in.Failed())
        return Refuse(load, "disc");
    Plus3& plus3 = load.machine.GetPlus3();
    const uint32_t now = load.machine.GetCpu().MachineCycleCount();
    // Checked before the disc goes in, so that a damaged chunk leaves the
    // drive as it is.
    {
        StateReader check = in;
        if (!plus3.LoadState(check, now))
            return Refuse(load, "disc");
    }
    SnapshotMediaAccess& media = *load.media;
    const bool inserted = !path.empty() && path == media.Name(plus3.DiscPath(0));
    if (!path.empty() && !inserted && MediumIsThere(media, "disc", path, hash, *load.notes)) {
        std::string why;
        if (!media.OpenDisc(plus3, path, why))
            load.notes->push_back(Unreadable("disc", path, why));
    } else if (inserted) {
        MediumIsThere(media, "disc", path, hash, *load.notes);
    }
    plus3.LoadState(in, now);
    return true;
}

// 0xFF04: the sideways RAM: a count of slots, then for each its ROM page
// and its 16 KB. Saved only when the machine has some.
bool SaveSidewaysRamSection(Machine& machine, SnapshotMediaAccess&, StateWriter& out)
{
    const Ula& ula = machine.GetUla();
    std::vector<int> pages;
    for (int page = 0; page < 16; ++page)
        if (ula.SidewaysRam(page))
            pages.push_back(page);
    if (pages.empty())
        return false;
    out.Put8(OWN_CHUNK_VERSION);
    out.Put8(uint32_t(pages.size()));
    std::vector<uint8_t> bytes;
    for (int page : pages) {
        ula.ReadSidewaysRam(page, bytes);
        out.Put8(uint32_t(page));
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }
    return true;
}

// Into the machine's RAM slots; a page without one here gets sideways RAM
// for this run when its slot is free, as the snapshot's machine had.
bool LoadSidewaysRamSection(const SectionLoad& load)
{
    constexpr size_t SLOT_BYTES = 0x4000;
    StateReader in(load.bytes, load.size);
    if (in.Get8() != OWN_CHUNK_VERSION)
        return Refuse(load, "sideways RAM");
    const uint32_t count = in.Get8();
    if (in.Failed() || count > 16 || load.size != 2 + count * (1 + SLOT_BYTES))
        return Refuse(load, "sideways RAM");
    // Checked whole before anything changes.
    std::vector<int> pages;
    for (uint32_t i = 0; i < count; ++i) {
        const int page = load.bytes[2 + i * (1 + SLOT_BYTES)];
        if (!Ula::UserPage(page))
            return Refuse(load, "sideways RAM");
        pages.push_back(page);
    }
    Ula& ula = load.machine.GetUla();
    for (uint32_t i = 0; i < count; ++i) {
        const int page = pages[i];
        const uint8_t* data = load.bytes + 2 + i * (1 + SLOT_BYTES) + 1;
        if (!ula.SidewaysRam(page)) {
            if (ula.UserFitted(page) || ula.SlotType(Ula::SlotOf(page)) != Ula::SLOT_EMPTY) {
                load.notes->push_back("the snapshot's sideways RAM in slot " + std::to_string(page) +
                                      " is not restored: that slot holds a ROM here");
                continue;
            }
            ula.FitSidewaysRam(page);
        }
        ula.WriteSidewaysRam(page, std::vector<uint8_t>(data, data + SLOT_BYTES));
    }
    return true;
}

void SaveDriveContents(const Plus3& plus3, int slot, StateWriter& out)
{
    const std::string path = plus3.DiscPath(slot);
    out.Put32(uint32_t(path.size()));
    out.bytes.insert(out.bytes.end(), path.begin(), path.end());
    StateWriter head;
    plus3.Drive(slot).SaveState(head);
    out.Put32(uint32_t(head.bytes.size()));
    out.bytes.insert(out.bytes.end(), head.bytes.begin(), head.bytes.end());
    const auto* image = dynamic_cast<const DiscImage*>(&plus3.Drive(slot));
    const uint32_t bytes = image ? image->ContentBytes() : 0;
    out.Put32(bytes);
    if (bytes)
        out.bytes.insert(out.bytes.end(), image->Contents(), image->Contents() + bytes);
}

bool ReadDriveContents(const uint8_t* in, size_t size, DriveContents& part, size_t& used)
{
    size_t at = 0;
    auto field = [&](const uint8_t*& start, size_t& length, size_t most) {
        if (size - at < 4)
            return false;
        length = size_t(in[at]) | size_t(in[at + 1]) << 8 | size_t(in[at + 2]) << 16 | size_t(in[at + 3]) << 24;
        if (length > most || length > size - at - 4)
            return false;
        start = in + at + 4;
        at += 4 + length;
        return true;
    };
    const uint8_t* name = nullptr;
    size_t nameBytes = 0;
    if (!field(name, nameBytes, DRIVE_PATH_BYTES_MAX) || !field(part.head, part.headBytes, DRIVE_HEAD_BYTES_MAX) ||
        !field(part.disc, part.discBytes, DiscImage::BUFFER_BYTES))
        return false;
    part.path.assign(reinterpret_cast<const char*>(name), nameBytes);
    used = at;
    return true;
}

bool RestoreDriveContents(Plus3& plus3, int slot, const DriveContents& part)
{
    if (part.path.empty() || !part.discBytes || plus3.DiscPath(slot) != part.path)
        return false;
    return plus3.RestoreDiscContents(slot, part.disc, part.discBytes);
}

// Absolute, so that the snapshot opens from any folder.
std::string FileSnapshotMedia::Name(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// FNV-1a over the file's bytes as stored.
bool FileSnapshotMedia::Hash(const std::string& path, uint64_t& hash)
{
    media::FileBytes file;
    hash = 0;
    if (!media::ReadFile(path, SIZE_MAX, file))
        return false;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : file.bytes)
        h = (h ^ b) * 0x100000001B3ull;
    hash = h;
    return true;
}

std::unique_ptr<TapeSource> FileSnapshotMedia::OpenTape(const std::string& path, std::string& why)
{
    return TapeDeck::OpenSource(path.c_str(), &why);
}

bool FileSnapshotMedia::OpenDisc(Plus3& plus3, const std::string& path, std::string& why)
{
    if (plus3.OpenDisc(path.c_str()))
        return true;
    why = plus3.OpenError();
    return false;
}
