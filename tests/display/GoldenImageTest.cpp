// End to end: the program runs a test ROM headless and writes a screenshot,
// which must match the committed picture pixel for pixel. A mismatch leaves
// the picture that was made in <build>/display-test-output/, to be looked at
// and, when it is right, copied over tests/display/golden/<name>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PngReader.h"
#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path GOLDEN_DIR = fs::path(OMBRIX_SOURCE_DIR) / "tests/display/golden";
const fs::path OUTPUT_DIR = fs::path(OMBRIX_ROM_DIR).parent_path() / "display-test-output";
// Frames after which every test ROM has filled its screen memory (the
// contended modes take about 60).
constexpr int FILL_FRAMES = 150;

// Runs the fixture as the OS ROM (with our free BASIC) for `frames` frames
// and returns the screenshot's path, or "" if the run failed.
std::string Screenshot(const TempDir& dir, const std::string& fixture, int frames, bool headless = true)
{
    dir.Write("os.rom", TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/" + fixture + ".bin"));
    dir.Write("basic.rom", TempDir::Read(std::string(OMBRIX_ROM_DIR) + "/basic.rom"));
    std::string shot = dir / (fixture + ".png");
    std::string command = ShellQuote(OMBRIX_BINARY) + (headless ? " --headless" : "") + " --frames " + std::to_string(frames) +
                          " --rom-path " + ShellQuote(dir / "") + " --config " + ShellQuote(dir / "absent.cfg") +
                          " --screenshot " + ShellQuote(shot) + " >/dev/null 2>&1";
    return RunCommand(command) == 0 ? shot : "";
}

void ExpectMatchesGolden(const std::string& shot, const std::string& name)
{
    PngImage made, golden;
    ASSERT_TRUE(ReadPng(shot, made)) << "no readable screenshot at " << shot;
    EXPECT_EQ(made.width, 640);
    EXPECT_EQ(made.height, 512);
    bool same = ReadPng((GOLDEN_DIR / name).string(), golden) && made == golden;
    if (!same) {
        std::error_code ignored;
        fs::create_directories(OUTPUT_DIR, ignored);
        fs::copy_file(shot, OUTPUT_DIR / name, fs::copy_options::overwrite_existing, ignored);
    }
    EXPECT_TRUE(same) << name << " differs from the golden image; the picture made is "
                      << (OUTPUT_DIR / name).string();
}

}  // namespace

class DisplayGolden : public ::testing::TestWithParam<int> {};

TEST_P(DisplayGolden, StillPictureOfEachScreenMode)
{
    TempDir dir;
    std::string fixture = "display_mode" + std::to_string(GetParam());
    std::string shot = Screenshot(dir, fixture, FILL_FRAMES);
    ASSERT_FALSE(shot.empty()) << "the run of " << fixture << " failed";
    ExpectMatchesGolden(shot, "mode" + std::to_string(GetParam()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayGolden, ::testing::Range(0, 7));

TEST(DisplayGoldenMidLine, PaletteAndModeChangesWithinLines)
{
    TempDir dir;
    std::string shot = Screenshot(dir, "display_midline", FILL_FRAMES + 1);
    ASSERT_FALSE(shot.empty());
    ExpectMatchesGolden(shot, "midline.png");
}

// In a real window (run by DisplayWindowUnderXvfb) the surface has 32 bits a
// pixel instead of the dummy driver's 8: the picture is the same.
TEST(DisplayWindowProgram, WindowShowsTheSamePictureAsHeadless)
{
    if (!std::getenv("OMBRIX_WINDOW_TESTS"))
        GTEST_SKIP() << "needs an X server: run by DisplayWindowUnderXvfb";
    TempDir dir;
    std::string shot = Screenshot(dir, "display_mode2", FILL_FRAMES, false);
    ASSERT_FALSE(shot.empty());
    ExpectMatchesGolden(shot, "mode2.png");
}
