// The status line: the speed it measures, the text it makes of the
// machine's state, and the line over a real interface: on the layer only,
// toggled from the Machine menu, the debugger's stop shown whatever the
// setting, and nothing woken while it is off.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "UiTestSupport.h"
#include "app/DesktopControls.h"
#include "debug/Debugger.h"
#include "disc/Plus3.h"
#include "display/PngReader.h"
#include "host/PngWriter.h"
#include "host/linux/LinuxHost.h"
#include "machine/Rewinder.h"
#include "machine/Snapshot.h"
#include "support/TaggedImage.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "ui/OnScreenMessage.h"
#include "ui/StatusLine.h"

namespace {

constexpr int TOOLS = 2, MACHINE = 3;

TEST(SpeedMeter, MeasuresEmulatedFramesOverWallTimeAcrossItsWindow)
{
    SpeedMeter meter;
    EXPECT_LT(meter.Multiple(), 0);  // nothing to measure yet
    meter.Sample(1000, 0);
    meter.Sample(1100, 5);
    EXPECT_LT(meter.Multiple(), 0);  // too short a span to say
    for (uint32_t t = 1250; t <= 3000; t += 250)
        meter.Sample(t, (t - 1000) / 20);  // 50 frames a second
    EXPECT_NEAR(meter.Multiple(), 1.0, 1e-9);
    // Twenty times real time from here: two seconds on, the window holds
    // only the new pace.
    uint64_t frames = 100;
    for (uint32_t t = 3250; t <= 5250; t += 250)
        meter.Sample(t, frames += 250);
    EXPECT_NEAR(meter.Multiple(), 20.0, 1e-9);
    // A machine restored counts its frames afresh; a pause forgets all.
    meter.Sample(5500, 10);
    EXPECT_LT(meter.Multiple(), 0);
    meter.Reset();
    EXPECT_LT(meter.Multiple(), 0);
}

std::vector<std::string> Texts(const StatusLine::Line& line)
{
    std::vector<std::string> texts;
    for (const StatusLine::Field& f : line.left)
        texts.push_back(f.text + (f.lit ? " [lit]" : ""));
    texts.push_back("| " + line.right.text + (line.right.lit ? " [lit]" : ""));
    return texts;
}

TEST(StatusLine, ComposesTheTapeTheDiscTheSpeedAndTheDebuggersStop)
{
    StatusLine::State loading;
    loading.tape = loading.motor = true;
    loading.playedCycles = 2000000ull * 83;
    loading.lengthCycles = 2000000ull * 605;
    loading.block = 4;
    loading.blocks = 40;
    loading.speed = 1.0;

    StatusLine::State disc;
    disc.plus3 = disc.disc = disc.discActive = true;
    disc.drive = 0;
    disc.track = 12;
    disc.turbo = true;
    disc.speed = 152.4;

    StatusLine::State stopped = loading;
    stopped.stopped = true;
    stopped.pc = 0xD9E5;
    stopped.a = 0x12, stopped.x = 0x34, stopped.y = 0x56, stopped.s = 0xFD, stopped.p = 0x35;

    const struct {
        const char* what;
        StatusLine::State state;
        std::function<void(StatusLine::State&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing in", {}, {}, {"| Speed -"}},
        {"a tape loading", loading, {}, {"Tape: motor on, 1:23 of 10:05, block 5/40 [lit]", "| Speed 1.0x"}},
        {"a tape not yet played", loading,
         [](StatusLine::State& s) { s.motor = false, s.block = -1, s.playedCycles = 0; },
         {"Tape: motor off, 0:00 of 10:05, block -/40", "| Speed 1.0x"}},
        {"a tape the deck holds", loading, [](StatusLine::State& s) { s.tapeStopped = true; },
         {"Tape: stopped, 1:23 of 10:05, block 5/40", "| Speed 1.0x"}},
        {"a disc in turbo", disc, {}, {"Drive 0: track 12 [lit]", "| Turbo 152x [lit]"}},
        {"an empty drive, paused", disc,
         [](StatusLine::State& s) { s.disc = s.discActive = false, s.drive = 1, s.paused = true; },
         {"Drive 1: no disc", "| Paused [lit]"}},
        {"rewinding", loading, [](StatusLine::State& s) { s.paused = s.rewinding = true; },
         {"Tape: motor on, 1:23 of 10:05, block 5/40 [lit]", "| Rewinding [lit]"}},
        {"stopped by the user", stopped, [](StatusLine::State& s) { s.reason = "stopped"; },
         {"Stopped at &D9E5 [lit]", "A=12 X=34 Y=56 S=FD P=..-B.I.C", "| "}},
        {"at a breakpoint", stopped, [](StatusLine::State& s) { s.reason = "breakpoint 2"; },
         {"Stopped at &D9E5 (breakpoint 2) [lit]", "A=12 X=34 Y=56 S=FD P=..-B.I.C", "| "}},
        // Too long for the line: the reason keeps its first part.
        {"at a watch", stopped, [](StatusLine::State& s) { s.reason = "breakpoint 3: write &1234 = &05", s.p = 0xC3; },
         {"Stopped at &D9E5 (breakpoint 3) [lit]", "A=12 X=34 Y=56 S=FD P=NV-...ZC", "| "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusLine::State state = c.state;
        if (c.change)
            c.change(state);
        EXPECT_EQ(Texts(StatusLine::Compose(state)), c.expected);
    }
}

// A program that reads a DFS disc now and then, after a second's pause.
TEST(StatusLine, ReadsTheDriveItsTrackAndTheControllerAtWork)
{
    RomFolder roms;
    roms.AddStartUpRoms("disc_reads");
    TempDir dir;
    Settings s;
    s.Plus3 = true;
    s.Autoconfigure = false;
    MachineHarness harness(s, roms.path);
    harness.Reset();
    Machine& machine = harness.GetMachine();
    StatusLine line;
    StatusLine::State state = line.Read(machine, nullptr, false, false, 1000);
    EXPECT_EQ(Texts(StatusLine::Compose(state)), (std::vector<std::string>{"Drive 0: no disc", "| Speed -"}));
    ASSERT_EQ(machine.GetPlus3().OpenDisc(dir.Write("dfs.ssd", TaggedImage(204800)).c_str()), 1);
    harness.RunFrames(10);  // not yet
    state = line.Read(machine, nullptr, false, false, 1200);
    // Ten frames (a fifth of a second) in 200 ms of wall time: real time.
    EXPECT_EQ(Texts(StatusLine::Compose(state)), (std::vector<std::string>{"Drive 0: track 0", "| Speed 1.0x"}));
    harness.RunFrames(100);  // reading; 110 frames in the 600 ms since the first look
    state = line.Read(machine, nullptr, false, false, 1600);
    EXPECT_TRUE(state.discActive);
    EXPECT_NEAR(state.speed, 110.0 / 50 / 0.6, 1e-9);
    EXPECT_EQ(StatusLine::Compose(state).left[0], (StatusLine::Field{"Drive 0: track 0", true}));
    // Paused, the time stands still: no speed until it runs again.
    state = line.Read(machine, nullptr, true, false, 1800);
    EXPECT_LT(state.speed, 0);
}

// The interface over a machine run frame by frame, with the menu driven by keys.
class StatusLineTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
    }
    void OpenTitle(int title)
    {
        Press(SDLK_F1);
        for (int i = 0; i < title; ++i)
            Press(SDLK_RIGHT);
        ASSERT_NE(ui->OpenMenu(), nullptr);
    }
    std::string ItemText(int title, int command)
    {
        for (const Menu::Item& item : ui->OpenMenu()->Titles()[static_cast<size_t>(title)].items)
            if (item.command == command)
                return Menu::Plain(item.text);
        return "";
    }
    // Chooses an item by its letter from the menu opened afresh.
    void Choose(int title, SDLKey letter)
    {
        OpenTitle(title);
        Press(letter);
        EXPECT_FALSE(ui->IsOpen());
    }
    // The EVENT_INTERFACE wake-ups that come within `ms`, each handled.
    int WakeUpsWithin(int ms)
    {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            SDL_Event e;
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1) {
                const std::unique_ptr<EventPayload> payload = TakePayload(e);
                if (e.user.code == EVENT_INTERFACE) {
                    ++count;
                    ui->HandleEvent(e);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count;
    }
    bool BottomRowsDiffer(const SDL_Surface* a, const SDL_Surface* b)
    {
        const size_t row = static_cast<size_t>(a->pitch);
        const auto* pa = static_cast<const uint8_t*>(a->pixels) + row * StatusLine::TOP;
        const auto* pb = static_cast<const uint8_t*>(b->pixels) + row * StatusLine::TOP;
        return std::memcmp(pa, pb, row * StatusLine::HEIGHT) != 0;
    }
};

TEST_F(StatusLineTest, TheLineIsDrawnOverThePictureButNeverInTheScreenCopy)
{
    using namespace testtape;
    const std::string tape = files / "game.uef";
    WriteBytes(tape, UefImage(TapeChunks({{"GAME", 0x1900, 0x1900, Bytes(600, 1)}})));
    ASSERT_TRUE(machine->GetTapeDeck().OpenTape(tape.c_str()));
    SDL_Surface* copy = video->CopyScreen();
    ASSERT_NE(copy, nullptr);
    SDL_Surface* plain = SDL_ConvertSurface(video->Screen(), video->Screen()->format, SDL_SWSURFACE);

    settings.StatusLine = Settings::StatusLineShown::Window;
    ui->TogglePause();
    ASSERT_TRUE(ui->StatusLineOnShow());
    EXPECT_EQ(Texts(ui->ShownStatus()),
              (std::vector<std::string>{"Tape: motor off, 0:00 of 0:13, block 1/3", "| Paused [lit]"}));
    EXPECT_TRUE(BottomRowsDiffer(plain, video->Screen()));
    // Only the interface's layer holds it.
    SDL_Surface* after = video->CopyScreen();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::memcmp(copy->pixels, after->pixels, static_cast<size_t>(copy->pitch) * copy->h), 0);
    SDL_FreeSurface(after);

    // Off, the window shows the picture alone again.
    settings.StatusLine = Settings::StatusLineShown::Off;
    ui->TogglePause();
    EXPECT_FALSE(ui->StatusLineOnShow());
    EXPECT_FALSE(BottomRowsDiffer(plain, video->Screen()));
    SDL_FreeSurface(plain);
    SDL_FreeSurface(copy);
}

TEST_F(StatusLineTest, TheMachineMenuShowsAndHidesItForTheWindowOrFullScreen)
{
    using Shown = Settings::StatusLineShown;
    OpenTitle(MACHINE);
    EXPECT_EQ(ItemText(MACHINE, CMD_STATUS_LINE), "Show Status Line");
    Press(SDLK_i);
    EXPECT_EQ(settings.StatusLine, Shown::Window);  // the record saved at exit
    EXPECT_TRUE(ui->StatusLineOnShow());
    OpenTitle(MACHINE);
    EXPECT_EQ(ItemText(MACHINE, CMD_STATUS_LINE), "Hide Status Line");
    Press(SDLK_ESCAPE);

    // Full screen it is off by default (window), and shown there it is on
    // for both.
    video->ToggleFullScreen();
    ui->Redraw();
    EXPECT_FALSE(ui->StatusLineOnShow());
    Choose(MACHINE, SDLK_i);
    EXPECT_EQ(settings.StatusLine, Shown::On);
    EXPECT_TRUE(ui->StatusLineOnShow());
    Choose(MACHINE, SDLK_i);
    EXPECT_EQ(settings.StatusLine, Shown::Window);
    video->ToggleFullScreen();
    ui->Redraw();
    EXPECT_TRUE(ui->StatusLineOnShow());
    Choose(MACHINE, SDLK_i);
    EXPECT_EQ(settings.StatusLine, Shown::Off);
    EXPECT_FALSE(ui->StatusLineOnShow());
}

TEST_F(StatusLineTest, OffItWakesNobodyAndOnItIsReadAFewTimesASecond)
{
    EXPECT_EQ(WakeUpsWithin(700), 0);
    settings.StatusLine = Settings::StatusLineShown::Window;
    ui->Redraw();
    const int wakeUps = WakeUpsWithin(700);
    EXPECT_GE(wakeUps, 2);
    EXPECT_LE(wakeUps, 4);
    settings.StatusLine = Settings::StatusLineShown::Off;
    ui->Redraw();
    WakeUpsWithin(300);  // the one already due
    EXPECT_EQ(WakeUpsWithin(700), 0);
}

TEST_F(StatusLineTest, TheDebuggersStopShowsWhereAndWhyWhateverTheSetting)
{
    Debugger debugger(*machine);
    ui->SetDebugger(&debugger);
    ui->Redraw();
    EXPECT_FALSE(ui->StatusLineOnShow());
    {
        auto lock = machine->Exclusive();
        debugger.Stop();
    }
    harness->RunFrames(1);  // passes the stop by; the debugger says stopped
    ASSERT_TRUE(debugger.Stopped());
    WakeUpsWithin(400);  // the interface looks a few times a second
    ASSERT_TRUE(ui->StatusLineOnShow());
    CpuRegisters r;
    debugger.GetRegisters(r);
    char at[32];
    std::snprintf(at, sizeof at, "Stopped at &%04X", r.PC);
    ASSERT_EQ(ui->ShownStatus().left.size(), 2u);
    EXPECT_EQ(ui->ShownStatus().left[0].text, at);
    // A register set in the monitor shows at the next look.
    {
        auto lock = machine->Exclusive();
        debugger.SetRegister("A", 0xA5);
    }
    WakeUpsWithin(400);
    EXPECT_EQ(ui->ShownStatus().left[1].text.substr(0, 4), "A=A5");

    // A breakpoint on the same instruction, reached again.
    std::string error;
    {
        auto lock = machine->Exclusive();
        ASSERT_GT(debugger.Add(Debugger::Kind::Exec, r.PC, r.PC, "", 1, error), 0) << error;
        debugger.Continue();
    }
    harness->RunFrames(2);
    ASSERT_TRUE(debugger.Stopped());
    WakeUpsWithin(400);
    EXPECT_EQ(ui->ShownStatus().left[0].text, std::string(at) + " (breakpoint 1)");

    // Going on, the line goes (the setting is off).
    {
        auto lock = machine->Exclusive();
        debugger.Remove(-1);
        debugger.Continue();
    }
    harness->RunFrames(1);
    WakeUpsWithin(400);
    EXPECT_FALSE(ui->StatusLineOnShow());
    ui->SetDebugger(nullptr);
}

TEST_F(StatusLineTest, ToolsDebuggerAsksTheProgramToOpenTheMonitor)
{
    OpenTitle(TOOLS);
    EXPECT_EQ(ItemText(TOOLS, CMD_DEBUGGER), "Debugger");
    Press(SDLK_d);
    EXPECT_EQ(Codes(TakePosted()), (std::vector<int>{EVENT_DEBUGGER}));
}

TEST_F(StatusLineTest, TheMenusRewindGoesBackFiveSecondsAndPlaysOn)
{
    LinuxHost host;
    DesktopControls controls(host, *machine, *video, settings);
    FileSnapshotMedia media;
    Rewinder rewinder(*machine, media, 60);
    controls.SetRewinder(&rewinder);
    ui->SetControls(&controls);
    harness->RunFrames(400);
    ASSERT_EQ(rewinder.Frame(), 400u);
    OpenTitle(MACHINE);
    EXPECT_EQ(ItemText(MACHINE, CMD_REWIND), "Rewind 5 Seconds");
    Press(SDLK_e);
    EXPECT_EQ(rewinder.Frame(), 150u);
    EXPECT_FALSE(rewinder.Rewinding());  // playing on from there
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()).back(), "Rewound 5.0 s");
    harness->RunFrames(10);
    EXPECT_EQ(rewinder.Frame(), 160u);
    // Less than five seconds left: as far as the recording goes.
    Choose(MACHINE, SDLK_e);
    EXPECT_LT(rewinder.Frame(), 160u);
    EXPECT_EQ(OnScreenMessages(SDL_GetTicks()).back().substr(0, 8), "Rewound ");
    EXPECT_NE(OnScreenMessages(SDL_GetTicks()).back().find("as far as the recording goes"), std::string::npos);
    ui->SetControls(nullptr);
}

}  // namespace
