#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/AudioOutput.h"
#include "host/WavRecorder.h"
#include "machine/Messages.h"
#include "support/TempDir.h"
#include "ula/SoundGenerator.h"

namespace {

uint32_t Le32(const std::string& s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Every test renders from the emulation side: no audio thread competes for
// the ring, so FillAudio's output is exactly what the test asks for.
class SoundTest : public ::testing::Test {
protected:
    SoundTest()
    {
        sound.RenderFromEmulation();
        sound.SetVolume(128);
    }

    std::vector<uint8_t> Fill(int n)
    {
        std::vector<uint8_t> samples(n);
        sound.FillAudio(samples.data(), n);
        return samples;
    }

    SoundGenerator sound;
};

TEST_F(SoundTest, RateIsTheOneRequested)
{
    // The dummy driver grants the request; without a device it stands too.
    EXPECT_EQ(sound.Rate(), SoundGenerator::REQUESTED_RATE);
}

TEST_F(SoundTest, DividerSetsTheTone)
{
    struct Case {
        uint8_t divider;
        std::vector<uint8_t> start;  // the first samples (the phase starts at 0)
        int period;                  // 0: constant
    };
    const Case cases[] = {
        {3, {64, 64, 192, 192, 64, 64, 192, 192}, 4},  // increment 16384: 7812.5 Hz
        {2, {192, 192, 192, 192}, 0},                   // too high: held at the high level
        {0, {192, 192, 192, 192}, 0},
        {255, {}, 256},                                 // increment 256: about 122 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.divider));
        sound.OnOff(0, true);
        sound.Divider(0, c.divider);
        std::vector<uint8_t> out = Fill(1024);
        EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), out.begin()));
        if (c.period) {
            for (size_t i = c.period; i < out.size(); ++i)
                ASSERT_EQ(out[i], out[i - c.period]) << i;
            EXPECT_EQ(std::count(out.begin(), out.begin() + c.period, 192), c.period / 2);
        } else {
            EXPECT_EQ(std::count(out.begin(), out.end(), 192), 1024);
        }
    }
}

TEST_F(SoundTest, StampsCountSamplesWithAnExactRemainder)
{
    sound.Divider(0, 10);
    sound.Divider(39936, 11);
    EXPECT_EQ(sound.LastEvent().samples, 625u);
    EXPECT_EQ(sound.LastEvent().remainder, 0u);
    sound.Divider(40036, 12);
    EXPECT_EQ(sound.LastEvent().samples, 1u);
    EXPECT_EQ(sound.LastEvent().remainder, 1128200u);
    // Half a minute between two events does not overflow.
    sound.Divider(40036 + SECOND_CYCLES * 30, 13);
    EXPECT_EQ(sound.LastEvent().samples, 30u * 31250u);
    EXPECT_EQ(sound.LastEvent().remainder, 1128200u);
    // An event stamped before its predecessor counts as simultaneous with it,
    // and the next one counts from the later time only.
    sound.Divider(40036 + SECOND_CYCLES * 30 - 5000, 14);
    EXPECT_EQ(sound.LastEvent().samples, 0u);
    EXPECT_EQ(sound.LastEvent().time, 40036 + SECOND_CYCLES * 30);
    sound.Divider(40036 + SECOND_CYCLES * 30 + 39936, 15);
    EXPECT_EQ(sound.LastEvent().samples, 625u);
}

TEST_F(SoundTest, VolumeSetsTheTwoLevels)
{
    struct Case {
        int32_t volume;
        uint8_t low, high;
    };
    for (const Case& c : {Case{128, 64, 192}, Case{255, 0, 255}, Case{0, 128, 128}, Case{1, 127, 128}}) {
        SCOPED_TRACE(c.volume);
        sound.SetVolume(c.volume);
        sound.OnOff(0, true);
        sound.Divider(0, 255);
        std::vector<uint8_t> out = Fill(512);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), c.low);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.high);
    }
}

TEST_F(SoundTest, SilenceIsTheBias)
{
    std::vector<uint8_t> out = Fill(2048);  // never switched on
    EXPECT_EQ(std::count(out.begin(), out.end(), 64), 2048);
    sound.Divider(0, 2);  // held high, but off
    out = Fill(2048);
    EXPECT_EQ(std::count(out.begin(), out.end(), 64), 2048);
    sound.OnOff(0, true);
    sound.OnOff(0, false);
    out = Fill(100);
    EXPECT_EQ(std::count(out.begin(), out.end(), 64), 100);
}

// Off, the wave runs on unheard: switched on again, it is where it would
// have been had it sounded all along.
TEST_F(SoundTest, TheWaveKeepsItsPhaseThroughSilence)
{
    sound.Divider(0, 200);
    sound.OnOff(0, true);
    const std::vector<uint8_t> sounding = Fill(2048);
    SoundGenerator interrupted;
    interrupted.RenderFromEmulation();
    interrupted.SetVolume(128);
    interrupted.Divider(0, 200);
    interrupted.OnOff(0, true);
    interrupted.OnOff(39936, false);  // sample 625
    interrupted.OnOff(79872, true);   // sample 1250
    std::vector<uint8_t> out(2048);
    interrupted.FillAudio(out.data(), 2048);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i >= 625 && i < 1250 ? 64 : sounding[i]) << "sample " << i;
}

TEST_F(SoundTest, StopMutesAndStartRestores)
{
    sound.Divider(0, 2);
    sound.OnOff(0, true);
    EXPECT_EQ(Fill(10), std::vector<uint8_t>(10, 192));
    sound.Mute();
    EXPECT_EQ(Fill(10), std::vector<uint8_t>(10, 64));
    sound.Unmute();
    EXPECT_EQ(Fill(10), std::vector<uint8_t>(10, 192));

    // Events that land while stopped take effect, silently, and stay in
    // effect after the start.
    sound.Mute();
    sound.OnOff(0, false);
    EXPECT_EQ(Fill(10), std::vector<uint8_t>(10, 64));
    sound.Unmute();
    EXPECT_EQ(Fill(10), std::vector<uint8_t>(10, 64));
}

TEST_F(SoundTest, RecordingFollowsEmulatedTimeExactly)
{
    TempDir dir;
    std::string wav = dir / "tone.wav";
    WavRecorder recorder;
    ASSERT_TRUE(recorder.Open(wav.c_str(), sound.Rate()));
    sound.SetSampleSink(&recorder);
    EXPECT_FALSE(std::filesystem::exists(wav));  // only once complete

    // Half a second of silence, then N = 2 (held high) switched on at the
    // middle of frame 25, then a second and a half, one frame at a time.
    sound.Divider(0, 2);
    uint32_t onAt = 25 * FRAME_CYCLES + 1000;
    for (uint32_t frame = 1; frame <= 100; ++frame) {
        uint32_t t = frame * FRAME_CYCLES;
        if (t > onAt && t - FRAME_CYCLES <= onAt)
            sound.OnOff(onAt, true);
        sound.Run(t);
    }
    sound.SetSampleSink(nullptr);
    ASSERT_TRUE(recorder.Close());

    std::string data = TempDir::Read(wav);
    ASSERT_EQ(data.size(), 44u + 62500u);
    EXPECT_EQ(data.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(data, 4), 36u + 62500u);
    EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(data, 24), 31250u);   // sample rate
    EXPECT_EQ(Le32(data, 28), 31250u);   // bytes per second
    EXPECT_EQ(Le32(data, 32), 0x00080001u);  // one byte per frame, 8 bits
    EXPECT_EQ(data.substr(36, 4), "data");
    EXPECT_EQ(Le32(data, 40), 62500u);

    // The switch at onAt falls at sample floor(onAt * 31250 / 1996800).
    size_t first = static_cast<size_t>(uint64_t(onAt) * 31250 / SECOND_CYCLES);
    std::string samples = data.substr(44);
    EXPECT_EQ(samples.find_first_not_of('\x40'), first);
    EXPECT_EQ(samples.find_first_not_of('\xC0', first), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
}

TEST_F(SoundTest, AFullRingLosesNoEvents)
{
    // A divider, then 3000 toggles within one frame, far more than the ring
    // holds, ending on: the first event still counts.
    sound.Divider(5, 2);
    for (uint32_t i = 0; i < 3000; ++i)
        sound.OnOff(10 + i * 10, i % 2 == 1);
    sound.Run(FRAME_CYCLES);
    EXPECT_EQ(Fill(8), std::vector<uint8_t>(8, 192));
}

TEST_F(SoundTest, RestartDropsThePendingAndRestartsTheClock)
{
    sound.Divider(1000000, 2);
    sound.OnOff(1000000, true);
    sound.Restart();
    EXPECT_EQ(Fill(4), std::vector<uint8_t>(4, 192));  // applied at once
    sound.OnOff(39936, false);  // stamped against the new clock
    EXPECT_EQ(sound.LastEvent().samples, 625u);
}

// SDL's audio thread pulls samples while the emulation side writes events far
// faster than real time: the backlog bound keeps the ring from overflowing,
// and the recording holds what the callback produced.
TEST(SoundThreads, AudioThreadAndEmulationShareTheRing)
{
    SoundGenerator sound;
    AudioOutput output(sound);
    if (!output.Open())
        GTEST_SKIP() << "no audio device";
    EXPECT_TRUE(sound.Playing());
    sound.SetVolume(200);
    TempDir dir;
    std::string wav = dir / "live.wav";
    WavRecorder recorder;
    ASSERT_TRUE(recorder.Open(wav.c_str(), sound.Rate()));
    sound.SetSampleSink(&recorder);
    uint32_t t = 0;
    for (int frame = 0; frame < 400; ++frame) {
        for (int i = 0; i < 50; ++i) {
            t += 700;
            sound.Divider(t, static_cast<uint8_t>(frame + i));
            sound.OnOff(t + 1, i % 3 != 0);
        }
        sound.Run(t);
        if (frame % 50 == 0)
            SDL_Delay(30);
    }
    sound.Mute();
    SDL_Delay(30);
    sound.SetSampleSink(nullptr);
    ASSERT_TRUE(recorder.Close());
    output.Close();
    EXPECT_FALSE(sound.Playing());
    std::string data = TempDir::Read(wav);
    ASSERT_GT(data.size(), 44u);
    uint32_t n = Le32(data, 40);
    EXPECT_EQ(data.size(), 44u + n + (n & 1));  // odd data is padded
}

// With the device open, events more than 125000 cycles older than a Run take
// effect at once, without their samples; newer ones wait their turn.
TEST(SoundThreads, BacklogBoundSkipsOnlyTheStaleEvents)
{
    SoundGenerator sound;
    AudioOutput output(sound);
    if (!output.Open())
        GTEST_SKIP() << "no audio device";
    // Keep SDL's thread out of the way: paused, and past any callback in progress.
    SDL_PauseAudio(1);
    SDL_LockAudio();
    SDL_UnlockAudio();
    sound.SetVolume(128);
    sound.Divider(100000, 2);      // held high
    sound.OnOff(100000, true);
    sound.OnOff(250000, false);    // due 2347 samples later
    sound.Run(300000);
    std::vector<uint8_t> out(10);
    sound.FillAudio(out.data(), 10);
    EXPECT_EQ(out, std::vector<uint8_t>(10, 192));
}

TEST(SoundRecording, RefusesAnUnwritablePath)
{
    SoundGenerator sound;
    sound.RenderFromEmulation();
    TempDir dir;
    WavRecorder recorder;
    EXPECT_FALSE(recorder.Open((dir / "missing/x.wav").c_str(), sound.Rate()));
    EXPECT_FALSE(recorder.Open("", sound.Rate()));
    sound.Run(FRAME_CYCLES);  // no recorder: nothing to write, nothing breaks
    EXPECT_FALSE(recorder.Close());
}

}  // namespace
