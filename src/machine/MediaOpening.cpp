#include <cstdio>
#include <string>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Media.h"
#include "machine/Snapshot.h"
#include "tape/TapeDeck.h"
#include "uef/SharedUef.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "ula/Ula.h"

namespace {

// Media kinds found by OpenMedia.
constexpr int MEDIA_TAPE = 1;
constexpr int MEDIA_ADFS = 2;
constexpr int MEDIA_DFS = 4;

// Every caller reads version 0.10 files.
constexpr uint16_t UEF_VERSION = 0x000A;

}  // namespace

bool Machine::OpenMedia(const char* path)
{
    return OpenMediaFrom(path, nullptr);
}

bool Machine::OpenMedia(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name)
{
    if (!bytes)
        return false;
    return OpenMediaFrom(name.c_str(), std::move(bytes));
}

// The file's name, and its stored bytes when the caller read them (else the
// parts read the file through the front end's files).
bool Machine::OpenMediaFrom(const char* path, std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    // A tape or snapshot name on UEF bytes (or on none that say otherwise).
    const media::Recognition recognised =
        bytes ? media::Recognise(bytes->data(), bytes->size(), path) : media::RecogniseFile(path);
    const bool isUef = recognised.format == media::Format::Uef;
    // The parts, from the bytes or from the file.
    std::string tapeError, discError;
    auto openTape = [&] {
        if (!bytes) {
            bool opened = tapeDeck->OpenTape(path);
            tapeError = tapeDeck->OpenError();
            return opened;
        }
        return tapeDeck->InsertTape(media::MakeTape(bytes, path, &tapeError), path);
    };
    std::unique_ptr<UefFile> ownUef;  // the snapshot's file, read from the bytes
    auto openUef = [&](std::string* error) -> UefCursor* {
        if (!bytes)
            return uef::OpenShared(path, UEF_VERSION, error);
        ownUef = std::make_unique<UefFile>();
        if (ownUef->Open(bytes, path, UEF_VERSION))
            return ownUef->NewCursor();
        if (error)
            *error = ownUef->Error();
        ownUef.reset();
        return nullptr;
    };
    auto closeUef = [&](UefCursor* cursor) {
        if (!bytes) {
            uef::CloseShared(cursor);
            return;
        }
        delete cursor;
        ownUef.reset();
    };
    auto openDisc = [&] {
        if (!bytes) {
            int kind = plus3->OpenDisc(path);
            discError = plus3->OpenError();
            return kind;
        }
        if (recognised.format != media::Format::Disc && !recognised.namedAsDisc)
            return 0;
        // Bytes without a file: the disc cannot be written back, so it goes
        // in write-protected.
        return plus3->InsertDisc(media::MakeDisc(*bytes, path, false, nullptr, &discError));
    };

    int kinds = 0;
    bool result = false;
    lastMediaKinds = 0;
    mediaNotes.clear();
    mediaError.clear();
    // A snapshot that says which hardware it ran on sets it up itself.
    bool hardwareRestored = false;
    std::string uefError;  // why the file could not be read as a snapshot
    if (openTape()) {
        kinds = MEDIA_TAPE;
        result = true;
        const char* text = tapeDeck->AutoloadText();
        if (text && settings.Autoload) {
            // Typed once the operating system's start-up has ended.
            ula->BeginKeySequence();
            Reset();
            ula->WaitForStartUp();
            ula->TypeText(text);
        }
        // Only the machine-wide chunks (0x00xx) apply now; the tape's own
        // state chunks take effect when the tape reaches them.
        if (isUef) {
            if (UefCursor* cursor = openUef(nullptr)) {
                cursor->ClearWrapped();
                while (!cursor->Wrapped())
                    if (cursor->FindGroup(0))
                        if (uint32_t limit = StateChunkBytes(cursor->Current()->Id()))
                            ApplyStateChunk(cursor->Peek(limit));
                closeUef(cursor);
            }
        }
    } else if (isUef) {
        media::FileBytes read;
        const std::vector<uint8_t>* image = bytes.get();
        if (!image) {
            if (media::ReadFile(path, SNAPSHOT_MAX_BYTES + 1, read))
                image = &read.bytes;
            else
                uefError = read.error;
        }
        if (image) {
            FileSnapshotMedia files;
            SnapshotLoad load = LoadSnapshot(*this, image->data(), image->size(), files);
            if (!load.damage.empty())
                mediaNotes.push_back("snapshot " + diagnostics::Shown(path) + " refused, nothing of it restored: " +
                                     load.damage);
            mediaNotes.insert(mediaNotes.end(), load.notes.begin(), load.notes.end());
            result = load.restored;
            hardwareRestored = load.hardwareRestored;
        }
    }

    int disc = openDisc();
    if (disc != 0) {
        kinds |= disc == 2 ? MEDIA_ADFS : MEDIA_DFS;
        if (!result && settings.Autoload) {
            // SHIFT+BREAK, as a person does it: once the power-on start-up
            // has ended (a BREAK during it keeps its unfinished ROM table,
            // and no filing system is offered the boot), SHIFT down until
            // the OS has seen it, BREAK for a frame, and SHIFT held until
            // the start-up that BREAK began has ended.
            ula->BeginKeySequence();
            Reset();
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
        const std::string* reasons[] = {&tapeError, &uefError, &discError};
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
        logging::Write(logging::Category::Disc, logging::Level::Warning,
                       "ombrix: %s is in the disc drive, but the Plus 3 is off, so the machine cannot read it: "
                       "turn Plus3 on, or Autoload and Autoconfigure to have it chosen",
                       diagnostics::Shown(path).c_str());
    }
    return result;
}

void Machine::ReportMediaNotes() const
{
    for (const std::string& note : mediaNotes)
        logging::Write(logging::Category::Media, logging::Level::Warning, "ombrix: %s", diagnostics::Shown(note).c_str());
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
    bool fitted = ula->SlotType(slot) != Ula::SLOT_EMPTY && ula->SlotPage(slot) != ula->RamStoreAddress();
    if (fitted || rom.reason.empty())
        return;
    // On the screen every time, on standard error once.
    const char* file = slot == 4 ? "adfs.rom" : "DFSE00r3.rom";
    media::MediaFiles* files = media::DefaultFiles();
    const std::string folder = files ? files->RomFolder() : "the ROM folder";
    mediaNotes.push_back(std::string("No ") + (slot == 4 ? "ADFS" : "DFS") + " ROM: put " + file + " in " +
                         diagnostics::Shown(folder));
    if (rom.said)
        return;
    rom.said = true;
    logging::Write(logging::Category::Rom, logging::Level::Warning, "ombrix: no %s ROM for %s: %s",
                   slot == 4 ? "ADFS" : "DFS", diagnostics::Shown(path).c_str(),
                   diagnostics::Shown(rom.reason).c_str());
}
