// The libretro core: the emulation core behind the libretro API, so that
// RetroArch, Kodi and the other libretro front ends run the Electron. The
// front end calls every entry point on one thread; the machine runs a frame
// at a time on it (retro_run) with a virtual clock, so it never sleeps.
//
// Picture: the 640 x 512 frame as XRGB8888. Sound: the generator's samples of
// emulated time at its own 31,250 Hz, 625 a frame, as int16 stereo. Keys: the
// keyboard callback, symbolic (the character typed, with the keys that make it
// on the Electron) or by position; the joypad on the cursor keys, RETURN and
// SPACE (or Z X : / for the games that use those). Save states: the
// snapshot module, plain, in a fixed-size block (SERIALIZE_BYTES), with the
// discs in the two drives. Discs: the content, an .m3u playlist of them, or
// two at once (the subsystem), swapped in either drive by the disc control;
// what the machine writes on a disc goes to a copy of it in the front end's
// save folder, which is the disc the next time it is opened.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "host/AtomicFile.h"
#include "libretro/LibretroApi.h"
#include "machine/Clock.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/MachineObserver.h"
#include "machine/Media.h"
#include "machine/Rewinder.h"
#include "machine/Settings.h"
#include "machine/Snapshot.h"
#include "machine/StateBytes.h"
#include "tape/TapeSource.h"
#include "ula/ElectronKey.h"
#include "ula/Ula.h"

// The free ROMs, embedded at build time (FreeRoms.cpp, generated).
extern const unsigned char ombrix_free_os_rom[];
extern const size_t ombrix_free_os_rom_size;
extern const unsigned char ombrix_free_basic_rom[];
extern const size_t ombrix_free_basic_rom_size;

namespace {

// A save state: its length (4 bytes, little-endian), the plain snapshot, then
// zeros up to SNAPSHOT_BYTES; then each drive's disc (DRIVE_BYTES each). A
// snapshot holds the machine's memory (64 KB at most, with the memory board
// in shadow mode), the registers and the media's names and positions, never
// a medium's bytes: about 33 KB, 66 KB at most, so this bound leaves room for
// longer names and sections yet to come. A drive's part is its file's name,
// its head and the disc's bytes, each after its length (4 bytes): rewinding
// or running ahead over a disc write takes the write back with the rest.
constexpr size_t SNAPSHOT_BYTES = 256 * 1024;
constexpr size_t DRIVE_BYTES = DiscImage::BUFFER_BYTES + DRIVE_PATH_BYTES_MAX + 256;
constexpr size_t SERIALIZE_BYTES = SNAPSHOT_BYTES + 2 * DRIVE_BYTES;
constexpr double FRAMES_PER_SECOND = 50.0;
constexpr unsigned SAMPLES_PER_FRAME_MAX = 2048;

retro_environment_t environment;
retro_video_refresh_t videoRefresh;
retro_audio_sample_batch_t audioBatch;
retro_input_poll_t inputPoll;
retro_input_state_t inputState;
retro_log_printf_t frontEndLog;

std::string systemFolder;
std::string saveFolder;  // the front end's, where the discs' writes go
std::string lastMessage;
bool restoring = false;  // inside retro_unserialize: discs re-opened quietly

void Say(const std::string& text, unsigned frames = 240)
{
    lastMessage = text;
    retro_message message{lastMessage.c_str(), frames};
    if (environment)
        environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
    if (frontEndLog)
        frontEndLog(RETRO_LOG_INFO, "%s\n", text.c_str());
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the discs' writes go: SAVE/ombrix/, a file named after the disc and
// the bytes it was first read from ("game.1f2e3d4c.ssd" for game.ssd), so
// that two discs of one name (every game's "disc1.ssd") keep copies of their
// own, wherever the front end put the content (an archive's member lands in
// a new temporary folder each time).
std::string CopyFolder() { return saveFolder + "/ombrix"; }
std::string CopyOf(const std::string& path, const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001B3ull;
    // The mark goes before the extension, or before the one ahead of ".gz".
    const std::string name = BaseName(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot == 3 && (name[dot + 1] | 0x20) == 'g' &&
        (name[dot + 2] | 0x20) == 'z')
        dot = name.rfind('.', dot - 1);
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    char mark[16];
    std::snprintf(mark, sizeof mark, ".%08x", unsigned(hash & 0xFFFFFFFFu));
    return CopyFolder() + "/" + name.substr(0, dot) + mark + name.substr(dot);
}
// The copy each disc file opened has, by the file's name.
std::map<std::string, std::string> copies;

// A disc's write-back: the whole image through the one atomic writer to its
// copy in the save folder, never to the content file, which may be a
// front end's temporary (an archive's member) or on read-only storage.
class SavedCopy final : public media::DiscStore {
public:
    explicit SavedCopy(std::string copy) : path(std::move(copy)) {}
    bool Write(const std::vector<uint8_t>& bytes) override
    {
        errorCode = 0;
        const std::string folder = CopyFolder();
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            errorCode = errno;
            error = folder + ": " + std::strerror(errno);
            return false;
        }
        std::string why;
        if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &why)) {
            error = path + ": " + why;
            return false;
        }
        return true;
    }
    const std::string& Path() const override { return path; }
    Conflict LastConflict() const override { return Conflict::None; }
    const std::string& ReplacedPath() const override { return none; }
    const std::string& Error() const override { return error; }
    int ErrorCode() const override { return errorCode; }
    // The copy is the core's own file: no other program is expected to
    // write it, so no lock is taken.
    bool Lock() override { return true; }
    void Unlock() override {}
    bool InUse() const override { return false; }

private:
    std::string path, error;
    const std::string none;
    int errorCode = 0;
};

// Files as the core sees them: media read whole, ROMs from the system
// folder's ombrix/ (the free ROMs in their place when os.rom is not there).
// A disc is read from its copy in the save folder when there is one, and
// written back there.
class CoreFiles final : public media::MediaFiles {
public:
    bool Read(const std::string& path, size_t limit, media::FileBytes& file) override
    {
        file = {};
        file.path = path;
        if (!IsRegularFile(path)) {
            file.error = path + ": no such file";
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            file.error = path + ": cannot be read";
            return false;
        }
        in.seekg(0, std::ios::end);
        const auto size = size_t(in.tellg());
        in.seekg(0);
        file.bytes.resize(size < limit ? size : limit);
        file.tooLarge = size > limit;
        in.read(reinterpret_cast<char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        if (!in) {
            file.error = path + ": cannot be read";
            return false;
        }
        return true;
    }
    bool Write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) override
    {
        std::string why;
        if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &why)) {
            error = path + ": " + why;
            return false;
        }
        return true;
    }
    bool ReadRom(const std::string& name, size_t limit, media::FileBytes& file) override
    {
        const std::string prefix = "%ROMPATH%/";
        const bool inFolder = name.rfind(prefix, 0) == 0;
        const std::string base = inFolder ? name.substr(prefix.size()) : name;
        if (inFolder && !UseFreeRoms())
            return Read(RomFolder() + "/" + base, limit, file);
        if (inFolder && (base == "os.rom" || base == "basic.rom")) {
            const bool os = base == "os.rom";
            const unsigned char* bytes = os ? ombrix_free_os_rom : ombrix_free_basic_rom;
            const size_t size = os ? ombrix_free_os_rom_size : ombrix_free_basic_rom_size;
            file = {};
            file.path = "(free " + base + ")";
            file.bytes.assign(bytes, bytes + (size < limit ? size : limit));
            file.tooLarge = size > limit;
            return true;
        }
        return Read(inFolder ? RomFolder() + "/" + base : name, limit, file);
    }
    std::string RomFolder() override { return systemFolder + "/ombrix"; }
    bool ReadDisc(const std::string& path, size_t limit, media::FileBytes& file,
                  std::unique_ptr<media::DiscStore>& store) override
    {
        store.reset();
        if (!Read(path, limit, file))
            return false;
        if (saveFolder.empty())
            return true;
        // A copy is its own copy.
        const bool isCopy = path.rfind(CopyFolder() + "/", 0) == 0;
        const std::string copy = isCopy ? path : CopyOf(path, file.bytes);
        copies[path] = copy;
        if (!isCopy && IsRegularFile(copy)) {
            if (!Read(copy, limit, file))
                return false;
            if (!restoring)
                Say(BaseName(path) + ": the disc as last written, from " + CopyFolder());
        }
        file.writable = true;
        store = std::make_unique<SavedCopy>(copy);
        return true;
    }
    bool UseFreeRoms() { return !IsRegularFile(RomFolder() + "/os.rom"); }
};

class FrontEndLog final : public logging::Sink {
public:
    void Write(logging::Category, logging::Level level, std::string_view line) override
    {
        if (frontEndLog)
            frontEndLog(level == logging::Level::Warning ? RETRO_LOG_WARN : RETRO_LOG_DEBUG, "%.*s\n",
                        int(line.size()), line.data());
    }
};

class Observer final : public MachineObserver {
public:
    void UserMessage(const std::string& text) override { notes.push_back(text); }
    void Fatal(FatalError, const std::string& why) override { notes.push_back(why); }
    std::vector<std::string> notes;
};

class Samples final : public SampleSink {
public:
    void TakeSamples(const uint8_t* samples, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            pending.push_back(samples[i]);
    }
    std::vector<uint8_t> pending;
};

CoreFiles files;
FrontEndLog logSink;
Observer observer;
Samples samples;
VirtualClock virtualClock;
Settings settings;
std::unique_ptr<Machine> machine;
std::string contentPath;
// The media a save state names, their hashes taken once a file (as the
// desktop's rewinding does): a state is saved every frame while RetroArch
// rewinds, and the discs' bytes travel in the state itself. Made anew for
// each game.
FileSnapshotMedia fileMedia;
std::unique_ptr<Rewinder::CachedMedia> stateMedia;

// The disc control's list of images, and for each drive the image chosen
// and whether it is out. The disc control works one drive at a time, the
// one the "Disc control drive" option names.
std::vector<std::string> images;
struct DriveChoice {
    unsigned index = 0;
    bool ejected = true;
};
DriveChoice drives[2];
unsigned controlDrive = 0;
// What the front end had in last time (the extended disc control).
unsigned initialIndex = 0;
std::string initialPath;
bool discContent = false;  // the content is a disc: the Plus 3 stays
bool symbolicKeys = true;
bool gameKeys = false;  // the joypad on Z X : / instead of the cursor keys
float aspect = 4.0f / 3.0f;

// The subsystem that loads a disc into each drive at once.
constexpr unsigned SUBSYSTEM_TWO_DISCS = 1;
const retro_subsystem_rom_info TWO_DISCS[] = {
    {"Disc in drive 1", "ssd|dsd|adf|adl|gz", true, false, true, nullptr, 0},
    {"Disc in drive 2", "ssd|dsd|adf|adl|gz", true, false, true, nullptr, 0},
};
const retro_subsystem_info SUBSYSTEMS[] = {
    {"Two discs", "two_discs", TWO_DISCS, 2, SUBSYSTEM_TWO_DISCS},
    {nullptr, nullptr, nullptr, 0, 0},
};

// The options, "key", "Description; first|second" (the first is the default).
const retro_variable OPTIONS[] = {
    {"ombrix_machine", "Machine; plain|memory board, turbo|memory board, shadow|memory board, 4 MHz"},
    {"ombrix_plus3", "Plus 3 disc interface; off|on"},
    {"ombrix_fast_tape", "Fast tape; on|off"},
    {"ombrix_autoload", "Autoload; on|off"},
    {"ombrix_keyboard", "Keyboard; symbolic|positional"},
    {"ombrix_joypad", "Joypad; cursor keys, RETURN, SPACE|Z X : / , RETURN, SPACE"},
    {"ombrix_aspect", "Aspect ratio; 4:3|5:4"},
    {"ombrix_disc_drive", "Disc control drive; 1|2"},
    {nullptr, nullptr},
};

std::string Option(const char* key)
{
    retro_variable variable{key, nullptr};
    if (environment && environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) && variable.value)
        return variable.value;
    return "";
}

// The options into `settings` and the input state; true when the emulated
// hardware changed (a reset follows).
bool ReadOptions()
{
    Settings next = settings;
    const std::string board = Option("ombrix_machine");
    next.SloggerMRB = board == "memory board, turbo" ? 1 : board == "memory board, shadow" ? 2
                    : board == "memory board, 4 MHz" ? 3 : 0;
    next.Plus3 = Option("ombrix_plus3") == "on" || discContent;
    next.FastTape = Option("ombrix_fast_tape") != "off";
    next.Autoload = Option("ombrix_autoload") != "off";
    symbolicKeys = Option("ombrix_keyboard") != "positional";
    gameKeys = Option("ombrix_joypad").rfind("Z X", 0) == 0;
    aspect = Option("ombrix_aspect") == "5:4" ? 5.0f / 4.0f : 4.0f / 3.0f;
    controlDrive = Option("ombrix_disc_drive") == "2" ? 1 : 0;
    // With a save folder to keep their writes in, both drives are writable.
    next.Drive1WriteProtect = next.Drive2WriteProtect = saveFolder.empty();
    const bool changed = !Settings::SameMachine(settings, next) || next.Plus3 != settings.Plus3;
    settings = next;
    return changed;
}

// What the machine told its owner since the last call.
void SayNotes()
{
    for (const std::string& note : observer.notes)
        Say(note);
    observer.notes.clear();
}

// Keys by position: the host keys the Electron has a key in the same place for.
bool PositionalKey(unsigned keycode, ElectronKey& key)
{
    static const struct {
        unsigned code;
        ElectronKey key;
    } TABLE[] = {
        {RETROK_RETURN, ElectronKey::Return}, {RETROK_KP_ENTER, ElectronKey::Return},
        {RETROK_BACKSPACE, ElectronKey::Delete}, {RETROK_DELETE, ElectronKey::Delete},
        {RETROK_ESCAPE, ElectronKey::Escape}, {RETROK_SPACE, ElectronKey::Space},
        {RETROK_UP, ElectronKey::Up}, {RETROK_DOWN, ElectronKey::Down},
        {RETROK_LEFT, ElectronKey::Left}, {RETROK_RIGHT, ElectronKey::Right},
        {RETROK_INSERT, ElectronKey::Copy}, {RETROK_END, ElectronKey::Copy},
        {RETROK_CAPSLOCK, ElectronKey::CapsLock}, {RETROK_LALT, ElectronKey::CapsLock},
        {RETROK_RALT, ElectronKey::CapsLock}, {RETROK_LSHIFT, ElectronKey::Shift},
        {RETROK_RSHIFT, ElectronKey::Shift}, {RETROK_LCTRL, ElectronKey::Ctrl},
        {RETROK_RCTRL, ElectronKey::Ctrl}, {RETROK_F12, ElectronKey::Break},
        {RETROK_F1 + 9, ElectronKey::Break},
        {'-', ElectronKey::Minus}, {'\'', ElectronKey::Colon}, {';', ElectronKey::Semicolon},
        {'/', ElectronKey::Slash}, {'.', ElectronKey::Period}, {',', ElectronKey::Comma},
        {'0', ElectronKey::Digit0}, {'1', ElectronKey::Digit1}, {'2', ElectronKey::Digit2},
        {'3', ElectronKey::Digit3}, {'4', ElectronKey::Digit4}, {'5', ElectronKey::Digit5},
        {'6', ElectronKey::Digit6}, {'7', ElectronKey::Digit7}, {'8', ElectronKey::Digit8},
        {'9', ElectronKey::Digit9},
    };
    static const ElectronKey LETTERS[26] = {
        ElectronKey::A, ElectronKey::B, ElectronKey::C, ElectronKey::D, ElectronKey::E, ElectronKey::F,
        ElectronKey::G, ElectronKey::H, ElectronKey::I, ElectronKey::J, ElectronKey::K, ElectronKey::L,
        ElectronKey::M, ElectronKey::N, ElectronKey::O, ElectronKey::P, ElectronKey::Q, ElectronKey::R,
        ElectronKey::S, ElectronKey::T, ElectronKey::U, ElectronKey::V, ElectronKey::W, ElectronKey::X,
        ElectronKey::Y, ElectronKey::Z,
    };
    if (keycode >= 'a' && keycode <= 'z') {
        key = LETTERS[keycode - 'a'];
        return true;
    }
    for (const auto& entry : TABLE)
        if (entry.code == keycode) {
            key = entry.key;
            return true;
        }
    return false;
}

// The character each host key typed when it went down, for its release.
char typedBy[RETROK_LAST] = {};

bool IsModifier(unsigned keycode)
{
    return keycode == RETROK_LSHIFT || keycode == RETROK_RSHIFT || keycode == RETROK_LCTRL ||
           keycode == RETROK_RCTRL || keycode == RETROK_CAPSLOCK || keycode == RETROK_LALT ||
           keycode == RETROK_RALT;
}

void KeyEvent(bool down, unsigned keycode, uint32_t character, uint16_t)
{
    if (!machine || keycode >= RETROK_LAST)
        return;
    Keyboard& keys = machine->GetUla().Keys();
    // Symbolic: a printable character other than a letter types as itself,
    // whatever keys make it on the host. Letters, and the keys with no
    // character, go by position, with the host's SHIFT and CTRL as the
    // Electron's: a game reading Z and X sees them alone.
    if (symbolicKeys && !IsModifier(keycode)) {
        const bool letter = (character | 0x20) >= 'a' && (character | 0x20) <= 'z';
        if (down && character > ' ' && character < 127 && !letter) {
            typedBy[keycode] = char(character);
            keys.SetCharacterKey(char(character), true);
            return;
        }
        if (!down && typedBy[keycode]) {
            keys.SetCharacterKey(typedBy[keycode], false);
            typedBy[keycode] = 0;
            return;
        }
    }
    ElectronKey key;
    if (PositionalKey(keycode, key))
        keys.SetKey(key, down);
}

// The joypad's buttons and the keys they hold.
struct PadKey {
    unsigned button;
    ElectronKey cursor, game;
};
const PadKey PAD[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, ElectronKey::Up, ElectronKey::Colon},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, ElectronKey::Down, ElectronKey::Slash},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, ElectronKey::Left, ElectronKey::Z},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, ElectronKey::Right, ElectronKey::X},
    {RETRO_DEVICE_ID_JOYPAD_A, ElectronKey::Return, ElectronKey::Return},
    {RETRO_DEVICE_ID_JOYPAD_START, ElectronKey::Return, ElectronKey::Return},
    {RETRO_DEVICE_ID_JOYPAD_B, ElectronKey::Space, ElectronKey::Space},
};
bool padHeld[sizeof PAD / sizeof PAD[0]] = {};
ElectronKey padKeyHeld[sizeof PAD / sizeof PAD[0]] = {};

void PollJoypad()
{
    if (!inputState)
        return;
    Keyboard& keys = machine->GetUla().Keys();
    for (size_t i = 0; i < sizeof PAD / sizeof PAD[0]; ++i) {
        const bool down = inputState(0, RETRO_DEVICE_JOYPAD, 0, PAD[i].button) != 0;
        const ElectronKey key = gameKeys ? PAD[i].game : PAD[i].cursor;
        if (down == padHeld[i] && (!down || key == padKeyHeld[i]))
            continue;
        if (padHeld[i])
            keys.SetKey(padKeyHeld[i], false);
        if (down)
            keys.SetKey(key, true);
        padHeld[i] = down;
        padKeyHeld[i] = key;
    }
}

bool BuildMachine()
{
    machine = std::make_unique<Machine>(settings);
    machine->SetObserver(&observer);
    machine->SetClock(&virtualClock);
    machine->Reset();
    machine->GetDisplay().SetDrawEveryFrame(true);
    SoundGenerator& sound = machine->GetUla().Sound();
    sound.RenderFromEmulation();
    sound.SetSampleSink(&samples);
    std::memset(padHeld, 0, sizeof padHeld);
    std::memset(typedBy, 0, sizeof typedBy);
    return true;
}

bool OpenContent(const std::string& path);

// A disc put in by the disc control: no autoload, the program goes on.
bool InsertDisc(const std::string& path)
{
    Settings quiet = machine->CurrentSettings();
    const bool autoload = quiet.Autoload;
    quiet.Autoload = false;
    machine->ApplyLiveSettings(quiet);
    const bool inserted = OpenContent(path);
    quiet.Autoload = autoload;
    machine->ApplyLiveSettings(quiet);
    return inserted;
}

bool OpenContent(const std::string& path)
{
    if (!machine->OpenMedia(path.c_str())) {
        const std::string& why = machine->MediaError();
        Say(why.empty() ? path + ": not a tape, disc or snapshot" : why);
        return false;
    }
    SayNotes();
    for (const std::string& note : machine->MediaNotes())
        Say(note);
    return true;
}

// The drive (0 or 1) holding the list's image `index`; -1 for none.
int DriveHolding(unsigned index)
{
    for (int d = 0; d < 2; ++d)
        if (!drives[d].ejected && drives[d].index == index)
            return d;
    return -1;
}

// The image `index` of the list into drive `drive`; nothing for an index
// past the list's end or an image not given yet (the drive stays empty).
bool PutIn(unsigned drive, unsigned index)
{
    if (index >= images.size() || images[index].empty())
        return true;
    const std::string& path = images[index];
    const int other = DriveHolding(index);
    if (other >= 0 && unsigned(other) != drive) {
        Say(BaseName(path) + " is in drive " + std::to_string(other + 1) + " already");
        return false;
    }
    if (drive == 0)
        return InsertDisc(path);
    if (!machine->CurrentSettings().Plus3) {
        Say("Drive 2 is the Plus 3's: turn on the Plus 3 option first");
        return false;
    }
    Plus3& plus3 = machine->GetPlus3();
    if (!plus3.OpenDisc(path.c_str(), 1)) {
        Say(plus3.OpenError().empty() ? path + ": not a disc image" : plus3.OpenError());
        return false;
    }
    SayNotes();
    return true;
}

namespace discs {

bool SetEjectState(bool eject)
{
    if (!machine)
        return false;
    DriveChoice& drive = drives[controlDrive];
    if (eject == drive.ejected)
        return true;
    if (eject) {
        if (controlDrive == 0)
            machine->EjectMedia(2);
        else
            machine->GetPlus3().EjectDisc(1);
    } else if (!PutIn(controlDrive, drive.index)) {
        return false;
    }
    drive.ejected = eject;
    return true;
}
bool GetEjectState() { return drives[controlDrive].ejected; }
unsigned GetImageIndex() { return drives[controlDrive].index; }
// Chosen with the drive open; the list's length means no disc.
bool SetImageIndex(unsigned index)
{
    if (!drives[controlDrive].ejected || index > images.size())
        return false;
    drives[controlDrive].index = index;
    return true;
}
unsigned GetNumImages() { return unsigned(images.size()); }
// A new file for an image, or (no file) the image taken off the list.
bool ReplaceImageIndex(unsigned index, const retro_game_info* info)
{
    if (index >= images.size())
        return false;
    if (info && info->path) {
        images[index] = info->path;
        return true;
    }
    if (DriveHolding(index) >= 0)
        return false;  // ejected first
    images.erase(images.begin() + index);
    for (DriveChoice& drive : drives)
        if (drive.index > index)
            --drive.index;
    return true;
}
bool AddImageIndex()
{
    images.emplace_back();
    return true;
}
bool SetInitialImage(unsigned index, const char* path)
{
    initialIndex = index;
    initialPath = path ? path : "";
    return true;
}
bool Copy(const std::string& text, char* out, size_t length)
{
    if (!out || length == 0)
        return false;
    std::snprintf(out, length, "%s", text.c_str());
    return true;
}
// The index past the list's end is "no disc", whose path is empty (as a
// front end checks what it had in last: nothing, for a tape).
bool GetImagePath(unsigned index, char* path, size_t length)
{
    if (index == images.size())
        return Copy("", path, length);
    return index < images.size() && !images[index].empty() && Copy(images[index], path, length);
}
// "game.ssd", and the drive it is in.
bool GetImageLabel(unsigned index, char* label, size_t length)
{
    if (index >= images.size() || images[index].empty())
        return false;
    const int drive = DriveHolding(index);
    return Copy(BaseName(images[index]) + (drive >= 0 ? " (drive " + std::to_string(drive + 1) + ")" : ""), label,
                length);
}

const retro_disk_control_callback INTERFACE = {
    SetEjectState, GetEjectState, GetImageIndex, SetImageIndex, GetNumImages, ReplaceImageIndex, AddImageIndex,
};
const retro_disk_control_ext_callback EXTENDED = {
    SetEjectState, GetEjectState, GetImageIndex, SetImageIndex, GetNumImages, ReplaceImageIndex, AddImageIndex,
    SetInitialImage, GetImagePath, GetImageLabel,
};

// The extended interface where the front end has it, the first one otherwise.
void Offer()
{
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION, &version) && version >= 1)
        environment(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE, const_cast<retro_disk_control_ext_callback*>(&EXTENDED));
    else
        environment(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, const_cast<retro_disk_control_callback*>(&INTERFACE));
}

}  // namespace discs

// An .m3u playlist's discs: a file a line, relative to the playlist's
// folder; blank lines and lines beginning with '#' are skipped.
bool ReadPlaylist(const std::string& path, std::vector<std::string>& list)
{
    constexpr size_t PLAYLIST_BYTES_MAX = 1 << 20;
    media::FileBytes file;
    list.clear();
    if (!files.Read(path, PLAYLIST_BYTES_MAX, file) || file.tooLarge) {
        Say(file.tooLarge ? path + ": too long for a playlist" : file.error);
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string line;
    auto take = [&] {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            list.push_back(line[0] == '/' ? line : folder + line);
        line.clear();
    };
    for (uint8_t c : file.bytes)
        if (c == '\n')
            take();
        else
            line.push_back(char(c));
    take();
    if (list.empty()) {
        Say(path + ": a playlist of no discs");
        return false;
    }
    return true;
}

void PutLength(uint8_t* out, size_t length)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(length >> (8 * i));
}
uint32_t GetLength(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// A drive's part of a save state (SaveDriveContents: [length, file name]
// [length, head] [length, the disc's bytes]), at most DRIVE_BYTES.
bool SaveDrive(int slot, uint8_t* out)
{
    StateWriter part;
    SaveDriveContents(machine->GetPlus3(), slot, part);
    if (part.bytes.size() > DRIVE_BYTES) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "save state: the disc in drive %d does not fit in a state", slot + 1);
        return false;
    }
    std::memcpy(out, part.bytes.data(), part.bytes.size());
    return true;
}

bool ReadDrive(const uint8_t* in, DriveContents& drive)
{
    size_t used = 0;
    return ReadDriveContents(in, DRIVE_BYTES, drive, used);
}

// After the snapshot: drive 2's disc (which the snapshot does not name) and
// its head, then each drive's bytes, when the drive holds the state's disc.
void RestoreDrive(int slot, const DriveContents& saved)
{
    Plus3& plus3 = machine->GetPlus3();
    if (slot == 1 && plus3.DiscPath(1) != saved.path) {
        if (saved.path.empty())
            plus3.EjectDisc(1);
        else if (!plus3.OpenDisc(saved.path.c_str(), 1))
            Say("the disc in drive 2 of this state, " + saved.path + ", cannot be read: it is not inserted again");
        StateReader head(saved.head, saved.headBytes);
        plus3.Drive(1).LoadState(head);
    }
    RestoreDriveContents(plus3, slot, saved);
    // The disc control follows the drive.
    DriveChoice& drive = drives[slot];
    drive.ejected = plus3.DiscPath(slot).empty();
    for (unsigned i = 0; i < images.size() && !drive.ejected; ++i)
        if (!images[i].empty() && (images[i] == plus3.DiscPath(slot) || copies[images[i]] == plus3.DiscPath(slot)))
            drive.index = i;
}

}  // namespace

extern "C" {

void retro_set_environment(retro_environment_t callback)
{
    environment = callback;
    bool noGame = false;
    callback(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
    callback(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(OPTIONS));
    callback(RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO, const_cast<retro_subsystem_info*>(SUBSYSTEMS));
    discs::Offer();  // before the game: the front end tells the disc it had in last
    retro_log_callback log{nullptr};
    frontEndLog = callback(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr;
}
void retro_set_video_refresh(retro_video_refresh_t callback) { videoRefresh = callback; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) { audioBatch = callback; }
void retro_set_input_poll(retro_input_poll_t callback) { inputPoll = callback; }
void retro_set_input_state(retro_input_state_t callback) { inputState = callback; }

void retro_init()
{
    logging::SetSink(&logSink);
    media::SetDefaultFiles(&files);
}

void retro_deinit()
{
    machine.reset();
    media::SetDefaultFiles(nullptr);
    logging::SetSink(nullptr);
}

unsigned retro_api_version() { return RETRO_API_VERSION; }

void retro_get_system_info(retro_system_info* info)
{
    info->library_name = "Ombrix";
    info->library_version = OMBRIX_VERSION;
    info->valid_extensions = "uef|csw|ssd|dsd|adf|adl|gz|m3u";
    info->need_fullpath = true;
    info->block_extract = false;
}

void retro_get_system_av_info(retro_system_av_info* info)
{
    info->geometry = {FrameBuffer::WIDTH, FrameBuffer::HEIGHT, FrameBuffer::WIDTH, FrameBuffer::HEIGHT, aspect};
    info->timing = {FRAMES_PER_SECOND, double(SoundGenerator::REQUESTED_RATE)};
}

void retro_set_controller_port_device(unsigned, unsigned) {}

void retro_reset()
{
    if (machine)
        machine->Reset();
}

void retro_run()
{
    if (!machine)
        return;
    bool updated = false;
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
        const float oldAspect = aspect;
        if (ReadOptions())
            machine->Reconfigure(settings);
        else
            machine->ApplyLiveSettings(settings);
        if (aspect != oldAspect) {
            retro_system_av_info info;
            retro_get_system_av_info(&info);
            environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &info.geometry);
        }
    }
    if (inputPoll)
        inputPoll();
    PollJoypad();
    machine->RunFrames(1);
    SayNotes();

    const FrameBuffer& frame = machine->GetDisplay().Frame();
    if (videoRefresh)
        videoRefresh(frame.Pixels(), FrameBuffer::WIDTH, FrameBuffer::HEIGHT, frame.Pitch());
    // Sound: unsigned 8-bit mono to signed 16-bit stereo.
    static int16_t stereo[2 * SAMPLES_PER_FRAME_MAX];
    size_t done = 0;
    while (done < samples.pending.size()) {
        size_t count = 0;
        for (; count < SAMPLES_PER_FRAME_MAX && done + count < samples.pending.size(); ++count) {
            const int16_t value = int16_t((int(samples.pending[done + count]) - 128) * 256);
            stereo[2 * count] = stereo[2 * count + 1] = value;
        }
        if (audioBatch)
            audioBatch(stereo, count);
        done += count;
    }
    samples.pending.clear();
}

size_t retro_serialize_size() { return SERIALIZE_BYTES; }

bool retro_serialize(void* data, size_t size)
{
    if (!machine || size < SERIALIZE_BYTES)
        return false;
    // The snapshot first: it writes a modified disc back, which may move it
    // to its copy (the name the drives' part then gives).
    const std::vector<uint8_t> state = SaveSnapshot(*machine, *stateMedia, SnapshotPacking::Plain);
    if (state.size() + 4 > SNAPSHOT_BYTES) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "save state: %zu bytes, more than the %zu a state holds", state.size(), SNAPSHOT_BYTES - 4);
        return false;
    }
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, size);
    PutLength(out, state.size());
    std::memcpy(out + 4, state.data(), state.size());
    for (int slot = 0; slot < 2; ++slot)
        if (!SaveDrive(slot, out + SNAPSHOT_BYTES + size_t(slot) * DRIVE_BYTES))
            return false;
    return true;
}

bool retro_unserialize(const void* data, size_t size)
{
    if (!machine || size < 4)
        return false;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t length = GetLength(in);
    if (length > size - 4 || length > SNAPSHOT_BYTES - 4) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "save state: it says %u bytes but holds %zu", length, size - 4);
        return false;
    }
    // The drives' parts, checked before anything changes.
    DriveContents saved[2];
    if (size >= SERIALIZE_BYTES)
        for (int slot = 0; slot < 2; ++slot)
            if (!ReadDrive(in + SNAPSHOT_BYTES + size_t(slot) * DRIVE_BYTES, saved[slot])) {
                Say("save state refused: its disc drives are damaged");
                return false;
            }
    restoring = true;
    const SnapshotLoad load = LoadSnapshot(*machine, in + 4, length, *stateMedia);
    for (const std::string& note : load.notes)
        Say(note);
    if (!load.damage.empty())
        Say("save state refused: " + load.damage);
    samples.pending.clear();
    const bool restored = load.restored && load.damage.empty();
    if (restored && size >= SERIALIZE_BYTES)
        for (int slot = 0; slot < 2; ++slot)
            RestoreDrive(slot, saved[slot]);
    restoring = false;
    return restored;
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}

}  // extern "C"

namespace {

// The game: `first` (a tape, disc, snapshot or .m3u playlist of discs) and,
// from the subsystem, a disc for drive 2.
bool LoadGame(const char* first, const char* second)
{
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        if (frontEndLog)
            frontEndLog(RETRO_LOG_ERROR, "the front end does not take XRGB8888 pictures\n");
        return false;
    }
    const char* folder = nullptr;
    systemFolder = environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &folder) && folder ? folder : ".";
    // Without a save folder, the content's own folder (as the API asks).
    folder = nullptr;
    saveFolder = environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &folder) && folder ? folder : "";
    if (saveFolder.empty() && first) {
        const std::string content = first;
        const size_t slash = content.rfind('/');
        saveFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : content.substr(0, slash);
    }
    retro_keyboard_callback keyboard{KeyEvent};
    environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    static const retro_input_descriptor DESCRIPTORS[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "RETURN"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "RETURN"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "SPACE"},
        {0, 0, 0, 0, nullptr},
    };
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(DESCRIPTORS));
    discs::Offer();

    discContent = false;
    ReadOptions();
    stateMedia = std::make_unique<Rewinder::CachedMedia>(fileMedia);
    if (!BuildMachine())
        return false;
    if (files.UseFreeRoms())
        Say("Ombrix: no os.rom in " + files.RomFolder() + ": running the free ROMs");
    SayNotes();
    images.clear();
    copies.clear();
    drives[0] = drives[1] = DriveChoice{};
    if (!first)
        return false;
    contentPath = first;
    // A playlist's first disc goes in, or the one the front end had in last.
    unsigned index = 0;
    if (media::NameExtension(first) == "m3u") {
        if (!ReadPlaylist(first, images))
            return false;
        if (initialIndex < images.size() && images[initialIndex] == initialPath)
            index = initialIndex;
        contentPath = images[index];
    }
    initialPath.clear();
    initialIndex = 0;
    if (!OpenContent(contentPath))
        return false;
    if (machine->LastMediaKinds() & 6) {
        if (images.empty())
            images.push_back(contentPath);
        drives[0] = DriveChoice{index, false};
        discContent = true;
        settings.Plus3 = machine->CurrentSettings().Plus3;
    } else if (!images.empty()) {
        Say(contentPath + ": a playlist holds discs only");
        return false;
    }
    if (second) {
        images.push_back(second);
        if (!PutIn(1, unsigned(images.size() - 1)))
            return false;
        drives[1] = DriveChoice{unsigned(images.size() - 1), false};
    }
    return true;
}

}  // namespace

extern "C" {

bool retro_load_game(const retro_game_info* game)
{
    return LoadGame(game ? game->path : nullptr, nullptr);
}

// The subsystem "two discs": a disc for each drive, the first autoloaded.
bool retro_load_game_special(unsigned type, const retro_game_info* info, size_t count)
{
    if (type != SUBSYSTEM_TWO_DISCS || count != 2 || !info || !info[0].path || !info[1].path)
        return false;
    return LoadGame(info[0].path, info[1].path);
}

void retro_unload_game()
{
    machine.reset();
    images.clear();
}

unsigned retro_get_region() { return RETRO_REGION_PAL; }
void* retro_get_memory_data(unsigned) { return nullptr; }
size_t retro_get_memory_size(unsigned) { return 0; }

}  // extern "C"
