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
// snapshot module, plain, in a fixed-size block (SERIALIZE_BYTES).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "host/AtomicFile.h"
#include "libretro/LibretroApi.h"
#include "machine/Clock.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/MachineObserver.h"
#include "machine/Media.h"
#include "machine/Settings.h"
#include "machine/Snapshot.h"
#include "ula/ElectronKey.h"
#include "ula/Ula.h"

// The free ROMs, embedded at build time (FreeRoms.cpp, generated).
extern const unsigned char ombrix_free_os_rom[];
extern const size_t ombrix_free_os_rom_size;
extern const unsigned char ombrix_free_basic_rom[];
extern const size_t ombrix_free_basic_rom_size;

namespace {

// A save state: its length (4 bytes, little-endian), the plain snapshot, then
// zeros. A snapshot holds the machine's memory (64 KB at most, with the
// memory board in shadow mode), the registers and the media's names and
// positions, never a medium's bytes: about 33 KB, 66 KB at most, so this
// bound leaves room for longer names and sections yet to come.
constexpr size_t SERIALIZE_BYTES = 256 * 1024;
constexpr double FRAMES_PER_SECOND = 50.0;
constexpr unsigned SAMPLES_PER_FRAME_MAX = 2048;

retro_environment_t environment;
retro_video_refresh_t videoRefresh;
retro_audio_sample_batch_t audioBatch;
retro_input_poll_t inputPoll;
retro_input_state_t inputState;
retro_log_printf_t frontEndLog;

std::string systemFolder;
std::string lastMessage;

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

// Files as the core sees them: media read whole, ROMs from the system
// folder's ombrix/ (the free ROMs in their place when os.rom is not there).
// Discs go in write-protected: a save state cannot take back what a disc's
// write-back has written, so rewind would be unsound with one.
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
        return Read(path, limit, file);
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
FileSnapshotMedia snapshotMedia;
Settings settings;
std::unique_ptr<Machine> machine;
std::string contentPath;
std::vector<std::string> images;  // the disc control's list
unsigned imageIndex = 0;
bool ejected = false;
bool discContent = false;  // the content is a disc: the Plus 3 stays
bool symbolicKeys = true;
bool gameKeys = false;  // the joypad on Z X : / instead of the cursor keys
float aspect = 4.0f / 3.0f;

// The options, "key", "Description; first|second" (the first is the default).
const retro_variable OPTIONS[] = {
    {"ombrix_machine", "Machine; plain|memory board, turbo|memory board, shadow|memory board, 4 MHz"},
    {"ombrix_plus3", "Plus 3 disc interface; off|on"},
    {"ombrix_fast_tape", "Fast tape; on|off"},
    {"ombrix_autoload", "Autoload; on|off"},
    {"ombrix_keyboard", "Keyboard; symbolic|positional"},
    {"ombrix_joypad", "Joypad; cursor keys, RETURN, SPACE|Z X : / , RETURN, SPACE"},
    {"ombrix_aspect", "Aspect ratio; 4:3|5:4"},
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

}  // namespace

extern "C" {

void retro_set_environment(retro_environment_t callback)
{
    environment = callback;
    bool noGame = false;
    callback(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
    callback(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(OPTIONS));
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
    info->valid_extensions = "uef|csw|ssd|dsd|adf|adl|gz";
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
    const std::vector<uint8_t> state = SaveSnapshot(*machine, snapshotMedia, SnapshotPacking::Plain);
    if (state.size() + 4 > size) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "save state: %zu bytes, more than the %zu a state holds", state.size(), size - 4);
        return false;
    }
    auto* out = static_cast<uint8_t*>(data);
    const auto length = uint32_t(state.size());
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(length >> (8 * i));
    std::memcpy(out + 4, state.data(), state.size());
    std::memset(out + 4 + state.size(), 0, size - 4 - state.size());
    return true;
}

bool retro_unserialize(const void* data, size_t size)
{
    if (!machine || size < 4)
        return false;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t length = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    if (length > size - 4) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "save state: it says %u bytes but holds %zu", length, size - 4);
        return false;
    }
    const SnapshotLoad load = LoadSnapshot(*machine, in + 4, length, snapshotMedia);
    for (const std::string& note : load.notes)
        Say(note);
    if (!load.damage.empty())
        Say("save state refused: " + load.damage);
    samples.pending.clear();
    return load.restored && load.damage.empty();
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}

bool retro_load_game(const retro_game_info* game)
{
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        if (frontEndLog)
            frontEndLog(RETRO_LOG_ERROR, "the front end does not take XRGB8888 pictures\n");
        return false;
    }
    const char* folder = nullptr;
    systemFolder = environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &folder) && folder ? folder : ".";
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
    static const retro_disk_control_callback DISCS = {
        [](bool eject) {
            if (!machine)
                return false;
            if (eject && !ejected)
                machine->EjectMedia(2);
            else if (!eject && ejected && imageIndex < images.size() && !InsertDisc(images[imageIndex]))
                return false;
            ejected = eject;
            return true;
        },
        []() { return ejected; },
        []() { return imageIndex; },
        [](unsigned index) {
            if (!ejected)
                return false;
            imageIndex = index;
            return true;
        },
        []() { return unsigned(images.size()); },
        [](unsigned index, const retro_game_info* info) {
            if (index >= images.size())
                return false;
            if (info && info->path)
                images[index] = info->path;
            else
                images.erase(images.begin() + index);
            return true;
        },
        []() {
            images.emplace_back();
            return true;
        },
    };
    environment(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, const_cast<retro_disk_control_callback*>(&DISCS));

    ReadOptions();
    if (!BuildMachine())
        return false;
    if (files.UseFreeRoms())
        Say("Ombrix: no os.rom in " + files.RomFolder() + ": running the free ROMs");
    SayNotes();
    images.clear();
    imageIndex = 0;
    ejected = false;
    discContent = false;
    if (!game || !game->path)
        return false;
    contentPath = game->path;
    if (!OpenContent(contentPath))
        return false;
    if (machine->LastMediaKinds() & 6) {
        images.push_back(contentPath);
        discContent = true;
        settings.Plus3 = machine->CurrentSettings().Plus3;
    }
    return true;
}

bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

void retro_unload_game()
{
    machine.reset();
    images.clear();
}

unsigned retro_get_region() { return RETRO_REGION_PAL; }
void* retro_get_memory_data(unsigned) { return nullptr; }
size_t retro_get_memory_size(unsigned) { return 0; }

}  // extern "C"
