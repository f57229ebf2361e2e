#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/DesktopControls.h"
#include "host/VideoOutput.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/FolderHost.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "ui/OnScreenMessage.h"

namespace {

class DesktopControlsTest : public ::testing::Test {
protected:
    DesktopControlsTest() : host(dir.path), harness(Settings{}, OMBRIX_ROM_DIR), controls(host, harness.GetMachine(), harness.Video(), settings)
    {
        harness.Reset();
    }
    // A key's press and release, carried out as the program does: what the
    // keymap makes of it, given to the controls. True when they took it.
    bool Tap(SDLKey symbol, SDLMod mod = KMOD_NONE)
    {
        const Keymap::Binding binding = Keymap::Lookup(symbol, mod);
        if (binding.kind != Keymap::Binding::COMMAND)
            return false;
        bool ours = controls.Run(binding.command, true, now);
        controls.Run(binding.command, false, now);
        return ours;
    }

    TempDir dir;
    FolderHost host;
    Settings settings;
    MachineHarness harness;
    DesktopControls controls;
    uint32_t now = 1000;
};

TEST_F(DesktopControlsTest, VolumeKeysStepTheSavedVolumeAndMuteComesBack)
{
    struct Step {
        SDLKey key;
        int32_t volume;
    };
    // A step is 16 and the top is 255, so 240 goes to 255 and not 256. Going down from there gives
    // 240, not 239: the steps fall on multiples of 16. Ending a mute with F6 steps from the volume
    // before it, 128 + 16 = 144.
    const std::vector<Step> steps = {
        {SDLK_F6, 144}, {SDLK_F5, 128}, {SDLK_F7, 0},   {SDLK_F7, 128},
        {SDLK_F7, 0},   {SDLK_F6, 144},  // a volume key ends the mute
        {SDLK_F6, 160}, {SDLK_F6, 176}, {SDLK_F6, 192}, {SDLK_F6, 208}, {SDLK_F6, 224},
        {SDLK_F6, 240}, {SDLK_F6, 255}, {SDLK_F6, 255}, {SDLK_F5, 240},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(Tap(step.key));
        EXPECT_EQ(settings.Volume, step.volume);
    }
    // From 240, fifteen steps reach 0, and the other five show that it stays there.
    for (int i = 0; i < 20; ++i)
        Tap(SDLK_F5);
    EXPECT_EQ(settings.Volume, 0);
    Tap(SDLK_F7);  // muted at 0 (a saved 0, say): back to the default
    EXPECT_EQ(settings.Volume, 128);
}

TEST_F(DesktopControlsTest, TurboTapTogglesAndAHoldLastsWhileHeld)
{
    Machine& machine = harness.GetMachine();
    struct Event {
        bool down;
        uint32_t at;
        bool turbo;
    };
    const std::vector<Event> events = {
        {true, 0, true},     {false, 100, true},   // a tap: on
        {true, 2000, false}, {false, 2100, false},  // a tap: off
        {true, 3000, true},  {true, 3200, true},   // held (with a key repeat)
        {false, 3600, false},                      // let go after a hold: off
        {true, 5000, true},  {false, 5499, true},  // just short of a hold: stays on
        {true, 6000, false}, {false, 9000, false},  // a long press while on: off
    };
    for (const Event& e : events) {
        SCOPED_TRACE(e.at);
        controls.Run(Keymap::Lookup(SDLK_F8, KMOD_NONE).command, e.down, e.at);
        EXPECT_EQ(machine.Turbo(), e.turbo);
    }
}

TEST_F(DesktopControlsTest, TurboRunsTheLoopUnthrottled)
{
    // A frame takes no sleep in turbo, 20 ms of sleeping otherwise.
    Machine& machine = harness.GetMachine();
    // Time on this clock is what the machine sleeps, so the test measures pacing without depending
    // on the speed of the computer.
    VirtualClock clock;
    machine.SetClock(&clock);
    harness.RunFrames(5);
    uint32_t paced = clock.Ticks();
    machine.SetTurbo(true);
    harness.RunFrames(5);
    // Five frames of 20 ms make 100, and the bound of 80 leaves one frame of slack. The bound of
    // 180 for ten frames below does the same.
    EXPECT_GE(paced, 80u);
    EXPECT_EQ(clock.Ticks(), paced);
    // Off again: back to 20 ms a frame.
    machine.SetTurbo(false);
    harness.RunFrames(10);
    EXPECT_GE(clock.Ticks() - paced, 180u);
    // The clock is a local and goes away before the harness does, so the machine must let go of it
    // first.
    machine.SetClock(nullptr);
}

TEST_F(DesktopControlsTest, QuickLoadBringsBackTheRamOfTheSlotSaved)
{
    harness.RunFrames(100);
    // This byte marks the state in slot 1, and 0x77 will mark slot 2, so a load from the wrong
    // slot shows.
    harness.Poke(0x3000, 0x5A);
    ASSERT_TRUE(controls.QuickSave());
    EXPECT_EQ(controls.SlotPath(1), dir.path + "/states/slot1.uef");

    Tap(SDLK_F4);  // slot 2: nothing there yet
    EXPECT_EQ(controls.Slot(), 2);
    EXPECT_FALSE(controls.QuickLoad());
    harness.Poke(0x3000, 0x77);
    ASSERT_TRUE(controls.QuickSave());

    harness.RunFrames(10);
    // Neither marker is left in RAM now, so the values read below can only have come from the
    // files.
    harness.Poke(0x3000, 0x00);
    // The slots go round: from slot 2, SLOTS - 1 presses pass the last slot and end at 1.
    for (int i = 0; i < DesktopControls::SLOTS - 1; ++i)
        Tap(SDLK_F4);  // round to slot 1
    ASSERT_EQ(controls.Slot(), 1);
    ASSERT_TRUE(Tap(SDLK_F3));
    EXPECT_EQ(harness.Peek(0x3000), 0x5A);
    Tap(SDLK_F4);
    Tap(SDLK_F3);
    EXPECT_EQ(harness.Peek(0x3000), 0x77);
}

// A slot holds whatever file was put there: the message says what it was
// taken as, as opening the file would.
TEST_F(DesktopControlsTest, QuickLoadSaysWhatTheSlotsFileWasTakenAs)
{
    harness.RunFrames(10);
    ASSERT_TRUE(controls.QuickSave());
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left from before
    ASSERT_TRUE(controls.QuickLoad());
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()), (std::vector<std::string>{"State loaded (slot 1)"}));

    using namespace testtape;
    WriteBytes(controls.SlotPath(1), UefImage(TapeChunks({{"M", 0x2000, 0x2000, {0x60}}})));
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
    ASSERT_TRUE(controls.QuickLoad());
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()), (std::vector<std::string>{"Tape inserted: slot1.uef"}));
    EXPECT_TRUE(harness.GetMachine().GetTapeDeck().TapeInserted());
}

TEST_F(DesktopControlsTest, ScreenshotsAreNamedByDateAndTimeAndNeverOverwritten)
{
    std::tm when = {};
    // tm_mon counts from 0, so 11 is December. The -1 in tm_isdst lets mktime work out daylight
    // saving, which keeps the hour at 9 in the local time zone.
    when.tm_year = 2026 - 1900, when.tm_mon = 11, when.tm_mday = 23;
    when.tm_hour = 9, when.tm_min = 5, when.tm_sec = 7, when.tm_isdst = -1;
    EXPECT_EQ(DesktopControls::ScreenshotName(std::mktime(&when)), "ombrix-2026-12-23-090507.png");

    harness.RunFrames(2);
    ASSERT_TRUE(Tap(SDLK_PRINT));
    std::string first = controls.LastScreenshot();
    // Taken right after the first, this one usually falls in the same second, where the date and
    // time alone would give the same name twice.
    ASSERT_TRUE(controls.TakeScreenshot());
    std::string second = controls.LastScreenshot();
    EXPECT_EQ(first.rfind(dir.path + "/ombrix-", 0), 0u) << first;
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second})
        EXPECT_EQ(TempDir::Read(path).substr(1, 3), "PNG") << path;
}

TEST_F(DesktopControlsTest, WindowSizeKeyStepsThroughWholeScales)
{
    VideoOutput& video = harness.Video();
    struct Step {
        int fromWidth, fromHeight;
        int toWidth, toHeight;
    };
    const Step steps[] = {
        {640, 512, 1280, 1024}, {1280, 1024, 1920, 1536}, {1920, 1536, 640, 512},
        {1000, 600, 1280, 1024},  // a size of the user's: the next whole scale above
        {400, 300, 640, 512},     {2400, 1700, 640, 512},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.fromWidth) + "x" + std::to_string(step.fromHeight));
        video.SetWindowSize(step.fromWidth, step.fromHeight);
        EXPECT_TRUE(Tap(SDLK_F9));
        EXPECT_EQ(video.WindowWidth(), step.toWidth);
        EXPECT_EQ(video.WindowHeight(), step.toHeight);
        ASSERT_NE(video.Screen(), nullptr);
        EXPECT_EQ(video.Screen()->w, step.toWidth);
    }
}

// In the TV shape the whole scales are those of 768 x 576.
TEST_F(DesktopControlsTest, WindowSizeKeyStepsThroughTheTvShapesScales)
{
    VideoOutput& video = harness.Video();
    video.SetWindowSize(640, 512);
    video.SetPictureShape(Settings::PictureAspect::Tv, Settings::PictureScaling::Stretch);
    const int sizes[][2] = {{1536, 1152}, {2304, 1728}, {768, 576}};
    for (const auto& size : sizes) {
        EXPECT_TRUE(Tap(SDLK_F9));
        EXPECT_EQ(video.WindowWidth(), size[0]);
        EXPECT_EQ(video.WindowHeight(), size[1]);
    }
    video.SetPictureShape(Settings::PictureAspect::Full, Settings::PictureScaling::Stretch);
    EXPECT_EQ(video.WindowWidth(), 640);
}

// On a 1920 x 1080 screen 3x does not fit: it is as large as fits, and the
// next press goes round to 1x.
TEST_F(DesktopControlsTest, WindowSizeKeyStaysWithinTheScreen)
{
    VideoOutput& video = harness.Video();
    video.SetWorkArea(1920 - VideoOutput::WORK_AREA_MARGIN_X, 1080 - VideoOutput::WORK_AREA_MARGIN_Y);
    video.SetWindowSize(640, 512);
    const int sizes[][2] = {{1230, 984}, {640, 512}};
    for (const auto& size : sizes) {
        EXPECT_TRUE(Tap(SDLK_F9));
        EXPECT_EQ(video.WindowWidth(), size[0]);
        EXPECT_EQ(video.WindowHeight(), size[1]);
    }
    video.SetWorkArea(0, 0);
}

TEST_F(DesktopControlsTest, OnlyTheControlKeysAreTaken)
{
    EXPECT_FALSE(Tap(SDLK_F4, KMOD_LALT));  // Alt+F4 still quits
    // A false result tells the caller that the key is not one of the controls.
    for (SDLKey key : {SDLK_F1, SDLK_F10, SDLK_F11, SDLK_F12, SDLK_a, SDLK_RETURN, SDLK_ESCAPE})
        EXPECT_FALSE(Tap(key)) << key;
}

}  // namespace

namespace {

TEST(SoundDevice, AnAbsentAudioDeviceIsSaidOnce)
{
    TempDir dir;
    std::string log = dir / "log";
    // The made-up driver name makes opening the sound device fail on any computer, and the dummy
    // video driver does without a display. The run must still end with status 0, and timeout stops
    // it if it hangs.
    std::string run = "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=no-such-driver timeout 60 " +
                      ShellQuote(OMBRIX_BINARY) + " --frames 20 --config " + ShellQuote(dir / "absent.cfg") +
                      " >/dev/null 2>" + ShellQuote(log);
    ASSERT_EQ(RunCommand(run), 0);
    std::string text = TempDir::Read(log);
    const std::string line = "ombrix: Sound is off: no audio device\n";
    size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again from one character past the first match finds any second copy of the line.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

}  // namespace
