#include "app/Application.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/DesktopControls.h"
#include "app/debug/DebugSession.h"
#include "debug/Debugger.h"
#include "app/Keymap.h"
#include "config/ConfigFile.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "host/AudioOutput.h"
#include "host/EventQueue.h"
#include "host/Host.h"
#include "host/MediaFiles.h"
#include "host/RegularFile.h"
#include "host/SnapshotFiles.h"
#include "host/VideoOutput.h"
#include "host/WavRecorder.h"
#include "host/ZipFiles.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Media.h"
#include "machine/Messages.h"
#include "machine/Rewinder.h"
#include "host/SnapshotFiles.h"
#include "machine/Settings.h"
#include "ui/Interface.h"
#include "ui/OnScreenMessage.h"
#include "ula/Ula.h"

namespace {

// The window's size, kept in the configuration file.
constexpr const char* WINDOW_WIDTH_KEY = "WindowWidth";
constexpr const char* WINDOW_HEIGHT_KEY = "WindowHeight";
constexpr int MAX_WINDOW_SIZE = 16384;

// The most the clipboard gives a paste: far more than a BASIC program that
// fits in the Electron's 32 KB.
constexpr size_t PASTE_LIMIT_BYTES = 64 * 1024;

// KeyboardMode = symbolic | positional; symbolic when missing, and (with a
// warning) when it is neither.
Keymap::Mode KeyboardModeOf(ConfigFile& config)
{
    OwnedString value(config.GetString("KeyboardMode", nullptr));
    if (!value || std::strcmp(value.get(), "symbolic") == 0)
        return Keymap::Mode::Symbolic;
    if (std::strcmp(value.get(), "positional") == 0)
        return Keymap::Mode::Positional;
    logging::Write(logging::Category::Keyboard, logging::Level::Warning,
                   "ombrix: KeyboardMode is %s; symbolic or positional expected: typing by symbol",
                   diagnostics::Shown(value.get()).c_str());
    return Keymap::Mode::Symbolic;
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Application::Application(Host& h) : host(h) {}

Application::~Application()
{
    logging::SetSink(nullptr);
}

void Application::StandardErrorLog::Write(logging::Category, logging::Level, std::string_view line)
{
    // One call per line: lines from the run loop and the main thread never mix.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    std::fflush(stderr);
}

// --verbose turns every category's details on, --verbose=tape,disc those
// named; warnings are always shown.
void Application::SetUpLog()
{
    logging::SetSink(&log);
    logging::EnableAll(options.verbose && options.verboseCategories.empty());
    for (logging::Category category : options.verboseCategories)
        logging::Enable(category, true);
}

int Application::Run(int argc, char** argv)
{
    std::string message;
    switch (ParseCommandLine(argc, argv, options, message)) {
    case ParseResult::Error:
        std::fprintf(stderr, "ombrix: %s\nTry 'ombrix --help'.\n", message.c_str());
        return 2;
    case ParseResult::Exit:
        if (options.help)
            std::fputs(CommandLineUsage(), stdout);
        else
            std::printf("Ombrix %s\n", OMBRIX_VERSION);
        return 0;
    case ParseResult::Run:
        break;
    }
    if (options.headless) {
        // SDL reads its drivers from the environment when it starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    StartUp(argc, argv);
    EventLoop();
    ShutDown();
    return exitStatus;
}

void Application::StartUp(int argc, char** argv)
{
    SetUpLog();
    StartSdl();  // a failure shows up as an event-queue failure below

    config.reset(host.OpenConfig(options.configPath ? options.configPath->c_str() : Host::CONFIG_PATH));
    host.ReadPathSettings(*config);
    if (options.romPath)
        host.SetPathVariable("%ROMPATH%", options.romPath->c_str());
    host.TakeCommandLine(argc, argv);

    settings = std::make_unique<Settings>();
    settings->Read(*config);
    readSettings = *settings;
    if (options.fastTape)
        settings->SetTapeSpeed(*options.fastTape ? Settings::TapeSpeed::Instant : Settings::TapeSpeed::Accelerated);
    Settings::TapeSpeed speed;
    if (options.tapeSpeed && Settings::ParseTapeSpeed(*options.tapeSpeed, speed))
        settings->SetTapeSpeed(speed);

    machine = std::make_unique<Machine>(*settings);
    if (options.headless && !options.realtime)
        machine->SetClock(&unpacedClock);
    if (options.frames)
        machine->SetFrameLimit(options.frames);
    machine->SetObserver(&observer);
    machine->Reset();
    display = &machine->GetDisplay();
    video = std::make_unique<VideoOutput>(*machine, *settings);
    controls = std::make_unique<DesktopControls>(host, *machine, *video, *settings);
    keymap = std::make_unique<Keymap>(machine->GetUla().Keys(), KeyboardModeOf(*config));
    // Typing by symbol needs the character each key press makes.
    if (keymap->GetMode() == Keymap::Mode::Symbolic)
        SDL_EnableUNICODE(1);
    // Rewinding is for a user at the keys: headless runs record nothing.
    if (settings->Rewind && !options.headless) {
        rewindMedia = std::make_unique<FileSnapshotMedia>();
        rewinder = std::make_unique<Rewinder>(*machine, *rewindMedia, settings->RewindSeconds);
        controls->SetRewinder(rewinder.get());
    }
    // The window's size as the user left it.
    int width = config->GetInt(WINDOW_WIDTH_KEY, video->BaseWindowWidth());
    int height = config->GetInt(WINDOW_HEIGHT_KEY, video->BaseWindowHeight());
    readWidth = width;
    readHeight = height;
    if (width >= VideoOutput::MIN_WINDOW_WIDTH && width <= MAX_WINDOW_SIZE &&
        height >= VideoOutput::MIN_WINDOW_HEIGHT && height <= MAX_WINDOW_SIZE)
        ResizeWindow(*machine, *video, width, height);
    // A screenshot is taken of the last frame. Headless with a frame limit,
    // that frame is known and the only one drawn (nobody looks at the
    // others); otherwise no frame may go undrawn.
    if (options.headless && (options.frames || !options.screenshot))
        machine->DrawOnlyLastFrame(true);
    else if (options.screenshot)
        display->SetDrawEveryFrame(true);

    // Sound first: a snapshot opened below queues sound events, which an
    // audio device still open would take in at its own pace, so that a
    // headless run would no longer be the same every time.
    if (!StartSound())
        PostUserEvent(EVENT_QUIT);
    for (const std::string& file : options.files)
        OpenMedia(file.c_str());
    OwnedString load(config->GetString("Load", nullptr));
    if (load)
        OpenMedia(load.get());

    if (options.typeText)
        TypeOnStart(options.typeText->c_str());

    ui = std::make_unique<Interface>(*machine, *video, host, *config, *settings);
    for (const std::string& note : machine->SlotNotes())  // already said on standard error
        ShowOnScreenMessage(note);
    // Until the user has found the menu once; never headless, whose
    // pictures are the same every time.
    if (!options.headless && !config->GetBool(Interface::MENU_OPENED_KEY, false))
        ShowOnScreenMessage("F1 or right-click: menu");
    ui->SetControls(controls.get());
    host.MachineReady(machine.get(), config.get());
    StartDebugger();
    machine->Start();
}

void Application::StartDebugger()
{
    if (!options.debug && !options.debugPort)
        return;
    debugSession = std::make_unique<DebugSession>(*machine);
    if (options.debugPort) {
        std::string error;
        if (debugSession->StartRemote(options.debugPort, error)) {
            logging::Write(logging::Category::Machine, logging::Level::Warning,
                           "ombrix: the debugger's monitor listens on 127.0.0.1:%d", debugSession->RemotePort());
        } else {
            logging::Write(logging::Category::Machine, logging::Level::Warning, "ombrix: no debugger monitor: %s",
                           error.c_str());
            exitStatus = 1;
            machine->RequestQuit();
        }
    }
    if (options.debug)
        debugSession->StartTerminal();
    if (ui)
        ui->SetDebugger(&debugSession->GetDebugger());
}

void Application::OpenDebugger()
{
    // A terminal the user can type into: standard input and output both,
    // with the program in its foreground (reading it from the background
    // would stop the whole program).
    const bool tty = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    const bool terminal = tty && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    const bool remote = debugSession && debugSession->RemotePort() > 0;
    if (tty && !terminal && !remote) {
        ui->ShowNotice("Debugger", {"Ombrix runs in the background of its terminal, where its monitor",
                                    "cannot read. Bring it to the foreground (fg) and choose Debugger",
                                    "again."});
        return;
    }
    if (!terminal && !remote) {
        ui->ShowNotice("Debugger",
                       {"The debugger's monitor needs a terminal: Ombrix has none.",
                        "Start Ombrix from a terminal and choose Debugger again,",
                        "or start it with --debug (the same monitor at once),",
                        "or with --debug-port N for a monitor on 127.0.0.1:N", "(for example: nc 127.0.0.1 N)."});
        return;
    }
    if (!debugSession) {
        debugSession = std::make_unique<DebugSession>(*machine);
        ui->SetDebugger(&debugSession->GetDebugger());
    }
    if (terminal)
        debugSession->StartTerminal();
    {
        auto lock = machine->Exclusive();
        debugSession->GetDebugger().Stop();
    }
    if (terminal)
        ShowOnScreenMessage("Debugger: its monitor is on the terminal (c continues)");
    else
        ShowOnScreenMessage("Debugger: its monitor is on 127.0.0.1:" + std::to_string(debugSession->RemotePort()));
}

void Application::StartSdl()
{
    // An X server now and then refuses SDL's connection (SDL opens one,
    // closes it and opens the next at once). SDL then falls back on any
    // other video driver it has, down to ones that draw text on the
    // terminal, and the window never appears. So when X is there and no
    // driver was chosen, the X driver gets a few tries of its own first.
    const char* display = std::getenv("DISPLAY");
    if (!std::getenv("SDL_VIDEODRIVER") && display && *display) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        for (int attempt = 0; attempt < 10 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt)
            SDL_Delay(10);
        unsetenv("SDL_VIDEODRIVER");
    }
    // Video and sound only (SDL_Init leaves what is running as it is). SDL's
    // timer subsystem would start a thread that wakes every millisecond for
    // timers the program never sets (SDL_GetTicks and SDL_Delay work
    // without it); joysticks and CD drives are not used.
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO);

    // SDL turns SIGTERM (and SIGINT) into its quit event, a clean shutdown
    // that saves what it should. A closed terminal's SIGHUP gets the same,
    // unless it was ignored on purpose (nohup).
    struct sigaction term {}, hangup {};
    if (sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler != SIG_DFL && term.sa_handler != SIG_IGN &&
        sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &term, nullptr);
    // Files written in place (a pipe, a FIFO) report a reader gone as a write
    // error instead of ending the program unsaved.
    signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails (and a disc is kept unsaved, said)
    // instead of the signal ending the program.
    signal(SIGXFSZ, SIG_IGN);
}

bool Application::StartSound()
{
    // Headless runs render the sound in step with emulated time (so that a
    // recording is the same on every run), and so does a recording without
    // an audio device.
    SoundGenerator& sound = machine->GetUla().Sound();
    audio = std::make_unique<AudioOutput>(sound);
    const bool device = !options.headless && audio->Open();
    if (!options.headless && !device) {
        // Once, at start-up: without it an absent device is just silence.
        logging::Write(logging::Category::Sound, logging::Level::Warning, "ombrix: Sound is off: no audio device");
        ShowOnScreenMessage("Sound is off: no audio device");
    }
    if (options.headless || (options.recordAudio && !device))
        sound.RenderFromEmulation();
    if (options.recordAudio) {
        recording = std::make_unique<WavRecorder>();
        if (!recording->Open(options.recordAudio->c_str(), sound.Rate())) {
            logging::Write(logging::Category::Sound, logging::Level::Warning, "ombrix: unable to record audio: %s",
                           recording->Error().c_str());
            recording.reset();
            exitStatus = 1;
            return false;
        }
        sound.SetSampleSink(recording.get());
    }
    return true;
}

void Application::TypeOnStart(const char* text)
{
    // The first key goes down once the operating system's start-up has
    // ended, when it is ready for keys; each then waits for it to be read.
    Ula& ula = machine->GetUla();
    ula.BeginKeySequence();
    ula.WaitForStartUp();
    ula.TypeText(text);
}

void Application::Paste()
{
    std::string text, error;
    bool cut = false;
    if (host.ReadClipboardText(text, cut, error, PASTE_LIMIT_BYTES) && text.empty())
        error = "the clipboard's text is empty";
    if (!error.empty()) {
        logging::Write(logging::Category::Keyboard, logging::Level::Warning, "ombrix: nothing pasted: %s",
                       error.c_str());
        ShowOnScreenMessage("Nothing pasted: " + error);
        return;
    }
    size_t skipped;
    {
        auto lock = machine->Exclusive();
        Ula& ula = machine->GetUla();
        // After what is still being typed, or with every key up.
        if (ula.Keys().PendingSteps() == 0)
            ula.BeginKeySequence();
        skipped = ula.TypeText(text.c_str());
    }
    std::string message = "Pasting " + std::to_string(text.size()) + (text.size() == 1 ? " byte" : " bytes");
    if (cut)
        message += " (the clipboard's first " + std::to_string(PASTE_LIMIT_BYTES / 1024) + " KB)";
    if (skipped)
        message += "; skipped " + std::to_string(skipped) +
                   (skipped == 1 ? " character" : " characters") + " the Electron cannot type";
    logging::Write(logging::Category::Keyboard, cut || skipped ? logging::Level::Warning : logging::Level::Detail,
                   "ombrix: %s", message.c_str());
    ShowOnScreenMessage(message);
}

void Application::EventLoop()
{
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        // Dropped files open one at a time while no event waits, so that the
        // window and its keys answer throughout a drop of thousands.
        if (!droppedFiles.empty() && !PollEvent(&event)) {
            OpenNextDropped();
            continue;
        }
        // While rewinding the loop polls, stepping back once a frame's time.
        if (controls->Rewinding() && !PollEvent(&event)) {
            controls->RewindTick(SDL_GetTicks());
            SDL_Delay(2);
            continue;
        }
        if (droppedFiles.empty() && !controls->Rewinding() && !WaitEvent(&event)) {
            // Without an event queue nothing can ever end the loop. SDL's
            // queue needs the video subsystem: without it there is no
            // display either, which is what the user needs to hear.
            if (!SDL_WasInit(SDL_INIT_VIDEO))
                Fatal("Unable to create display\n");
            else
                host.FatalMessage("Unable to wait for events: %s\n", SDL_GetError());
            exitStatus = 1;
            break;
        }
        // Whatever the event carries is freed once every handler below has seen it.
        const std::unique_ptr<EventPayload> payload = TakePayload(event);
        if (event.type == SDL_QUIT)
            quit = true;
        else if (event.type == SDL_VIDEORESIZE)
            ResizeFromEvent(event.resize);
        else if (ui->HandleEvent(event))
            ;  // keys and clicks for the menu and dialogs, and its own redraws
        else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            quit = HandleKey(event.key) || quit;
        else if (event.type == SDL_USEREVENT)
            quit = HandleUserEvent(event.user) || quit;
        host.HandleEvent(event, machine.get());
        // Once every event so far is handled, SDL's key state says what the
        // events may have missed (a key held when the window got the focus).
        // Not while paused: keys then belong to the menu and its boxes.
        SDL_Event waiting;
        if (!machine->Paused() && SDL_PeepEvents(&waiting, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0) {
            int count = 0;
            const Uint8* state = SDL_GetKeyState(&count);
            keymap->Mend(state, count);
        }
        Host::Drop drop = host.TakeDroppedFiles();
        for (std::string& path : drop.files) {
            droppedFiles.push_back(std::move(path));
            ++dropTotal;
        }
        if (!drop.skipped.empty()) {
            for (const std::string& item : drop.skipped)
                logging::Write(logging::Category::Media, logging::Level::Warning,
                               "ombrix: dropped, but not a file on this machine: %s", diagnostics::Shown(item).c_str());
            ShowOnScreenMessage(drop.skipped.size() == 1 ? std::string("Skipped a drop that is not a local file")
                                                         : "Skipped " + std::to_string(drop.skipped.size()) +
                                                               " dropped items that are not local files");
        }
    }
}

void Application::OpenNextDropped()
{
    const std::string path = std::move(droppedFiles.front());
    droppedFiles.pop_front();
    if (ui && media::NameExtension(path.c_str()) == "rom") {
        ui->OfferRomImage(path);
        if (droppedFiles.empty())
            dropOpened = dropTotal = 0;
        return;
    }
    bool opened;
    {
        auto lock = machine->Exclusive();
        opened = OpenMedia(path.c_str());
    }
    dropOpened += opened ? 1 : 0;
    if (ui)
        ui->NoteOpened(path.c_str(), opened);
    if (droppedFiles.empty()) {
        if (dropTotal > 1 && ui)
            ShowOnScreenMessage("Opened " + std::to_string(dropOpened) + " of " + std::to_string(dropTotal) +
                                " dropped files");
        dropOpened = dropTotal = 0;
    }
}

void Application::ResizeFromEvent(const SDL_ResizeEvent& first)
{
    // A drag of the window's edge sends a stream of sizes: only the last counts.
    SDL_ResizeEvent last = first;
    SDL_Event next;
    while (SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_VIDEORESIZEMASK) == 1)
        last = next.resize;
    if (!video->FullScreen())
        ResizeWindow(*machine, *video, last.w, last.h);
}

bool Application::HandleUserEvent(const SDL_UserEvent& event)
{
    switch (event.code) {
    case EVENT_QUIT:
        return true;
    case EVENT_TOGGLE_FULL_SCREEN:
        ToggleFullScreen();
        return false;
    case EVENT_OPEN: {
        const auto* path = PayloadOf<TextPayload>(event);
        if (path && ui && media::NameExtension(path->text.c_str()) == "rom") {
            ui->OfferRomImage(path->text);
        } else if (path) {
            bool opened;
            {
                auto lock = machine->Exclusive();
                opened = OpenMedia(path->text.c_str());
            }
            if (ui)
                ui->NoteOpened(path->text.c_str(), opened);
        }
        return false;
    }
    case EVENT_RESTART:
        machine->Stop();
        machine->Start();
        return false;
    case EVENT_START:
        machine->Start();  // does nothing while a loop runs
        return false;
    case EVENT_RESET:
        ResetMachine();
        return false;
    case EVENT_RECONFIGURE: {
        if (const auto* next = PayloadOf<SettingsPayload>(event)) {
            machine->Stop();
            machine->Reconfigure(next->settings);  // resets only for new hardware
            for (const std::string& note : machine->SlotNotes())
                ShowOnScreenMessage(note);
            // The setting allows the multiplexed display a medium asks for.
            display->SetMultiplexAllowed(next->settings.DisplayMultiplexed);
            video->SetPictureShape(next->settings.Aspect, next->settings.Scaling);
            machine->Start();
        }
        return false;
    }
    case EVENT_MESSAGE:
        if (const auto* message = PayloadOf<TextPayload>(event))
            ShowOnScreenMessage(message->text);
        return false;
    case EVENT_PASTE:
        Paste();
        return false;
    case EVENT_DEBUGGER:
        if (ui)
            OpenDebugger();
        return false;
    case EVENT_COPY_SCREEN:
        CopyPicture();
        return false;
    case EVENT_DISPLAY_FAILED: {
        const auto* why = PayloadOf<TextPayload>(event);
        std::string text = "Unable to create display\n";
        if (why && !why->text.empty())
            text += diagnostics::Shown(why->text) + "\n";
        return Fatal(text.c_str());
    }
    case EVENT_OS_ROM_FAILED:
    case EVENT_BASIC_ROM_FAILED: {
        const auto* why = PayloadOf<TextPayload>(event);
        return Fatal(RomFailureMessage(event.code, why ? why->text : std::string()).c_str());
    }
    default:
        return false;
    }
}

void Application::ResetMachine()
{
    {
        auto lock = machine->Exclusive();
        machine->Reset();
    }
    if (ui)
        ShowOnScreenMessage("Machine reset");
}

void Application::CopyPicture()
{
    std::string why;
    const bool copied = host.CopyImageToClipboard(video->CopyScreen(), why);
    if (copied)
        logging::Write(logging::Category::Video, logging::Level::Detail, "clipboard: the picture, as PNG and BMP");
    else
        logging::Write(logging::Category::Video, logging::Level::Warning, "ombrix: picture not copied: %s",
                       why.c_str());
    if (ui)
        ShowOnScreenMessage(copied ? "Picture copied" : "Picture not copied: " + why);
}

void Application::ToggleFullScreen()
{
    machine->Stop();
    video->ToggleFullScreen();
    machine->Start();
    if (ui)
        ShowOnScreenMessage(video->FullScreen() ? "Full screen (Alt+Return: back to the window)" : "Window");
}

bool Application::HandleKey(const SDL_KeyboardEvent& key)
{
    const Keymap::Outcome outcome = keymap->Key(key);
    if (outcome.command == Keymap::Command::None)
        return false;
    if (controls->Run(outcome.command, outcome.down, SDL_GetTicks()))
        return false;
    switch (outcome.command) {
    case Keymap::Command::Quit:
        return outcome.down;
    case Keymap::Command::FullScreen:
        if (outcome.down)
            ToggleFullScreen();
        return false;
    case Keymap::Command::Paste:
        if (outcome.down)
            Paste();
        return false;
    case Keymap::Command::Reset:
        if (!outcome.down)  // on the release
            ResetMachine();
        return false;
    default:
        return false;  // the menu and the pause are the interface's (Interface::HandleEvent)
    }
}

// "Unable to load OS ROM" (or BASIC, or both), why, the folder that was
// searched and how to name another.
std::string Application::RomFailureMessage(int code, const std::string& why) const
{
    // One message covers both images: the other one's reason is the Ula's.
    std::string os = code == EVENT_OS_ROM_FAILED ? why : machine ? machine->GetUla().OsRomError() : "";
    std::string basic = code == EVENT_BASIC_ROM_FAILED ? why : machine ? machine->GetUla().BasicRomError() : "";
    std::string text;
    if (!os.empty() && !basic.empty())
        text = "Unable to load OS ROM and BASIC ROM\n";
    else
        text = code == EVENT_OS_ROM_FAILED ? "Unable to load OS ROM\n" : "Unable to load BASIC ROM\n";
    for (const std::string& why : {os, basic})
        if (!why.empty())
            text += diagnostics::Shown(why) + "\n";
    if (os.empty() && basic.empty())
        return text;
    OwnedString folder(host.ExpandPath("%ROMPATH%"));
    if (folder)
        text += "ROM folder searched: " + diagnostics::Shown(folder.get()) + "\n";
    text += "Give another with --rom-path DIR or the ROMPath key of the configuration file.\n";
    return text;
}

// Machine::OpenMedia, and one line on standard error when nothing took the
// file, saying why.
bool Application::OpenZipMedium(const std::string& path)
{
    // The zip's first medium, or the member the path names ("a.zip!b.uef").
    std::string zip = path, member, error;
    if (!zipfiles::SplitMemberPath(path, zip, member)) {
        std::vector<std::string> names;
        if (zipfiles::List(zip, names, error)) {
            const std::vector<std::string> media = zipfiles::MediaNames(names);
            if (media.empty())
                error = "holds no tape, disc or snapshot";
            else
                member = media.front();
            if (media.size() > 1 && ui)
                ShowOnScreenMessage("Opening " + diagnostics::Shown(member) + ", the first of " +
                                    std::to_string(media.size()) + " in the zip");
        }
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!member.empty() && zipfiles::ReadMember(zip, member, zipfiles::MEDIUM_LIMIT, *bytes, error)) {
        SayOpening(path.c_str());
        const bool plus3 = machine->CurrentSettings().Plus3;
        const bool opened = machine->OpenMedia(bytes, zip + zipfiles::MEMBER_SEPARATOR + member);
        AfterOpening(plus3);
        if (opened)
            return true;
        error = machine->MediaError();
        if (error.empty())
            error = "not a tape, disc or snapshot";
    }
    const std::string what = member.empty() ? zip : zip + zipfiles::MEMBER_SEPARATOR + member;
    logging::Write(logging::Category::Media, logging::Level::Warning, "ombrix: %s: %s",
                   diagnostics::Shown(what).c_str(), diagnostics::Shown(error).c_str());
    if (ui)
        ShowOnScreenMessage(diagnostics::Shown(BaseNameOf(what)) + ": " + error);
    return false;
}

// Auto-configuration may have turned the Plus 3 on or off for the medium:
// that choice is the user's setting from now on, and is saved. The media
// notes (already said on standard error) go on screen.
void Application::AfterOpening(bool plus3Before)
{
    if (machine->CurrentSettings().Plus3 != plus3Before)
        settings->Plus3 = !plus3Before;
    for (std::string note : machine->MediaNotes()) {
        note[0] = char(std::toupper(static_cast<unsigned char>(note[0])));
        ShowOnScreenMessage(note);
    }
}

bool Application::OpenMedia(const char* path)
{
    std::string zip, member;
    if (zipfiles::IsZipName(path) || zipfiles::SplitMemberPath(path, zip, member))
        return OpenZipMedium(path);
    const bool plus3 = machine->CurrentSettings().Plus3;
    SayOpening(path);
    bool opened = machine->OpenMedia(path);
    AfterOpening(plus3);
    if (opened)
        return true;
    if (!machine->MediaNotes().empty())
        return false;  // they said why (a damaged snapshot)
    // The reason of the part that refused it, or else whether it could be
    // read at all.
    std::string why = machine->MediaError();
    if (why.empty()) {
        int fd = OpenRegularFile(path, &why);
        if (fd >= 0) {
            ::close(fd);
            why = std::string(path) + (media::NameExtension(path) == "rom"
                                           ? ": a ROM image: fit it with a ROM0-ROM15 setting, or open it from the menu"
                                           : ": not a tape, disc or snapshot");
        }
    }
    logging::Write(logging::Category::Media, logging::Level::Warning, "ombrix: %s", diagnostics::Shown(why).c_str());
    return false;
}

bool Application::Fatal(const char* message)
{
    host.FatalMessage("%s", message);
    exitStatus = 1;
    // Once a real window is up the message shows there too, until the user
    // closes it (the dummy driver has nobody to close it).
    char driver[32] = "";
    if (!ui || options.headless || !SDL_VideoDriverName(driver, sizeof driver) || std::strcmp(driver, "dummy") == 0)
        return true;
    machine->Stop();  // no frame is presented over the box
    if (video && video->Screen())
        ui->ShowFatal(message);
    return true;
}

void Application::ShutDown()
{
    machine->Stop();
    if (ui)
        ui->SetDebugger(nullptr);
    debugSession.reset();  // its step leaves the processor before anything runs the machine again
    std::string error;
    if (recording) {
        machine->GetUla().Sound().SetSampleSink(nullptr);
        if (!recording->Close()) {
            logging::Write(logging::Category::Sound, logging::Level::Warning, "ombrix: unable to record audio: %s",
                           recording->Error().c_str());
            exitStatus = 1;
        }
        recording.reset();
    }
    // The picture first: saving the state may run the machine on a little
    // (to the end of the frame).
    if (options.screenshot && !video->SaveScreenshot(options.screenshot->c_str(), &error)) {
        logging::Write(logging::Category::Video, logging::Level::Warning, "ombrix: cannot write the screenshot: %s",
                       diagnostics::Shown(error).c_str());
        exitStatus = 1;
    }
    if (options.saveState && !SaveSnapshot(*machine, options.saveState->c_str(), &error)) {
        logging::Write(logging::Category::Snapshot, logging::Level::Warning,
                       "ombrix: unable to save the machine state: %s", diagnostics::Shown(error).c_str());
        exitStatus = 1;
    }
    // The disc's last write-back: a disc left unsaved fails the run.
    if (!machine->GetPlus3().EjectDisc())
        exitStatus = 1;
    // Only what this run changed goes back, onto the file as it is now.
    settings->WriteChanged(*config, readSettings);
    if (video->WindowWidth() != readWidth || video->WindowHeight() != readHeight) {
        config->SetInt(WINDOW_WIDTH_KEY, video->WindowWidth());
        config->SetInt(WINDOW_HEIGHT_KEY, video->WindowHeight());
    }
    controls.reset();
    rewinder.reset();
    keymap.reset();
    ui.reset();
    audio.reset();  // the device stops pulling before the sound generator goes
    video.reset();
    machine.reset();
    config.reset();  // writes the file back
    DiscardUserEvents();
    SDL_Quit();
    settings.reset();
}
