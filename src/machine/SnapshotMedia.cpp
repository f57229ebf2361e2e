#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "machine/Machine.h"
#include "machine/Snapshot.h"
#include "machine/StateBytes.h"
#include "tape/TapeDeck.h"
#include "uef/UefChunk.h"
#include "uef/UefFile.h"
#include "ula/Ula.h"

// The snapshot's own chunks: what the format's state chunks leave out. Each
// section is saved and loaded side by side here, the components' parts by
// the components' own SaveState and LoadState.

namespace {

constexpr uint8_t OWN_CHUNK_VERSION = 1;

// FNV-1a over the file's bytes as stored; 0 when it cannot be read.
uint64_t FileHash(const std::string& path, bool* readable)
{
    *readable = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    uint64_t hash = 0xCBF29CE484222325ull;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ buffer[i]) * 0x100000001B3ull;
    *readable = !std::ferror(file);
    std::fclose(file);
    return hash;
}

// A medium's file as the snapshot names it: absolute, so that the snapshot
// opens from any folder.
std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

void PutMedium(StateWriter& out, const std::string& path)
{
    bool readable = false;
    std::string named = AbsolutePath(path);
    out.PutString(named);
    out.Put64(named.empty() ? 0 : FileHash(named, &readable));
}

bool AddChunk(UefFile& file, uint16_t id, const StateWriter& out)
{
    UefChunk* chunk = file.AddChunk(id);
    if (!chunk)
        return false;
    if (!out.bytes.empty())
        chunk->PutBlock(out.bytes.data(), uint32_t(out.bytes.size()));
    return true;
}

// The medium a snapshot names, if its file is there and unchanged; a note
// for the user otherwise.
bool MediumIsThere(const std::string& kind, const std::string& path, uint64_t hash, std::vector<std::string>& notes)
{
    bool readable = false;
    uint64_t now = FileHash(path, &readable);
    if (!readable) {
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

}  // namespace

bool IsOwnStateChunk(uint16_t id)
{
    return id == CHUNK_MACHINE || id == CHUNK_TAPE || id == CHUNK_DISC;
}

bool SaveOwnStateChunks(Machine& machine, UefFile& file)
{
    Cpu& cpu = machine.GetCpu();
    Ula& ula = machine.GetUla();
    const uint32_t now = cpu.MachineCycleCount();
    bool made = true;

    // The hardware fitted, the processor's interrupt already polled, the
    // sound's wave.
    StateWriter hardware;
    hardware.Put8(OWN_CHUNK_VERSION);
    hardware.Put8(machine.CurrentSettings().Plus3);
    hardware.Put8(uint32_t(ula.SlotType(3)));
    hardware.Put8(uint32_t(ula.SlotType(4)));
    hardware.Put8(cpu.State().irqPending);
    hardware.Put32(ula.Sound().Phase());
    hardware.Put16(cpu.CyclesAhead());
    made = AddChunk(file, CHUNK_MACHINE, hardware) && made;

    // The tape: its file and the deck with the tape's place.
    TapeDeck& deck = machine.GetTapeDeck();
    StateWriter tape;
    tape.Put8(OWN_CHUNK_VERSION);
    PutMedium(tape, deck.TapeInserted() ? deck.TapePath() : "");
    deck.SaveState(tape);
    made = AddChunk(file, CHUNK_TAPE, tape) && made;

    // The disc in drive 0 (written back first, so that the file is the
    // disc) and the Plus 3's interface and controller.
    Plus3& plus3 = machine.GetPlus3();
    plus3.WriteBack();
    StateWriter disc;
    disc.Put8(OWN_CHUNK_VERSION);
    PutMedium(disc, plus3.DiscPath(0));
    plus3.SaveState(disc, now);
    made = AddChunk(file, CHUNK_DISC, disc) && made;
    return made;
}

bool ApplyOwnStateChunk(Machine& machine, UefChunk& chunk, std::vector<std::string>& notes)
{
    std::vector<uint8_t> bytes(chunk.Length());
    chunk.Seek(0, 0);
    bytes.resize(chunk.ReadBlock(bytes.data(), uint32_t(bytes.size())));
    StateReader in(bytes.data(), bytes.size());
    auto refuse = [&](const char* what) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", chunk.Id());
        notes.push_back(std::string("the snapshot's ") + what + " (chunk " + id + ") is damaged: it is not restored");
        return false;
    };
    if (in.Get8() != OWN_CHUNK_VERSION)
        return refuse(chunk.Id() == CHUNK_MACHINE ? "hardware" : chunk.Id() == CHUNK_TAPE ? "tape" : "disc");
    Cpu& cpu = machine.GetCpu();

    switch (chunk.Id()) {
    case CHUNK_MACHINE: {
        bool plus3 = in.GetBool();
        int dfs = int(in.Get8()), adfs = int(in.Get8());
        bool irqPending = in.GetBool();
        uint32_t phase = in.Get32();
        uint32_t ahead = in.Get16();
        if (!in.Whole() || dfs > 3 || adfs > 3 || ahead > 128)
            return refuse("hardware");
        machine.SetPlus3(plus3);
        machine.ChooseDiscRom(dfs != Ula::SLOT_EMPTY, nullptr, 2);
        machine.ChooseDiscRom(adfs != Ula::SLOT_EMPTY, nullptr, 3);
        cpu.State().irqPending = irqPending;
        machine.GetUla().Sound().SetPhase(phase);
        cpu.StallCycles(ahead);
        return true;
    }
    case CHUNK_TAPE: {
        std::string path = in.GetString();
        uint64_t hash = in.Get64();
        if (in.Failed())
            return refuse("tape");
        TapeDeck& deck = machine.GetTapeDeck();
        std::unique_ptr<TapeSource> tape;
        if (!path.empty() && MediumIsThere("tape", path, hash, notes)) {
            std::string why;
            tape = TapeDeck::OpenSource(path.c_str(), &why);
            if (!tape)
                notes.push_back(Unreadable("tape", path, why));
        }
        if (!deck.LoadState(in, std::move(tape), path))
            return refuse("tape");
        return true;
    }
    case CHUNK_DISC: {
        std::string path = in.GetString();
        uint64_t hash = in.Get64();
        if (in.Failed())
            return refuse("disc");
        Plus3& plus3 = machine.GetPlus3();
        // Checked before the disc goes in, so that a damaged chunk leaves the
        // drive as it is.
        {
            StateReader check = in;
            if (!plus3.LoadState(check, cpu.MachineCycleCount()))
                return refuse("disc");
        }
        if (!path.empty() && path != AbsolutePath(plus3.DiscPath(0)) && MediumIsThere("disc", path, hash, notes)) {
            if (!plus3.OpenDisc(path.c_str()))
                notes.push_back(Unreadable("disc", path, plus3.OpenError()));
        }
        else if (!path.empty() && path == AbsolutePath(plus3.DiscPath(0)))
            MediumIsThere("disc", path, hash, notes);
        plus3.LoadState(in, cpu.MachineCycleCount());
        return true;
    }
    default:
        return false;
    }
}
