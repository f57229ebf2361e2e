// A libretro front end of our own: it dlopen's ombrix_libretro.so and drives
// it as RetroArch does (environment, options, the system folder, a game by
// path, retro_run per frame), then checks what comes out against the desktop
// program run on the same content: the last picture against its
// --screenshot, the sound against its --record-audio. Save states restore
// the same run; keyboard and joypad reach the machine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/AdfsImage.h"
#include "libretro/LibretroApi.h"
#include "support/TempDir.h"
#include "tape/TestTape.h"

namespace {

// What the front end hands the core and keeps from it.
struct FrontEnd {
    std::string system;
    std::map<std::string, std::string> options;
    std::vector<std::string> messages;
    std::vector<uint32_t> picture;  // the last frame, 640 x 512
    std::vector<int16_t> sound;     // every stereo pair so far
    uint16_t pad = 0;               // the joypad's buttons held
    std::string save;               // the save folder; empty: none given
    bool optionsChanged = false;
    retro_keyboard_event_t keyboard = nullptr;
    retro_disk_control_ext_callback discs{};  // the extended disc control, as RetroArch asks for
    bool discControl = false;
    const retro_subsystem_info* subsystems = nullptr;
} fe;

bool Environment(unsigned cmd, void* data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char**>(data) = fe.system.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* variable = static_cast<retro_variable*>(data);
        auto found = fe.options.find(variable->key);
        variable->value = found == fe.options.end() ? nullptr : found->second.c_str();
        return found != fe.options.end();
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE:
        fe.messages.push_back(static_cast<retro_message*>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        fe.keyboard = static_cast<retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION:
        *static_cast<unsigned*>(data) = 1;
        return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
        fe.discs = *static_cast<retro_disk_control_ext_callback*>(data);
        fe.discControl = true;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        *static_cast<const char**>(data) = fe.save.empty() ? nullptr : fe.save.c_str();
        return !fe.save.empty();
    case RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO:
        fe.subsystems = static_cast<const retro_subsystem_info*>(data);
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = fe.optionsChanged;
        fe.optionsChanged = false;
        return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
        return true;
    default:
        return false;
    }
}

void Video(const void* data, unsigned width, unsigned height, size_t pitch)
{
    fe.picture.resize(size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(&fe.picture[size_t(y) * width], static_cast<const uint8_t*>(data) + y * pitch, width * 4);
}
size_t Audio(const int16_t* data, size_t frames)
{
    fe.sound.insert(fe.sound.end(), data, data + 2 * frames);
    return frames;
}
void Poll() {}
int16_t Input(unsigned port, unsigned device, unsigned, unsigned id)
{
    return port == 0 && device == RETRO_DEVICE_JOYPAD && (fe.pad >> id & 1);
}

// The core's entry points, from the library.
struct Core {
    void* library = nullptr;
#define ENTRY(name) decltype(&::name) name = nullptr
    ENTRY(retro_set_environment);
    ENTRY(retro_set_video_refresh);
    ENTRY(retro_set_audio_sample_batch);
    ENTRY(retro_set_input_poll);
    ENTRY(retro_set_input_state);
    ENTRY(retro_init);
    ENTRY(retro_deinit);
    ENTRY(retro_load_game);
    ENTRY(retro_load_game_special);
    ENTRY(retro_unload_game);
    ENTRY(retro_run);
    ENTRY(retro_serialize_size);
    ENTRY(retro_serialize);
    ENTRY(retro_unserialize);
    ENTRY(retro_get_system_av_info);
#undef ENTRY

    Core()
    {
        library = dlopen(OMBRIX_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
#define LOAD(name) name = reinterpret_cast<decltype(name)>(dlsym(library, #name))
        LOAD(retro_set_environment); LOAD(retro_set_video_refresh); LOAD(retro_set_audio_sample_batch);
        LOAD(retro_set_input_poll); LOAD(retro_set_input_state); LOAD(retro_init); LOAD(retro_deinit);
        LOAD(retro_load_game); LOAD(retro_load_game_special); LOAD(retro_unload_game); LOAD(retro_run); LOAD(retro_serialize_size);
        LOAD(retro_serialize); LOAD(retro_unserialize); LOAD(retro_get_system_av_info);
#undef LOAD
        retro_set_environment(Environment);
        retro_set_video_refresh(Video);
        retro_set_audio_sample_batch(Audio);
        retro_set_input_poll(Poll);
        retro_set_input_state(Input);
        retro_init();
    }
    ~Core()
    {
        if (library) {
            retro_unload_game();
            retro_deinit();
        }
    }
    bool Load(const std::string& path)
    {
        retro_game_info game{path.c_str(), nullptr, 0, nullptr};
        return retro_load_game(&game);
    }
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            retro_run();
    }
};

// A system folder whose ombrix/ holds the ROMs of `roms` (linked, not copied).
std::string SystemFolder(const TempDir& dir, const std::string& roms)
{
    std::filesystem::create_directories(dir / "system");
    if (!roms.empty())
        std::filesystem::create_directory_symlink(roms, dir / "system/ombrix");
    return dir / "system";
}

std::vector<uint32_t> ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// The WAV's unsigned 8-bit samples.
std::vector<uint8_t> ReadWavSamples(const std::string& path)
{
    const std::string wav = TempDir::Read(path);
    const size_t data = wav.find("data");
    if (wav.size() < 44 || data == std::string::npos)
        return {};
    return std::vector<uint8_t>(wav.begin() + long(data) + 8, wav.end());
}

// The desktop program on the same content, its picture and sound.
bool RunDesktop(const TempDir& dir, const std::string& roms, const std::string& content, int frames)
{
    const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" OMBRIX_BINARY
                                "' --headless --frames " + std::to_string(frames) + " --rom-path '" + roms +
                                "' --config '" + (dir / "none.cfg") + "' --screenshot '" + (dir / "desktop.png") +
                                "' --record-audio '" + (dir / "desktop.wav") + "' '" + content + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

uint64_t Hash(const std::vector<uint32_t>& pixels)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : pixels)
        h = (h ^ (p & 0xFFFFFF)) * 1099511628211ull;
    return h;
}

// Types `text` through the keyboard callback, a key at a time.
void TypeKeys(Core& core, const std::string& text)
{
    for (char c : text) {
        const unsigned code = c == '\r' ? RETROK_RETURN : (c >= 'A' && c <= 'Z') ? unsigned(c - 'A' + 'a') : unsigned(c);
        fe.keyboard(true, code, uint32_t(c), RETROKMOD_NONE);
        core.Run(3);
        fe.keyboard(false, code, 0, RETROKMOD_NONE);
        core.Run(3);
    }
}

std::string RealRoms()
{
    const char* named = std::getenv("OMBRIX_REAL_ROMS");
    const std::string folder = named ? named : std::string(OMBRIX_SOURCE_DIR) + "/../shared/roms/acorn";
    struct stat info;
    return stat((folder + "/adfs.rom").c_str(), &info) == 0 ? folder : "";
}

class LibretroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const retro_subsystem_info* subsystems = fe.subsystems;  // told once, at set-up
        fe = FrontEnd{};
        fe.subsystems = subsystems;
        fe.options["ombrix_fast_tape"] = "off";  // as the desktop program's default
        ASSERT_NE(core.library, nullptr) << dlerror();
    }
    // The hello tape, CHAIN""-ed by autoload.
    std::string Tape()
    {
        testtape::File program{"HELLO", 0x0E00, 0x8023, testtape::BasicProgram(20)};
        const std::string path = dir / "hello.uef";
        testtape::WriteBytes(path, testtape::UefImage(testtape::TapeChunks({program})));
        return path;
    }
    // The same run in the core and in the desktop program: the same last
    // picture, the same sound.
    void ExpectSameAsDesktop(const std::string& roms, const std::string& content, int frames)
    {
        fe.system = SystemFolder(dir, roms);
        ASSERT_TRUE(core.Load(content)) << (fe.messages.empty() ? "" : fe.messages.back());
        core.Run(frames);
        ASSERT_TRUE(RunDesktop(dir, roms, content, frames));
        const std::vector<uint32_t> desktop = ReadPng(dir / "desktop.png");
        ASSERT_EQ(desktop.size(), fe.picture.size());
        size_t differing = 0;
        for (size_t i = 0; i < desktop.size(); ++i)
            differing += desktop[i] != (fe.picture[i] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u) << "pixels differ from the desktop program's picture";
        EXPECT_GT(std::set<uint32_t>(fe.picture.begin(), fe.picture.end()).size(), 1u) << "a blank picture";

        const std::vector<uint8_t> wav = ReadWavSamples(dir / "desktop.wav");
        std::vector<uint8_t> ours;
        for (size_t i = 0; i < fe.sound.size(); i += 2) {
            ASSERT_EQ(fe.sound[i], fe.sound[i + 1]) << "the two channels differ";
            ours.push_back(uint8_t(fe.sound[i] / 256 + 128));
        }
        EXPECT_EQ(ours.size(), size_t(frames) * 625);
        EXPECT_TRUE(ours == wav) << "the sound differs from the desktop's recording (" << ours.size() << " and "
                                 << wav.size() << " samples)";
        std::vector<uint8_t> state(core.retro_serialize_size());
        EXPECT_TRUE(core.retro_serialize(state.data(), state.size()));
        uint32_t used = 0;
        std::memcpy(&used, state.data(), 4);
        std::printf("save state: %u of %zu bytes\n", used, state.size());
    }

    // The real ROMs, a save folder and two ADFS discs, FIRST and SECOND
    // (whose second holds two files); false without the ROMs.
    bool SetUpDiscs()
    {
        const std::string roms = RealRoms();
        if (roms.empty())
            return false;
        fe.system = SystemFolder(dir, roms);
        fe.save = dir / "saves";
        std::filesystem::create_directory(fe.save);
        WriteTwoDiscs();
        return true;
    }
    // The copy in the save folder of the disc named STEM.adf ("" for none).
    std::string SavedCopy(const std::string& stem)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fe.save + "/ombrix", error)) {
            const std::string name = entry.path().filename();
            if (name.rfind(stem + ".", 0) == 0 && name.size() > stem.size() + 4 &&
                name.compare(name.size() - 4, 4, ".adf") == 0)
                return entry.path();
        }
        return "";
    }
    void WriteTwoDiscs()
    {
        adfs::Disc first(adfs::Disc::MEDIUM), second(adfs::Disc::MEDIUM);
        first.Add({"FIRST", 0, 0, adfs::Text("one")});
        second.Add({"SECOND", 0, 0, adfs::Text("two")});
        second.Add({"THIRD", 0, 0, adfs::Text("three")});
        first.Write(dir / "first.adf");
        second.Write(dir / "second.adf");
    }

    TempDir dir;
    Core core;
};

TEST_F(LibretroTest, ATapeGivesTheDesktopProgramsPictureAndSound)
{
    ExpectSameAsDesktop(OMBRIX_ROM_DIR, Tape(), 400);
}

TEST_F(LibretroTest, ADiscGivesTheDesktopProgramsPictureAndSound)
{
    const std::string roms = RealRoms();
    if (roms.empty())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    adfs::Disc disc(adfs::Disc::MEDIUM);
    disc.Add({"!BOOT", 0, 0, adfs::Text("PRINT \"FROM THE DISC\"\r")});
    disc.boot = adfs::Disc::BOOT_EXEC;
    disc.Write(dir / "boot.adf");
    ExpectSameAsDesktop(roms, dir / "boot.adf", 500);
}

// The largest machine: the memory board in shadow mode and the Plus 3. Its
// state fits.
TEST_F(LibretroTest, TheLargestMachinesStateFits)
{
    fe.system = SystemFolder(dir, OMBRIX_ROM_DIR);
    fe.options["ombrix_machine"] = "memory board, shadow";  // 64 KB of RAM
    fe.options["ombrix_plus3"] = "on";
    ASSERT_TRUE(core.Load(Tape()));
    core.Run(100);
    std::vector<uint8_t> state(core.retro_serialize_size());
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
    uint32_t used = 0;
    std::memcpy(&used, state.data(), 4);
    std::printf("save state: %u of %zu bytes\n", used, state.size());
    EXPECT_TRUE(core.retro_unserialize(state.data(), state.size()));
}

// The disc control: a second disc appended, the first ejected, the second
// chosen and inserted; the running program then catalogues the second.
TEST_F(LibretroTest, TheDiscControlSwapsDiscs)
{
    const std::string roms = RealRoms();
    if (roms.empty())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    fe.system = SystemFolder(dir, roms);
    auto catalogue = [&](bool swap) {
        WriteTwoDiscs();
        core.retro_unload_game();
        EXPECT_TRUE(core.Load(dir / "first.adf"));
        EXPECT_TRUE(fe.discControl);
        core.Run(250);
        if (swap) {
            EXPECT_EQ(fe.discs.get_num_images(), 1u);
            EXPECT_TRUE(fe.discs.add_image_index());
            const std::string path = dir / "second.adf";
            retro_game_info info{path.c_str(), nullptr, 0, nullptr};
            EXPECT_TRUE(fe.discs.replace_image_index(1, &info));
            EXPECT_FALSE(fe.discs.set_image_index(1)) << "chosen with a disc in";
            EXPECT_TRUE(fe.discs.set_eject_state(true));
            EXPECT_TRUE(fe.discs.get_eject_state());
            EXPECT_TRUE(fe.discs.set_image_index(1));
            EXPECT_TRUE(fe.discs.set_eject_state(false));
            EXPECT_EQ(fe.discs.get_image_index(), 1u);
        }
        core.Run(50);
        TypeKeys(core, "*MOUNT\r");
        core.Run(100);
        TypeKeys(core, "*CAT\r");
        core.Run(150);
        return Hash(fe.picture);
    };
    const uint64_t unswapped = catalogue(false), again = catalogue(false), swapped = catalogue(true);
    EXPECT_EQ(unswapped, again);
    EXPECT_NE(unswapped, swapped);
}

// A BASIC line saved as WRITTEN on the disc in the second drive (ADFS
// drive 1).
void SaveOnDrive2(Core& core)
{
    TypeKeys(core, "*MOUNT 1\r");
    core.Run(100);
    TypeKeys(core, "10PRINT\rSAVE\"WRITTEN\"\r");
    core.Run(200);
}

// The second drive through the disc control (its option chooses the drive):
// a disc put in there is the program's drive 1, and what the program writes
// on it goes to a copy in the save folder, the content file left as it was.
// Loaded again (both discs at once, the subsystem), the copy is the disc.
TEST_F(LibretroTest, TheSecondDriveTakesADiscWhoseWritesGoToTheSaveFolder)
{
    if (!SetUpDiscs())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    const std::string original = TempDir::Read(dir / "second.adf");
    fe.options["ombrix_disc_drive"] = "2";
    ASSERT_TRUE(core.Load(dir / "first.adf"));
    core.Run(250);
    ASSERT_TRUE(fe.discControl);
    EXPECT_TRUE(fe.discs.get_eject_state()) << "drive 2 starts empty";
    EXPECT_TRUE(fe.discs.add_image_index());
    const std::string second = dir / "second.adf";
    retro_game_info info{second.c_str(), nullptr, 0, nullptr};
    EXPECT_TRUE(fe.discs.replace_image_index(1, &info));
    EXPECT_TRUE(fe.discs.set_image_index(1));
    EXPECT_TRUE(fe.discs.set_eject_state(false));
    char label[64];
    ASSERT_TRUE(fe.discs.get_image_label(1, label, sizeof label));
    EXPECT_STREQ(label, "second.adf (drive 2)");
    SaveOnDrive2(core);
    core.retro_unload_game();

    EXPECT_EQ(TempDir::Read(dir / "second.adf"), original) << "the content file was written";
    ASSERT_NE(SavedCopy("second"), "") << "no copy of the second drive's disc";
    const std::string copy = TempDir::Read(SavedCopy("second"));
    ASSERT_TRUE(adfs::Disc::ReadFile(copy, "WRITTEN").has_value()) << "not saved on the second drive's disc";
    EXPECT_TRUE(adfs::Disc::ReadFile(copy, "THIRD").has_value());
    EXPECT_EQ(SavedCopy("first"), "") << "an unwritten disc copied";

    ASSERT_NE(fe.subsystems, nullptr);
    EXPECT_STREQ(fe.subsystems[0].ident, "two_discs");
    EXPECT_EQ(fe.subsystems[0].num_roms, 2u);
    const std::string first = dir / "first.adf";
    const retro_game_info both[2] = {{first.c_str(), nullptr, 0, nullptr}, {second.c_str(), nullptr, 0, nullptr}};
    fe.messages.clear();
    ASSERT_TRUE(core.retro_load_game_special(fe.subsystems[0].id, both, 2));
    EXPECT_NE(std::find(fe.messages.begin(), fe.messages.end(),
                        "second.adf: the disc as last written, from " + fe.save + "/ombrix"),
              fe.messages.end());
    ASSERT_TRUE(fe.discs.get_image_label(1, label, sizeof label));
    EXPECT_STREQ(label, "second.adf (drive 2)");
    EXPECT_FALSE(core.retro_load_game_special(fe.subsystems[0].id, both, 1));
}

// Discs of one name from different files keep copies of their own: a
// disc written, then another disc of its name opened, starts as it is.
TEST_F(LibretroTest, DiscsOfOneNameKeepCopiesOfTheirOwn)
{
    if (!SetUpDiscs())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    ASSERT_TRUE(core.Load(dir / "first.adf"));
    core.Run(250);
    TypeKeys(core, "10PRINT\rSAVE\"WRITTEN\"\r");
    core.Run(200);
    core.retro_unload_game();
    ASSERT_NE(SavedCopy("first"), "");

    std::filesystem::create_directory(dir / "other");
    std::filesystem::copy_file(dir / "second.adf", dir / "other/first.adf");
    auto openedTheCopy = [&](const std::string& path) {
        fe.messages.clear();
        EXPECT_TRUE(core.Load(path));
        core.retro_unload_game();
        return std::find(fe.messages.begin(), fe.messages.end(),
                         "first.adf: the disc as last written, from " + fe.save + "/ombrix") != fe.messages.end();
    };
    EXPECT_FALSE(openedTheCopy(dir / "other/first.adf")) << "another disc's copy opened";
    EXPECT_TRUE(openedTheCopy(dir / "first.adf"));
}

// A save folder the copy cannot go in: the write-back fails with a message,
// the content file is left as it was.
TEST_F(LibretroTest, ADiscWriteThatCannotBeKeptIsSaid)
{
    if (!SetUpDiscs())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    fe.save = dir.Write("not-a-folder", "a file");
    const std::string original = TempDir::Read(dir / "first.adf");
    ASSERT_TRUE(core.Load(dir / "first.adf"));
    core.Run(250);
    TypeKeys(core, "10PRINT\rSAVE\"WRITTEN\"\r");
    core.Run(200);
    std::vector<uint8_t> state(core.retro_serialize_size());
    EXPECT_TRUE(core.retro_serialize(state.data(), state.size()));  // tries the write-back
    core.Run(1);
    const auto said = std::find_if(fe.messages.begin(), fe.messages.end(), [](const std::string& m) {
        return m.rfind("Disc not saved: first.adf", 0) == 0;
    });
    EXPECT_NE(said, fe.messages.end()) << "the failed write-back was not said";
    core.retro_unload_game();
    EXPECT_EQ(TempDir::Read(dir / "first.adf"), original);
}

// An .m3u playlist: its discs (blank and '#' lines skipped, names relative
// to its folder) in the disc control's list; the one the front end says it
// had in last goes in, and an image in one drive is refused for the other.
TEST_F(LibretroTest, APlaylistListsItsDiscsAndStartsFromTheOneLastIn)
{
    fe.system = SystemFolder(dir, OMBRIX_ROM_DIR);
    WriteTwoDiscs();
    const std::string playlist = dir.Write("set.m3u", "#EXTM3U\r\nfirst.adf\r\n\n" + (dir / "second.adf") + "\n");
    ASSERT_TRUE(core.Load(playlist));
    ASSERT_TRUE(fe.discControl);
    EXPECT_EQ(fe.discs.get_num_images(), 2u);
    EXPECT_EQ(fe.discs.get_image_index(), 0u);
    char path[512];
    ASSERT_TRUE(fe.discs.get_image_path(0, path, sizeof path));
    EXPECT_EQ(std::string(path), dir / "first.adf");
    ASSERT_TRUE(fe.discs.get_image_path(1, path, sizeof path));
    EXPECT_EQ(std::string(path), dir / "second.adf");
    ASSERT_TRUE(fe.discs.get_image_path(2, path, sizeof path)) << "no disc";
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(fe.discs.get_image_path(3, path, sizeof path));

    core.retro_unload_game();
    EXPECT_TRUE(fe.discs.set_initial_image(1, (dir / "second.adf").c_str()));
    fe.options["ombrix_disc_drive"] = "2";
    fe.options["ombrix_plus3"] = "on";
    ASSERT_TRUE(core.Load(playlist));
    EXPECT_TRUE(fe.discs.set_image_index(1));
    EXPECT_FALSE(fe.discs.set_eject_state(false)) << "second.adf went into both drives";
    EXPECT_EQ(fe.messages.back(), "second.adf is in drive 1 already");
    EXPECT_TRUE(fe.discs.set_image_index(0));
    EXPECT_TRUE(fe.discs.set_eject_state(false));
    char label[64];
    ASSERT_TRUE(fe.discs.get_image_label(0, label, sizeof label));
    EXPECT_STREQ(label, "first.adf (drive 2)");
    ASSERT_TRUE(fe.discs.get_image_label(1, label, sizeof label));
    EXPECT_STREQ(label, "second.adf (drive 1)");

    core.retro_unload_game();
    EXPECT_FALSE(core.Load(dir.Write("empty.m3u", "# nothing\n")));
    EXPECT_FALSE(core.Load(dir.Write("missing.m3u", "gone.adf\n")));
}

// A state saved before a disc write takes the write back: restored, the
// disc is as it was (and so is its copy once written back), and the same
// keys then give the same frames and the same disc as the first time.
TEST_F(LibretroTest, AStateTakesADiscWriteBack)
{
    if (!SetUpDiscs())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    const std::string first = dir / "first.adf", second = dir / "second.adf";
    const retro_game_info both[2] = {{first.c_str(), nullptr, 0, nullptr}, {second.c_str(), nullptr, 0, nullptr}};
    ASSERT_TRUE(core.retro_load_game_special(1, both, 2));
    core.Run(250);
    std::vector<uint8_t> state(core.retro_serialize_size());
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));

    auto written = [&] {
        std::vector<uint8_t> after(core.retro_serialize_size());
        EXPECT_TRUE(core.retro_serialize(after.data(), after.size()));  // writes the disc back
        return adfs::Disc::ReadFile(TempDir::Read(SavedCopy("second")), "WRITTEN").has_value();
    };
    SaveOnDrive2(core);
    const uint64_t picture = Hash(fe.picture);
    EXPECT_TRUE(written());

    ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
    EXPECT_FALSE(written()) << "the write survived the restore";
    SaveOnDrive2(core);
    EXPECT_EQ(Hash(fe.picture), picture);
    EXPECT_TRUE(written());
}

TEST_F(LibretroTest, WithoutROMsTheFreeOnesRunAndTheFrontEndIsTold)
{
    fe.system = SystemFolder(dir, "");
    ASSERT_TRUE(core.Load(Tape()));
    core.Run(300);
    ASSERT_FALSE(fe.messages.empty());
    EXPECT_NE(fe.messages.front().find("free ROMs"), std::string::npos) << fe.messages.front();
    EXPECT_EQ(std::count(fe.messages.begin(), fe.messages.end(), fe.messages.front()), 1) << "said again";
    EXPECT_GT(std::set<uint32_t>(fe.picture.begin(), fe.picture.end()).size(), 1u);
}

TEST_F(LibretroTest, ContentOfNoKindIsRefusedWithAMessage)
{
    fe.system = SystemFolder(dir, OMBRIX_ROM_DIR);
    EXPECT_FALSE(core.Load(dir.Write("notes.txt", "not a tape")));
    EXPECT_FALSE(fe.messages.empty());
    EXPECT_FALSE(core.Load(dir / "missing.uef"));
}

// Rewind and run-ahead: a state saved at frame N, restored later, gives the
// frames and sound of the unbroken run from N on.
TEST_F(LibretroTest, AStateRestoredRunsOnAsTheUnbrokenRun)
{
    fe.system = SystemFolder(dir, OMBRIX_ROM_DIR);
    ASSERT_TRUE(core.Load(Tape()));
    core.Run(150);  // the tape is playing
    const size_t size = core.retro_serialize_size();
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), size));
    EXPECT_EQ(core.retro_serialize_size(), size);

    std::vector<uint64_t> unbroken;
    fe.sound.clear();
    for (int i = 0; i < 100; ++i) {
        core.Run(1);
        unbroken.push_back(Hash(fe.picture));
    }
    const std::vector<int16_t> unbrokenSound = fe.sound;

    ASSERT_TRUE(core.retro_unserialize(state.data(), size));
    fe.sound.clear();
    for (int i = 0; i < 100; ++i) {
        core.Run(1);
        EXPECT_EQ(Hash(fe.picture), unbroken[size_t(i)]) << "frame " << i << " after the restore";
    }
    EXPECT_TRUE(fe.sound == unbrokenSound);

    // A state cut short or of another kind is refused, the machine kept.
    EXPECT_FALSE(core.retro_unserialize(state.data(), 16));
    std::vector<uint8_t> junk(size, 0x55);
    EXPECT_FALSE(core.retro_unserialize(junk.data(), size));
}

// Rewind and run-ahead over disc access: states saved at every frame while
// the program reads the disc (some inside a command) each restore the
// frames of the unbroken run, and saving one changes nothing of that run.
TEST_F(LibretroTest, StatesSavedDuringDiscAccessRestoreTheUnbrokenRun)
{
    if (!SetUpDiscs())
        GTEST_SKIP() << "no real ROMs (adfs.rom) on this machine";
    constexpr int STATES = 12, FRAMES = 40;
    auto run = [&](bool saving, std::vector<std::vector<uint8_t>>* states) {
        core.retro_unload_game();
        EXPECT_TRUE(core.Load(dir / "second.adf"));
        core.Run(250);
        TypeKeys(core, "*CAT\r");
        std::vector<uint64_t> frames;
        for (int i = 0; i < STATES + FRAMES; ++i) {
            if (saving && i < STATES) {
                states->emplace_back(core.retro_serialize_size());
                EXPECT_TRUE(core.retro_serialize(states->back().data(), states->back().size()));
            }
            core.Run(1);
            frames.push_back(Hash(fe.picture));
        }
        return frames;
    };
    const std::vector<uint64_t> unbroken = run(false, nullptr);
    std::vector<std::vector<uint8_t>> states;
    EXPECT_EQ(run(true, &states), unbroken) << "saving states changed the run";
    ASSERT_EQ(states.size(), size_t(STATES));
    for (int k = 0; k < STATES; ++k) {
        ASSERT_TRUE(core.retro_unserialize(states[k].data(), states[k].size()));
        for (int i = k; i < k + FRAMES; ++i) {
            core.Run(1);
            ASSERT_EQ(Hash(fe.picture), unbroken[size_t(i)]) << "the state of frame " << k << ", frame " << i;
        }
    }
}

// The keyboard callback types on the Electron; the joypad's A is RETURN: a
// line typed and entered either way draws the same picture, one not entered
// another.
TEST_F(LibretroTest, KeyboardAndJoypadReachTheMachine)
{
    fe.system = SystemFolder(dir, OMBRIX_ROM_DIR);
    fe.options["ombrix_autoload"] = "off";  // BASIC's prompt, waiting for keys
    const std::string tape = Tape();
    auto typeLine = [&](bool enterByPad, bool enter) {
        core.retro_unload_game();
        EXPECT_TRUE(core.Load(tape));
        EXPECT_NE(fe.keyboard, nullptr);
        if (!fe.keyboard)
            return uint64_t(0);
        core.Run(100);
        for (char c : std::string("PRINT 6*7")) {
            // Shifted characters come with their SHIFT as a front end sends them.
            const bool shift = c == '*';
            const unsigned code = shift ? '8' : (c >= 'A' && c <= 'Z') ? unsigned(c - 'A' + 'a') : unsigned(c);
            if (shift)
                fe.keyboard(true, RETROK_LSHIFT, 0, RETROKMOD_SHIFT);
            fe.keyboard(true, code, uint32_t(c), shift ? RETROKMOD_SHIFT : RETROKMOD_NONE);
            core.Run(3);
            fe.keyboard(false, code, 0, shift ? RETROKMOD_SHIFT : RETROKMOD_NONE);
            if (shift)
                fe.keyboard(false, RETROK_LSHIFT, 0, RETROKMOD_NONE);
            core.Run(3);
        }
        if (enter && enterByPad) {
            fe.pad = 1u << RETRO_DEVICE_ID_JOYPAD_A;
            core.Run(3);
            fe.pad = 0;
        } else if (enter) {
            fe.keyboard(true, RETROK_RETURN, '\r', 0);
            core.Run(3);
            fe.keyboard(false, RETROK_RETURN, 0, 0);
        }
        core.Run(50);
        return Hash(fe.picture);
    };
    const uint64_t typedOnly = typeLine(false, false);
    const uint64_t byKeyboard = typeLine(false, true);
    const uint64_t byPad = typeLine(true, true);
    EXPECT_NE(typedOnly, byKeyboard);
    EXPECT_EQ(byKeyboard, byPad);
}

}  // namespace
