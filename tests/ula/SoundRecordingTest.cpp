#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t RATE = 31250;

// Runs the program headless with `rom` as both ROM images; returns the exit
// status.
int RunOmbrix(const TempDir& dir, const std::string& rom, const std::string& arguments)
{
    std::filesystem::create_directory(dir / "roms");
    std::filesystem::copy_file(rom, dir / "roms/os.rom", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(rom, dir / "roms/basic.rom", std::filesystem::copy_options::overwrite_existing);
    dir.Write("ombrix.cfg", "");
    return RunOmbrixQuietly("--headless --config " + ShellQuote(dir / "ombrix.cfg") + " --rom-path " +
                            ShellQuote(dir / "roms") + " " + arguments);
}

std::string Record(const TempDir& dir, int frames, const std::string& name)
{
    std::string wav = dir / name;
    EXPECT_EQ(RunOmbrix(dir, OMBRIX_FIXTURE_DIR "/sound_tones.bin",
                        "--frames " + std::to_string(frames) + " --record-audio " + wav),
              0);
    return TempDir::Read(wav);
}

// The frequency of every run of at least 20 rising edges at a steady spacing.
std::vector<double> Tones(const std::string& samples)
{
    std::vector<size_t> edges;
    for (size_t i = 1; i < samples.size(); ++i)
        if (uint8_t(samples[i]) > uint8_t(samples[i - 1]))
            edges.push_back(i);
    auto spacing = [&](size_t k) { return double(edges[k] - edges[k - 1]); };
    std::vector<double> tones;
    size_t start = 0;  // the current run's first edge
    for (size_t i = 1; i <= edges.size(); ++i) {
        if (i < edges.size() && (i == start + 1 || std::abs(spacing(i) - spacing(start + 1)) <= 2))
            continue;
        if (i - start >= 20)
            tones.push_back(RATE * double(i - 1 - start) / double(edges[i - 1] - edges[start]));
        start = i;
    }
    return tones;
}

}  // namespace

// The test ROM plays 1008, 250 and 496 Hz (dividers 30, 124 and 62) for about
// 0.66 s each and then stops the sound. The recording holds exactly 31250
// samples per emulated second, the tones within 1 %, at the levels of the
// default volume, and two runs give the same bytes.
TEST(SoundRecording, TestRomTonesAtTheirFrequencies)
{
    TempDir dir;
    std::string wav = Record(dir, 150, "tones.wav");
    ASSERT_EQ(wav.size(), 44u + 3u * RATE);
    std::string samples = wav.substr(44);

    std::set<uint8_t> levels(samples.begin(), samples.end());
    EXPECT_EQ(levels, (std::set<uint8_t>{64, 192}));
    EXPECT_EQ(uint8_t(samples.back()), 64);  // silent at the end

    std::vector<double> tones = Tones(samples);
    ASSERT_EQ(tones.size(), 3u);
    const double expected[] = {31250.0 / 31, 31250.0 / 125, 31250.0 / 63};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(tones[i], expected[i], expected[i] / 100) << "tone " << i;

    EXPECT_EQ(Record(dir, 150, "again.wav"), wav);
}

TEST(SoundRecording, UnwritableFileIsRefused)
{
    TempDir dir;
    EXPECT_EQ(RunOmbrix(dir, OMBRIX_FIXTURE_DIR "/sound_tones.bin",
                        "--frames 5 --record-audio " + (dir / "no/such/folder.wav")),
              1);
}
