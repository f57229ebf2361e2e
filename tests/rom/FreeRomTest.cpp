// End-to-end checks of our free start-up ROMs (roms/os.s, roms/basic.s): a
// whole machine, and the ombrix program as a user would run it, are started
// on them, and their screenshots and sound recording are compared with what
// the ROMs are meant to produce.
//
// A failed picture comparison leaves the picture that was made in
// <build>/rom-test-output/, to be looked at and, when it is right, copied
// over the golden image in tests/rom/golden/.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

const fs::path ROM_DIR = OMBRIX_ROM_DIR;
const fs::path GOLDEN_DIR = fs::path(OMBRIX_SOURCE_DIR) / "tests/rom/golden";
const fs::path OUTPUT_DIR = ROM_DIR.parent_path() / "rom-test-output";

// Frames after which the start-up screen is complete and the chime is over.
constexpr int BOOT_FRAMES = 100;
// Frames after which "Hello 123" has been typed and echoed.
constexpr int TYPING_FRAMES = 200;

// The start-up chime: 1 MHz / (32 * (N + 1)) for N = 31, then N = 24.
constexpr double NOTE1_HZ = 1e6 / (32 * 32);
constexpr double NOTE2_HZ = 1e6 / (32 * 25);
constexpr double NOTE1_SECONDS = 6 / 50.0;
constexpr double NOTE2_SECONDS = 9 / 50.0;

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The ombrix command line for a run of `frames` frames on our ROMs with the
// given extra options, using a configuration file that does not exist (so
// the user's settings are neither read nor written).
std::string OmbrixCommand(const TempDir& dir, int frames, const std::string& options)
{
    return ShellQuote(OMBRIX_BINARY) + " --headless --frames " + std::to_string(frames) +
           " --rom-path " + ShellQuote(ROM_DIR.string()) + " --config " +
           ShellQuote(dir / "absent.cfg") + " " + options + " >/dev/null";
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPicture(const fs::path& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Compares a screenshot with a golden image pixel for pixel; on a difference
// keeps the screenshot in OUTPUT_DIR.
void ExpectMatchesGolden(const fs::path& shot, const std::string& goldenName)
{
    Picture actual;
    ASSERT_TRUE(ReadPicture(shot, actual)) << "no readable screenshot at " << shot;
    Picture golden;
    bool haveGolden = ReadPicture(GOLDEN_DIR / goldenName, golden);
    bool same = haveGolden && golden.width == actual.width && golden.height == actual.height &&
                golden.rgb == actual.rgb;
    if (same)
        return;
    std::error_code ignored;
    fs::create_directories(OUTPUT_DIR, ignored);
    fs::copy_file(shot, OUTPUT_DIR / goldenName, fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(haveGolden) << "no golden image " << (GOLDEN_DIR / goldenName)
                            << "; this run's picture is " << (OUTPUT_DIR / goldenName);
    ASSERT_EQ(golden.width, actual.width);
    ASSERT_EQ(golden.height, actual.height);
    size_t differing = 0;
    for (size_t i = 0; i < golden.rgb.size(); i += 3)
        differing += golden.rgb[i] != actual.rgb[i] || golden.rgb[i + 1] != actual.rgb[i + 1] ||
                     golden.rgb[i + 2] != actual.rgb[i + 2];
    FAIL() << differing << " pixels differ from " << (GOLDEN_DIR / goldenName)
           << "; this run's picture is " << (OUTPUT_DIR / goldenName);
}

// The number of distinct colours in a picture (a blank one has one).
size_t CountColours(const Picture& picture)
{
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        uint32_t c = picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2];
        bool known = false;
        for (uint32_t s : seen)
            known = known || s == c;
        if (!known)
            seen.push_back(c);
    }
    return seen.size();
}

struct Recording {
    uint32_t rate = 0;
    std::vector<double> samples;  // first channel, -1..1
};

uint32_t Little(const std::vector<uint8_t>& d, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | d[at + i];
    return v;
}

// Reads a PCM WAV file of 8-bit unsigned or 16-bit signed samples.
bool ReadWav(const fs::path& path, Recording& recording)
{
    std::vector<uint8_t> d = ReadFile(path);
    if (d.size() < 12 || std::string(d.begin(), d.begin() + 4) != "RIFF" ||
        std::string(d.begin() + 8, d.begin() + 12) != "WAVE")
        return false;
    uint32_t channels = 0;
    uint32_t bits = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        std::string id(d.begin() + at, d.begin() + at + 4);
        size_t size = Little(d, at + 4, 4);
        size_t body = at + 8;
        size = std::min(size, d.size() - body);
        if (id == "fmt " && size >= 16) {
            if (Little(d, body, 2) != 1)
                return false;
            channels = Little(d, body + 2, 2);
            recording.rate = Little(d, body + 4, 4);
            bits = Little(d, body + 14, 2);
        } else if (id == "data" && channels > 0 && (bits == 8 || bits == 16)) {
            size_t frame = channels * bits / 8;
            for (size_t i = 0; i + frame <= size; i += frame) {
                if (bits == 8)
                    recording.samples.push_back((d[body + i] - 128) / 128.0);
                else
                    recording.samples.push_back(int16_t(Little(d, body + i, 2)) / 32768.0);
            }
            return recording.rate > 0;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// Amplitude of the frequency hz in count samples from first (Goertzel).
double Amplitude(const Recording& r, size_t first, size_t count, double hz)
{
    double coefficient = 2 * std::cos(2 * M_PI * hz / r.rate);
    double s1 = 0;
    double s2 = 0;
    for (size_t i = first; i < first + count && i < r.samples.size(); i++) {
        double s0 = r.samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / count;
}

}  // namespace

TEST(FreeRom, ImagesAreSixteenKilobytesWithValidEntryPoints)
{
    std::vector<uint8_t> os = ReadFile(ROM_DIR / "os.rom");
    ASSERT_EQ(os.size(), 16384u);
    // NMI, reset and IRQ vectors all point into the OS ROM.
    for (size_t vector = 0x3FFA; vector < 0x4000; vector += 2) {
        unsigned target = os[vector] | os[vector + 1] << 8;
        EXPECT_GE(target, 0xC000u) << "vector at " << std::hex << 0xC000 + vector;
        EXPECT_LT(target, 0xFF00u) << "vector at " << std::hex << 0xC000 + vector;
    }

    // basic.rom: a language ROM header whose copyright offset points at
    // "\0(C)" (the OS checks this before it shows the title).
    std::vector<uint8_t> basic = ReadFile(ROM_DIR / "basic.rom");
    ASSERT_EQ(basic.size(), 16384u);
    EXPECT_EQ(basic[0], 0x4C);  // JMP language entry
    EXPECT_EQ(basic[3], 0x4C);  // JMP service entry
    EXPECT_TRUE(basic[6] & 0x40) << "not marked as a language";
    size_t copyright = basic[7];
    ASSERT_LT(copyright + 4, basic.size());
    EXPECT_EQ(std::string(basic.begin() + copyright, basic.begin() + copyright + 4),
              std::string("\0(C)", 4));
}

// The machine itself, run frame by frame: the start-up screen is complete,
// the same one frame after another (the palette change half-way down does
// not wander), and as drawn in the golden image.
TEST(FreeRom, MachineShowsAStableStartUpScreen)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    MachineHarness h(Settings{}, ROM_DIR.string());
    h.Reset();
    h.RunFrames(BOOT_FRAMES);
    ASSERT_TRUE(h.Video().SaveScreenshot((dir / "first.png").c_str()));
    h.RunFrames(7);
    ASSERT_TRUE(h.Video().SaveScreenshot((dir / "later.png").c_str()));
    EXPECT_EQ(TempDir::Read(dir / "first.png"), TempDir::Read(dir / "later.png"))
        << "the picture changes from frame to frame";
    ExpectMatchesGolden(dir / "first.png", "boot.png");
}

// Keys typed on the machine's keyboard from the first frame on, while the
// ROM is still drawing, are echoed once the screen shows.
TEST(FreeRom, MachineEchoesTypedText)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    MachineHarness h(Settings{}, ROM_DIR.string());
    h.Reset();
    h.GetUla().TypeText("Hello 123");
    h.RunFrames(TYPING_FRAMES);
    ASSERT_TRUE(h.Video().SaveScreenshot((dir / "typed.png").c_str()));
    ExpectMatchesGolden(dir / "typed.png", "typed.png");
}

// The symbols on the cursor keys and COPY, typed with SHIFT or CTRL, are
// echoed as themselves: the typed-key ring in RAM holds exactly their codes,
// and the echo area shows them.
TEST(FreeRom, MachineEchoesTheSymbolsOfTheCursorKeysAndCopy)
{
    const std::string symbols = "[\\]^_{|}~";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    MachineHarness h(Settings{}, ROM_DIR.string());
    h.Reset();
    h.GetUla().TypeText(symbols.c_str());
    h.RunFrames(TYPING_FRAMES);
    std::string ram(0x3000, '\0');
    for (uint16_t a = 0; a < ram.size(); ++a)
        ram[a] = char(h.Peek(a));
    EXPECT_NE(ram.find(symbols), std::string::npos) << "the keys did not give these characters";
    ASSERT_TRUE(h.Video().SaveScreenshot((dir / "symbols.png").c_str()));
    ExpectMatchesGolden(dir / "symbols.png", "symbols.png");
}

// A service ROM header with the given title, padded to 16 KB.
std::string ServiceRom(const std::string& title)
{
    std::string header("\x4C\x00\x80\x4C\x00\x80\x82", 7);  // JMP, JMP, type
    header += char(9 + title.size());  // copyright offset
    header += '\x01';
    header += title + std::string("\0(C) test", 10);
    return RomFolder::Image(header, '\xEA');
}

// ROMs in sideways pages are named with their page numbers: page 3 is reached
// from BASIC only through a page above 11 (the paging lock), page 13 directly;
// the empty pages, which show BASIC again, are left out.
TEST(FreeRom, MachineNamesThePagedRoms)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    MachineHarness h(Settings{}, ROM_DIR.string());
    dir.Write("three.rom", ServiceRom("Third"));
    dir.Write("thirteen.rom", ServiceRom("Thirteenth"));
    ASSERT_TRUE(h.GetUla().LoadRom((dir / "three.rom").c_str(), 3));
    ASSERT_TRUE(h.GetUla().LoadRom((dir / "thirteen.rom").c_str(), 13));
    h.Reset();
    h.RunFrames(BOOT_FRAMES);
    ASSERT_TRUE(h.Video().SaveScreenshot((dir / "paged.png").c_str()));
    ExpectMatchesGolden(dir / "paged.png", "paged.png");
}

TEST(FreeRom, BootScreenMatchesGolden)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path shot = dir / "boot.png";
    ASSERT_EQ(RunCommand(OmbrixCommand(dir, BOOT_FRAMES, "--screenshot " + ShellQuote(shot.string()))), 0);
    ExpectMatchesGolden(shot, "boot.png");
}

TEST(FreeRom, TypedTextIsEchoed)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path shot = dir / "typed.png";
    ASSERT_EQ(RunCommand(OmbrixCommand(dir, TYPING_FRAMES,
                                       "--type 'Hello 123' --screenshot " + ShellQuote(shot.string()))),
              0);
    ExpectMatchesGolden(shot, "typed.png");
}

TEST(FreeRom, StartUpChimePlaysItsTwoNotes)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path wav = dir / "boot.wav";
    ASSERT_EQ(RunCommand(OmbrixCommand(dir, BOOT_FRAMES, "--record-audio " + ShellQuote(wav.string()))), 0);
    Recording r;
    ASSERT_TRUE(ReadWav(wav, r)) << "no readable WAV file at " << wav;
    ASSERT_GT(r.samples.size(), size_t(r.rate));

    // The recording starts silent (a constant level); the chime starts at the
    // first sample that leaves it.
    size_t start = 0;
    while (start < r.samples.size() && std::fabs(r.samples[start] - r.samples[0]) < 0.05)
        start++;
    ASSERT_LT(start, r.samples.size()) << "no sound at all";
    auto at = [&](double seconds) { return start + size_t(seconds * r.rate); };
    size_t window = size_t(0.08 * r.rate);

    // Each note stands out clearly at its own frequency and not at the other's.
    size_t note1 = at(0.02);
    double a1 = Amplitude(r, note1, window, NOTE1_HZ);
    EXPECT_GT(a1, 0.1);
    EXPECT_GT(a1, 5 * Amplitude(r, note1, window, NOTE2_HZ));
    EXPECT_GT(a1, 5 * Amplitude(r, note1, window, 1100));

    size_t note2 = at(NOTE1_SECONDS + 0.05);
    double a2 = Amplitude(r, note2, window, NOTE2_HZ);
    EXPECT_GT(a2, 0.1);
    EXPECT_GT(a2, 5 * Amplitude(r, note2, window, NOTE1_HZ));
    EXPECT_GT(a2, 5 * Amplitude(r, note2, window, 1100));

    // Then silence: the chime ends.
    size_t after = at(NOTE1_SECONDS + NOTE2_SECONDS + 0.05);
    ASSERT_LT(after + window, r.samples.size());
    for (size_t i = after; i < after + window; i++)
        ASSERT_EQ(r.samples[i], r.samples[after]) << "still sounding at sample " << i;
}

// `make run` on a fresh machine: a real window (under Xvfb), no --rom-path and
// an empty data folder, so the ROMs come from the roms folder beside the
// program; the picture is not blank and is the start-up screen.
TEST(FreeRom, WindowedStartUnderXvfbShowsTheStartUpScreen)
{
    if (RunCommand("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path shot = dir / "window.png";
    std::string command = "cd " + ShellQuote(dir.path) + " && env -u SDL_VIDEODRIVER XDG_DATA_HOME=" +
                          ShellQuote(dir.path) + " SDL_AUDIODRIVER=dummy xvfb-run -a -s " +
                          ShellQuote("-screen 0 1024x768x24") + " " + ShellQuote(OMBRIX_BINARY) +
                          " --frames " + std::to_string(BOOT_FRAMES) + " --config " +
                          ShellQuote(dir / "absent.cfg") + " --screenshot " +
                          ShellQuote(shot.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(RunCommand(command), 0);
    Picture picture;
    ASSERT_TRUE(ReadPicture(shot, picture)) << "no readable screenshot at " << shot;
    EXPECT_GT(CountColours(picture), 4u) << "the picture is blank";
    ExpectMatchesGolden(shot, "boot.png");
}
