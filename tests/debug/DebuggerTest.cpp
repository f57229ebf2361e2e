// The debugger's commands, driven through the remote monitor as a script
// would drive it, on a program of our own (tests/debug/debug_program.s) with
// the label file the linker wrote for it; and the proof that stopping and
// continuing changes nothing the machine does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/debug/Monitor.h"
#include "app/debug/MonitorServer.h"
#include "debug/Debugger.h"
#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "host/VideoOutput.h"
#include "host/WavRecorder.h"
#include "machine/Snapshot.h"
#include "ula/SoundGenerator.h"

namespace {

const std::string LABELS = OMBRIX_FIXTURE_DIR "/debug_program.lbl";

// The fixture program's machine, running on its own thread, with the
// remote monitor on a free port and a client connected to it.
class RemoteMonitor {
public:
    // With `frames`, the run loop quits after that many frames, drawing each
    // and recording its sound to `wav`.
    explicit RemoteMonitor(uint64_t frames = 0, const std::string& wav = "")
    {
        roms.AddStartUpRoms("debug_program");
        harness = std::make_unique<MachineHarness>(Settings{}, roms.path);
        if (frames) {
            harness->GetMachine().SetFrameLimit(frames);
            harness->GetMachine().GetDisplay().SetDrawEveryFrame(true);
            SoundGenerator& sound = harness->GetUla().Sound();
            sound.RenderFromEmulation();
            recording = recorder.Open(wav.c_str(), sound.Rate());
            sound.SetSampleSink(&recorder);
        }
        debugger = std::make_unique<Debugger>(harness->GetMachine());
        monitor = std::make_unique<Monitor>(harness->GetMachine(), *debugger);
        std::string error;
        started = server.Start(0, [this](const std::string& line) { return monitor->Execute(line); }, error);
        harness->Reset();
        harness->GetMachine().Start();
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        greeting = Read();
    }
    ~RemoteMonitor()
    {
        ::close(client);
        server.Stop();
        harness->GetMachine().Stop();
        harness->GetUla().Sound().SetSampleSink(nullptr);
    }

    // Waits (20 s at most) for the run loop's frame limit; true when reached.
    bool WaitForTheEnd()
    {
        Machine& machine = harness->GetMachine();
        for (int n = 0; n < 2000 && !machine.stopFlag; ++n)
            usleep(10000);
        machine.Stop();
        harness->GetUla().Sound().SetSampleSink(nullptr);
        return machine.stopFlag && recording && recorder.Close();
    }

    // The reply to a command, without its prompt line.
    std::string Ask(const std::string& command)
    {
        const std::string line = command + "\n";
        if (::send(client, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return "<not sent>";
        std::string reply = Read();
        const size_t prompt = std::strlen(MonitorServer::PROMPT);
        if (reply.size() >= prompt && reply.compare(reply.size() - prompt, prompt, MonitorServer::PROMPT) == 0)
            reply.resize(reply.size() - prompt);
        return reply;
    }

    bool Ready() const { return started && connected && greeting == MonitorServer::PROMPT; }
    Machine& GetMachine() { return harness->GetMachine(); }
    VideoOutput& Video() { return harness->Video(); }
    TempDir dir;

private:
    std::string Read()
    {
        std::string got;
        char buffer[4096];
        const size_t prompt = std::strlen(MonitorServer::PROMPT);
        while (got.size() < prompt || got.compare(got.size() - prompt, prompt, MonitorServer::PROMPT) != 0) {
            pollfd wait = {client, POLLIN, 0};
            if (::poll(&wait, 1, 20000) <= 0)
                return got + "<timeout>";
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return got + "<closed>";
            got.append(buffer, size_t(n));
        }
        return got;
    }

    RomFolder roms;
    std::unique_ptr<MachineHarness> harness;
    WavRecorder recorder;
    bool recording = false;
    std::unique_ptr<Debugger> debugger;
    std::unique_ptr<Monitor> monitor;
    MonitorServer server;
    int client = -1;
    bool started = false, connected = false;
    std::string greeting;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(DebuggerMonitor, ExecutionBreakpointsStopAtTheirLabelAndContinueRunsToTheNextHit)
{
    RemoteMonitor m;
    ASSERT_TRUE(m.Ready());
    EXPECT_EQ(m.Ask("symbols " + LABELS), "6 labels\n");
    EXPECT_EQ(m.Ask("break add_one"), "breakpoint 1\n");
    std::string stop = m.Ask("wait");
    EXPECT_TRUE(Has(stop, "stopped: breakpoint 1\nPC=C029")) << stop;
    EXPECT_TRUE(Has(stop, "add_one:\nC029  E6 70     INC &70")) << stop;
    const std::string count = m.Ask("mem &70 1");
    EXPECT_EQ(m.Ask("continue"), "running\n");
    stop = m.Ask("wait");
    EXPECT_TRUE(Has(stop, "stopped: breakpoint 1\nPC=C029")) << stop;
    // One pass of the loop: the counter went up by one.
    const unsigned before = std::stoul(count.substr(6, 2), nullptr, 16);
    const std::string after = m.Ask("mem &70 1");
    EXPECT_EQ(std::stoul(after.substr(6, 2), nullptr, 16), (before + 1) & 0xFF) << count << after;
    EXPECT_TRUE(Has(m.Ask("breaks"), "1 exec on  &C029-&C029 hits 2/1")) << m.Ask("breaks");
    EXPECT_EQ(m.Ask("delete 1"), "");
    EXPECT_EQ(m.Ask("breaks"), "no breakpoints\n");
}

TEST(DebuggerMonitor, StepNextFinishAndUntilStopWhereTheProgramSays)
{
    RemoteMonitor m;
    ASSERT_TRUE(m.Ready());
    m.Ask("symbols " + LABELS);
    m.Ask("break add_one");
    ASSERT_TRUE(Has(m.Ask("wait"), "PC=C029"));
    m.Ask("delete all");
    const struct {
        const char* command;
        const char* pc;
    } steps[] = {
        {"step", "PC=C02B"},  // INC &70, to the JSR inner
        {"next", "PC=C02E"},  // the JSR run through to its return
        {"step", "PC=C019"},  // add_one's RTS, back in the main loop
        {"s 2", "PC=C01E"},   // LDA and STA
        {"until add_one", "PC=C029"},
        {"until delay", "PC=C031"},      // through the JSR inner and LDX
        {"finish", "PC=C02E"},           // out of inner, past its loop
        {"until main_loop", "PC=C016"},  // and on
    };
    for (const auto& s : steps) {
        const std::string reply = m.Ask(s.command);
        EXPECT_TRUE(Has(reply, s.pc)) << s.command << ": " << reply;
    }
    EXPECT_TRUE(Has(m.Ask("step"), "stopped: step\n"));
}

TEST(DebuggerMonitor, MemoryIoInterruptAndRomPageBreakpointsStopAfterTheirInstruction)
{
    const struct {
        const char* command;
        const char* reason;
        const char* state;  // in the reply to the wait
    } table[] = {
        {"break write &0400", "write &0400 =", "PC=C01E"},      // after STA RESULT
        {"break read &0070", "read &0070 gave", "PC=C01B"},     // after LDA COUNT
        {"break io &FE00", "read &FE00 gave", "PC=C021"},       // after LDY INT_STATUS
        {"break rom 10", "ROM page 10 selected", "PC=C026"},    // after STA ROM_PAGE
        {"break irq", "interrupt", "PC=C035"},                  // at the handler
        {"break access main_loop-&C017", "read &C016", "PC=C029"},
        {"break exec add_one if [&70] == 7", "breakpoint 2\n", "PC=C029"},  // 1 stood at &C019
        {"break inner hits 3", "breakpoint 2\n", "PC=C02F"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.command);
        RemoteMonitor m;
        ASSERT_TRUE(m.Ready());
        m.Ask("symbols " + LABELS);
        // Each watch is set while the machine stands at main_loop's LDA, its
        // start-up code behind it however fast the machine runs (the counter
        // is also read by INC in add_one, the start-up code writes &FE00, and
        // its CLI fetches main_loop's first byte).
        m.Ask("break exec &C019");
        ASSERT_TRUE(Has(m.Ask("wait"), "PC=C019"));
        m.Ask("delete all");
        EXPECT_EQ(m.Ask(t.command).rfind("breakpoint ", 0), 0u);
        m.Ask("continue");
        const std::string stop = m.Ask("wait");
        EXPECT_TRUE(Has(stop, t.reason)) << stop;
        EXPECT_TRUE(Has(stop, t.state)) << stop;
        if (Has(t.command, "[&70] == 7")) {
            EXPECT_TRUE(Has(m.Ask("mem &70 1"), "0070  07")) << m.Ask("mem &70 1");
        }
        if (Has(t.command, "hits 3")) {
            EXPECT_TRUE(Has(m.Ask("breaks"), "hits 3/3")) << m.Ask("breaks");
        }
    }
}

TEST(DebuggerMonitor, RegistersMemoryFilesAndTimeAreShownAndSet)
{
    RemoteMonitor m;
    ASSERT_TRUE(m.Ready());
    m.Ask("symbols " + LABELS);
    // Changes wait for a stop.
    EXPECT_EQ(m.Ask("set A 1"), "stop the machine first\n");
    EXPECT_TRUE(Has(m.Ask("stop"), "stopped: stopped\n"));
    // Past the start-up code, however fast the machine ran before the stop.
    m.Ask("until main_loop");
    m.Ask("until &C019");

    EXPECT_TRUE(Has(m.Ask("set A &5A"), "A=5A"));
    EXPECT_TRUE(Has(m.Ask("set C 1"), "C\n")) << m.Ask("regs");
    EXPECT_TRUE(Has(m.Ask("set Q 1"), "no register Q"));
    EXPECT_TRUE(Has(m.Ask("regs"), "A=5A"));
    EXPECT_EQ(m.Ask("eval A + 1"), "91 &5B\n");

    EXPECT_EQ(m.Ask("write &3000 &DE &AD &BE &EF"), "");
    EXPECT_EQ(m.Ask("mem &3000 4"), "3000  DE AD BE EF  ....\n");
    EXPECT_EQ(m.Ask("find &2000 &4000 &AD &BE"), "3001\n");
    EXPECT_EQ(m.Ask("find &2000 &4000 &AD &AD"), "not found\n");

    const std::string saved = m.dir / "range.bin";
    EXPECT_EQ(m.Ask("save " + saved + " &3000 &3003"), "4 bytes saved\n");
    EXPECT_EQ(TempDir::Read(saved), "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(m.Ask("load " + saved + " &3100"), "4 bytes loaded\n");
    EXPECT_EQ(m.Ask("mem &3100 4"), "3100  DE AD BE EF  ....\n");
    EXPECT_TRUE(Has(m.Ask("load " + (m.dir / "missing") + " &3100"), "missing"));

    EXPECT_TRUE(Has(m.Ask("dis main_loop 2"), "main_loop:\nC016  20 29 C0  JSR add_one\nC019  A5 70     LDA &70\n"))
        << m.Ask("dis main_loop 2");
    const std::string time = m.Ask("time");
    EXPECT_TRUE(Has(time, "cycle ") && Has(time, " frame ") && Has(time, " line ") && Has(time, " column "))
        << time;

    const std::string trace = m.dir / "trace.txt";
    m.Ask("set I 1");  // no interrupt in the traced instructions
    EXPECT_EQ(m.Ask("trace " + trace), "tracing to " + trace + "\n");
    m.Ask("until main_loop");
    m.Ask("step 3");
    EXPECT_EQ(m.Ask("trace off"), "trace written to " + trace + "\n");
    const std::string lines = TempDir::Read(trace);
    // Each instruction with its cycles (of the 2 MHz clock) and its accesses.
    EXPECT_TRUE(Has(lines, "C016  JSR add_one")) << lines;
    EXPECT_TRUE(Has(lines, "8 cycles rC016=20 rC017=29 w01FF=C0 w01FE=18 rC018=C0")) << lines;

    const std::string state = m.dir / "state.uef";
    EXPECT_TRUE(Has(m.Ask("state save " + state), "state saved\n"));
    const std::string at = m.Ask("regs");
    m.Ask("step 50");
    EXPECT_TRUE(Has(m.Ask("state load " + state), "state loaded\n"));
    EXPECT_EQ(m.Ask("regs"), at);
    EXPECT_TRUE(Has(m.Ask("state load " + (m.dir / "missing.uef")), "state load failed"));

    EXPECT_TRUE(Has(m.Ask("help"), "break [exec|read|write|access|io]"));
    EXPECT_EQ(m.Ask("nonsense"), "no such command: nonsense\n");
    EXPECT_TRUE(Has(m.Ask("break &10000"), "addresses are"));
    EXPECT_TRUE(Has(m.Ask("break io &0400"), "I/O registers"));
    EXPECT_TRUE(Has(m.Ask("break add_one if A =="), "condition"));
}

TEST(DebuggerMonitor, CompletesCommandsAndLabels)
{
    RomFolder roms;
    roms.AddStartUpRoms("debug_program");
    MachineHarness h(Settings{}, roms.path);
    Debugger debugger(h.GetMachine());
    Monitor monitor(h.GetMachine(), debugger);
    monitor.Execute("symbols " + LABELS);
    EXPECT_EQ(monitor.Complete("st", "st"), (std::vector<std::string>{"stop", "step", "state"}));
    EXPECT_EQ(monitor.Complete("break a", "a"), (std::vector<std::string>{"add_one"}));
}

namespace {

struct RunHashes {
    uint64_t frames = 0, sound = 0, state = 0;
    bool operator==(const RunHashes&) const = default;
};

uint64_t Fnv(const void* data, size_t bytes, uint64_t h = 0xCBF29CE484222325u)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < bytes; ++k)
        h = (h ^ p[k]) * 0x100000001B3u;
    return h;
}

// Frames, sound and saved state of 60 frames of the program, with the
// debugger's breakpoints (stops continued at once by the next pass) or without.
RunHashes RunProgram(bool debugging, const TempDir& dir)
{
    RomFolder roms;
    roms.AddStartUpRoms("debug_program");
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    machine.GetDisplay().SetDrawEveryFrame(true);
    SoundGenerator& sound = h.GetUla().Sound();
    sound.RenderFromEmulation();
    const std::string wav = dir / (debugging ? "debugging.wav" : "plain.wav");
    WavRecorder recorder;
    EXPECT_TRUE(recorder.Open(wav.c_str(), sound.Rate()));
    sound.SetSampleSink(&recorder);
    Debugger debugger(machine);
    if (debugging) {
        std::string error;
        for (auto kind : {Debugger::Kind::Exec, Debugger::Kind::Write, Debugger::Kind::Irq})
            debugger.Add(kind, kind == Debugger::Kind::Write ? 0x0400 : 0xC029, 0xC029, "", 1, error);
        debugger.Add(Debugger::Kind::Io, 0xFE00, 0xFE05, "", 1, error);
    }
    h.Reset();
    RunHashes hashes;
    hashes.frames = 0xCBF29CE484222325u;
    for (int f = 0; f < 60; ++f) {
        h.RunFrames(1);
        SDL_Surface* screen = h.Video().Screen();
        if (screen)
            hashes.frames = Fnv(screen->pixels, size_t(screen->pitch) * screen->h, hashes.frames);
    }
    if (debugging) {
        for (const Debugger::Breakpoint& b : debugger.Breakpoints())
            EXPECT_GT(b.hits, 10u) << Debugger::KindName(b.kind);  // stopped, and continued by the next pass
    }
    debugger.Remove(-1);
    sound.SetSampleSink(nullptr);
    EXPECT_TRUE(recorder.Close());
    const std::string bytes = TempDir::Read(wav);
    hashes.sound = Fnv(bytes.data(), bytes.size());
    FileSnapshotMedia media;
    std::vector<uint8_t> state = SaveSnapshot(machine, media, SnapshotPacking::Plain);
    hashes.state = Fnv(state.data(), state.size());
    return hashes;
}

}  // namespace

TEST(DebuggerDeterminism, BreakpointsHitAndContinuedChangeNoFrameSoundOrState)
{
    TempDir dir;
    const RunHashes plain = RunProgram(false, dir);
    const RunHashes debugging = RunProgram(true, dir);
    EXPECT_EQ(plain.frames, debugging.frames);
    EXPECT_EQ(plain.sound, debugging.sound);
    EXPECT_EQ(plain.state, debugging.state);
}

uint64_t PictureHash(VideoOutput& video)
{
    SDL_Surface* screen = video.Screen();
    return screen ? Fnv(screen->pixels, size_t(screen->pitch) * screen->h) : 0;
}

// The program's own run loop, held at every stop while the monitor's client
// looks (registers, memory, the time) and continued by it.
TEST(DebuggerDeterminism, StopsHeldAndContinuedThroughTheMonitorChangeNothing)
{
    constexpr uint64_t FRAMES = 30;
    TempDir dir;
    RunHashes plain, held;
    {
        RemoteMonitor m(FRAMES, dir / "plain.wav");
        ASSERT_TRUE(m.Ready());
        ASSERT_TRUE(m.WaitForTheEnd());
        plain.frames = PictureHash(m.Video());
        FileSnapshotMedia media;
        std::vector<uint8_t> state = SaveSnapshot(m.GetMachine(), media, SnapshotPacking::Plain);
        plain.state = Fnv(state.data(), state.size());
    }
    {
        RemoteMonitor m(FRAMES, dir / "held.wav");
        ASSERT_TRUE(m.Ready());
        m.Ask("break write &0400");
        m.Ask("break irq");
        for (int stop = 0; stop < 40; ++stop) {
            ASSERT_TRUE(Has(m.Ask("wait"), "stopped: breakpoint"));
            m.Ask("regs");
            m.Ask("mem &70 2");
            m.Ask("time");
            if (stop % 10 == 9)
                m.Ask("step 3");
            m.Ask("continue");
        }
        m.Ask("delete all");
        m.Ask("continue");
        ASSERT_TRUE(m.WaitForTheEnd());
        held.frames = PictureHash(m.Video());
        FileSnapshotMedia media;
        std::vector<uint8_t> state = SaveSnapshot(m.GetMachine(), media, SnapshotPacking::Plain);
        held.state = Fnv(state.data(), state.size());
    }
    const std::string plainSound = TempDir::Read(dir / "plain.wav"), heldSound = TempDir::Read(dir / "held.wav");
    EXPECT_FALSE(plainSound.empty());
    EXPECT_TRUE(plainSound == heldSound);
    EXPECT_NE(plain.frames, 0u);
    EXPECT_EQ(plain.frames, held.frames);
    EXPECT_EQ(plain.state, held.state);
}
