#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "host/linux/LinuxHost.h"
#include "machine/Machine.h"
#include "app/Events.h"
#include "machine/Settings.h"
#include "support/KeyEvent.h"
#include "support/TempDir.h"
#include "ui/OnScreenMessage.h"

namespace {

// Keeps each fatal message as formatted text, so that a test can compare it whole, including its
// final newline.
class RecordingHost final : public LinuxHost {
public:
    void FatalMessage(const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        // Bounded by the buffer: a message over 511 characters is cut there and still ends in a
        // null.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        messages.push_back(text);
    }
    std::vector<std::string> messages;
};

// Posts user events once the machine is ready and records every event the
// main loop hands on.
class EventHost final : public LinuxHost {
public:
    void MachineReady(Machine*, ConfigFile*) override
    {
        for (int code : {16, 999, int(EVENT_START), int(EVENT_RESET)})
            PostUserEvent(code);
    }
    bool HandleEvent(const SDL_Event& event, Machine*) override
    {
        if (event.type == SDL_USEREVENT)
            codes.push_back(event.user.code);
        return false;
    }
    std::vector<int> codes;
};

// Posts the events that act on the machine once it is ready, and records
// the machine as each one reaches the host, after the main loop acted on it.
class ActingHost final : public LinuxHost {
public:
    void MachineReady(Machine*, ConfigFile*) override
    {
        Settings next;
        next.Plus3 = true;
        next.Volume = 7;
        PostUserEvent(EVENT_RESTART);
        PostUserEvent(EVENT_RECONFIGURE, std::make_unique<SettingsPayload>(next));
        PostUserEvent(EVENT_TOGGLE_FULL_SCREEN);
        PostUserEvent(EVENT_TOGGLE_FULL_SCREEN);
        PostTextEvent(EVENT_OPEN, "absent.uef");
        PostUserEvent(EVENT_COPY_SCREEN);
        PostUserEvent(EVENT_START);
    }
    bool HandleEvent(const SDL_Event& event, Machine* machine) override
    {
        // The interface's own redraws (its message about absent.uef) aside.
        if (event.type == SDL_USEREVENT && event.user.code != EVENT_QUIT && event.user.code != EVENT_INTERFACE)
            seen.push_back({event.user.code, machine->Running(), machine->ComponentCount(),
                            machine->CurrentSettings().Volume});
        return false;
    }
    struct Seen {
        int code;
        bool running;
        int components;
        int32_t volume;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

// Copies the picture, goes full screen and back, and resets by the key
// (Alt+F12, on its release) and by the menu's event; records the newest
// on-screen message after each.
class MessageHost final : public LinuxHost {
public:
    void MachineReady(Machine*, ConfigFile*) override
    {
        PostUserEvent(EVENT_COPY_SCREEN);
        PostUserEvent(EVENT_TOGGLE_FULL_SCREEN);
        PostUserEvent(EVENT_TOGGLE_FULL_SCREEN);
        for (const bool down : {true, false}) {
            SDL_Event key = KeyEvent(SDLK_F12, down, KMOD_LALT);
            SDL_PushEvent(&key);
        }
        PostUserEvent(EVENT_RESET);
    }
    bool HandleEvent(const SDL_Event& event, Machine*) override
    {
        const bool user = event.type == SDL_USEREVENT && event.user.code != EVENT_INTERFACE && event.user.code != EVENT_QUIT;
        if (user || event.type == SDL_KEYUP) {
            const std::vector<std::string> shown = OnScreenMessages(SDL_GetTicks());
            newest.push_back(shown.empty() ? "" : shown.back());
            OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // each its own
        }
        return false;
    }
    std::vector<std::string> newest;
};

// Runs the program in this process, headless for `frames` frames on the
// given configuration file; returns its exit status.
int RunInProcess(Application& app, const std::string& frames, const std::string& config)
{
    // Owns the text that argv points into. It is filled completely before any pointer is taken,
    // since growing the vector could move the strings.
    std::vector<std::string> args = {"ombrix", "--headless", "--frames", frames, "--config", config};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return app.Run(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(Application, FatalEventsShowTheirMessageAndExitWithStatusOne)
{
    const struct {
        int code;
        const char* message;  // null: the event changes nothing
    } cases[] = {
        {EVENT_OS_ROM_FAILED, "Unable to load OS ROM\n"},
        {EVENT_BASIC_ROM_FAILED, "Unable to load BASIC ROM\n"},
        {EVENT_DISPLAY_FAILED, "Unable to create display\n"},
        {EVENT_INTERFACE, nullptr},
        {16, nullptr},
        {999, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingHost host;
        Application app(host);
        SDL_UserEvent event = {};
        event.type = SDL_USEREVENT;
        event.code = c.code;
        EXPECT_EQ(app.HandleUserEvent(event), c.message != nullptr);
        EXPECT_EQ(app.ExitStatus(), c.message ? 1 : 0);
        EXPECT_EQ(host.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// A fatal event's reason goes under its headline.
TEST(Application, AFatalEventSaysItsReason)
{
    RecordingHost host;
    Application app(host);
    TextPayload why("os.rom: no such file");
    SDL_UserEvent event = {};
    event.type = SDL_USEREVENT;
    event.code = EVENT_OS_ROM_FAILED;
    event.data1 = &why;  // the event loop's to free; here the test's
    EXPECT_TRUE(app.HandleUserEvent(event));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].rfind("Unable to load OS ROM\nos.rom: no such file\n", 0), 0u) << host.messages[0];
}

// What the machine reports becomes the desktop's events, each with what it
// carries; frames and the interrupt line stay unposted.
TEST(Application, MachineReportsBecomeMainThreadEvents)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    DiscardUserEvents();
    DesktopObserver observer;
    observer.FrameDone(1);
    observer.InterruptLine(true, 0);
    observer.QuitRequested();
    observer.UserMessage("Disc saved: a.ssd");
    observer.Fatal(FatalError::Display, "");
    observer.Fatal(FatalError::OsRom, "os.rom: no such file");
    observer.Fatal(FatalError::BasicRom, "basic.rom: is empty");
    std::vector<std::pair<int, std::string>> posted;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1) {
        const std::unique_ptr<EventPayload> payload = TakePayload(event);
        const auto* text = PayloadOf<TextPayload>(event.user);
        posted.emplace_back(event.user.code, text ? text->text : "-");
    }
    EXPECT_EQ(posted, (std::vector<std::pair<int, std::string>>{{EVENT_QUIT, "-"},
                                                                {EVENT_MESSAGE, "Disc saved: a.ssd"},
                                                                {EVENT_DISPLAY_FAILED, ""},
                                                                {EVENT_OS_ROM_FAILED, "os.rom: no such file"},
                                                                {EVENT_BASIC_ROM_FAILED, "basic.rom: is empty"}}));

    // A message for the user is shown in the window.
    RecordingHost host;
    Application app(host);
    TextPayload message("Disc saved: a.ssd");
    SDL_UserEvent shown = {};
    shown.type = SDL_USEREVENT;
    shown.code = EVENT_MESSAGE;
    shown.data1 = &message;
    EXPECT_FALSE(app.HandleUserEvent(shown));
    const std::vector<std::string> messages = OnScreenMessages(SDL_GetTicks());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Disc saved: a.ssd"), messages.end());
    DiscardUserEvents();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Application, EveryEventReachesTheHostAndTheFrameLimitEndsTheLoop)
{
    TempDir dir;
    std::string config = dir.Write("app.cfg", "");
    EventHost host;
    Application app(host);
    EXPECT_EQ(RunInProcess(app, "3", config), 0);
    // The reset's on-screen message wakes the interface (EVENT_INTERFACE),
    // posted by the main thread while the run loop runs its three frames: on
    // a busy machine the frame limit's quit may come first and end the loop.
    std::vector<int> codes = host.codes;
    const auto woken = std::remove(codes.begin(), codes.end(), int(EVENT_INTERFACE));
    EXPECT_LE(codes.end() - woken, 1);
    codes.erase(woken, codes.end());
    EXPECT_EQ(codes, (std::vector<int>{16, 999, EVENT_START, EVENT_RESET, EVENT_QUIT}));
    EXPECT_EQ(TempDir::Read(config), "");  // nothing changed, nothing written
}

TEST(Application, HeadlessRunSavesWhatItChangedAndOpensFilesInOrder)
{
    TempDir dir;
    std::string config = dir.Write("run.cfg", "# mine\nLoad = last.uef\nVolume = 300\n");
    auto start = std::chrono::steady_clock::now();
    ProgramOutput r = RunOmbrixCapturing("--headless --frames 50 --config " + config + " first.uef -fasttape second.ssd");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_LT(seconds, 30.0);

    // Command-line files in order, then the "Load" file.
    size_t first = r.text.find("open: first.uef\n");
    size_t second = r.text.find("open: second.ssd\n");
    size_t last = r.text.find("open: last.uef\n");
    ASSERT_NE(first, std::string::npos) << r.text;
    ASSERT_NE(second, std::string::npos) << r.text;
    ASSERT_NE(last, std::string::npos) << r.text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);

    // Only -fasttape changed a setting; the rest of the file stays as it was
    // (a Volume out of range included: the run used 255 and changed nothing).
    EXPECT_EQ(TempDir::Read(config), "# mine\nLoad = last.uef\nVolume = 300\nFastTape = true\n");
    EXPECT_EQ(dir.Listing(), "run.cfg ");
}

// A setting edited in the file while the program runs (by hand, or by a
// second instance) is not undone at exit; what the run changed is added.
TEST(Application, AnEditMadeWhileTheProgramRunsStays)
{
    TempDir dir;
    std::string config = dir.Write("run.cfg", "Volume = 100\nPlus1 = false\n");
    std::string command = "timeout 60 " + ShellQuote(OMBRIX_BINARY) +
                          " --headless --realtime --frames 100 -fasttape --config " + ShellQuote(config) +
                          " >/dev/null 2>&1 & p=$!; sleep 1; sed -i 's/Volume = 100/Volume = 7/' " +
                          ShellQuote(config) + "; wait $p";
    EXPECT_EQ(RunCommand("sh -c " + ShellQuote(command)), 0);
    EXPECT_EQ(TempDir::Read(config), "Volume = 7\nPlus1 = false\nFastTape = true\n");
}

TEST(Application, MissingConfigFileIsNotCreated)
{
    TempDir dir;
    ProgramOutput r = RunOmbrixCapturing("--headless --frames 2 --config " + (dir / "absent.cfg"));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(dir.Listing(), "");
}

TEST(Application, MalformedCommandLineExitsWithStatusTwo)
{
    ProgramOutput r = RunOmbrixCapturing("--frames abc");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.text.find("--frames"), std::string::npos) << r.text;
    EXPECT_EQ(RunOmbrixCapturing("--version").status, 0);
}

TEST(Application, NoVideoDeviceIsFatalWithStatusOne)
{
    TempDir dir;
    std::string config = dir.Write("v.cfg", "");
    ProgramOutput r =
        RunOmbrixCapturing("--frames 5 -fasttape --config " + config, "SDL_VIDEODRIVER=nosuch SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_EQ(r.text.rfind("Ombrix: Fatal Error\n"), r.text.find("Ombrix: Fatal Error\n")) << r.text;
    EXPECT_NE(r.text.find("Ombrix: Fatal Error\nUnable to create display\n"), std::string::npos) << r.text;
    // Shutdown still ran in order: the setting the run changed was saved.
    EXPECT_EQ(TempDir::Read(config), "FastTape = true\n");
}

// Each user event does its part and leaves the run loop running; the
// machine's own settings change with EVENT_RECONFIGURE, the saved ones do not.
TEST(Application, UserEventsActOnTheMachineAndKeepItRunning)
{
    TempDir dir;
    std::string config = dir.Write("act.cfg", "");
    ActingHost host;
    Application app(host);
    EXPECT_EQ(RunInProcess(app, "20", config), 0);
    using Seen = ActingHost::Seen;
    EXPECT_EQ(host.seen, (std::vector<Seen>{{EVENT_RESTART, true, 4, 128},
                                            {EVENT_RECONFIGURE, true, 5, 7},
                                            {EVENT_TOGGLE_FULL_SCREEN, true, 5, 7},
                                            {EVENT_TOGGLE_FULL_SCREEN, true, 5, 7},
                                            {EVENT_OPEN, true, 5, 7},
                                            {EVENT_COPY_SCREEN, true, 5, 7},
                                            {EVENT_START, true, 5, 7}}));
    EXPECT_EQ(TempDir::Read(config), "");
}

// The display's diagnostic lines (with a heap address in them) are for
// --verbose only, and then go to standard error.
// --verbose=LIST shows only its categories' lines: the tape's are not the
// display's.
TEST(Application, DisplayDiagnosticsOnlyWithVerboseOnStandardError)
{
    TempDir dir;
    dir.Write("ombrix.cfg", "");
    const struct {
        const char* option;
        bool shown;
    } cases[] = {{"", false}, {" --verbose", true}, {" --verbose=tape", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::string command = std::string("timeout 60 ") + OMBRIX_BINARY + c.option +
                              " --headless --frames 3 --config " + (dir / "ombrix.cfg") + " >" + (dir / "out") +
                              " 2>" + (dir / "err");
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string out = TempDir::Read(dir / "out"), err = TempDir::Read(dir / "err");
        EXPECT_EQ(out, "");
        for (const char* line : {"Gathersource: ", "Gathertarget: ", "Try for Mode 640 512 ", "flags: "})
            EXPECT_EQ(err.find(line) != std::string::npos, c.shown) << line << "\n" << err;
    }
}

// --type waits for the operating system: one that never reads the keyboard
// gets the text neither at once nor for ever. The start-up wait goes on at
// its bound and the first key nobody reads gives the text up, each saying
// so under --verbose only.
TEST(Application, TypedTextNobodyReadsIsGivenUpWithADiagnosticUnderVerbose)
{
    RomFolder roms;
    roms.AddFixture("os.rom", "screen_loop");  // never reads the keyboard
    roms.Add("basic.rom", RomFolder::Image(""));
    TempDir dir;
    dir.Write("ombrix.cfg", "");
    // 10 s for the start-up, 20 s for the first key: 1500 frames; a few more.
    for (bool verbose : {false, true}) {
        ProgramOutput r = RunOmbrixCapturing(std::string(verbose ? "--verbose " : "") +
                                             "--headless --frames 1560 --type HELLO --rom-path " +
                                             ShellQuote(roms.path) + " --config " + ShellQuote(dir / "ombrix.cfg"));
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(r.text.find("start-up did not end") != std::string::npos, verbose) << r.text;
        EXPECT_EQ(r.text.find("typed steps given up") != std::string::npos, verbose) << r.text;
    }
}

// What the disc drive has to tell the user (here: its image is in use by
// another program) reaches the screen through the main loop.
TEST(Application, TheDiscDrivesMessagesAreShownOnScreen)
{
    TempDir dir;
    std::string disc = dir.Write("busy.ssd", std::string(204800, '\0'));
    std::string config = dir.Write("app.cfg", "Plus3 = true\nAutoload = false\nDrive1WriteProtect = false\n");
    int holder = ::open(disc.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left over
    LinuxHost host;
    Application app(host);
    std::vector<std::string> args = {"ombrix", "--headless", "--frames", "5", "--config", config,
                                     "--rom-path", OMBRIX_ROM_DIR, disc};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.Run(static_cast<int>(argv.size()), argv.data()), 0);
    ::testing::internal::GetCapturedStderr();
    ::close(holder);
    std::vector<std::string> shown = OnScreenMessages(SDL_GetTicks());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "busy.ssd is in use by another program: inserted write-protected"),
              shown.end())
        << ::testing::PrintToString(shown);
}

TEST(Application, CopyFullScreenAndResetSayWhatTheyDid)
{
    TempDir dir;
    std::string config = dir.Write("messages.cfg", "");
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left over
    MessageHost host;
    Application app(host);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunInProcess(app, "40", config), 0);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The dummy video driver has no X11 display to own a clipboard: said on
    // screen, and on standard error as a warning.
    EXPECT_EQ(host.newest, (std::vector<std::string>{"Picture not copied: the clipboard needs an X11 display",
                                                     "Full screen (Alt+Return: back to the window)", "Window",
                                                     "Machine reset", "Machine reset"}));
    EXPECT_NE(errors.find("ombrix: picture not copied: the clipboard needs an X11 display"), std::string::npos)
        << errors;
}
