#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/RecordingObserver.h"
#include "display/Display.h"
#include "machine/Component.h"
#include "machine/Machine.h"
#include "tape/TapeDeck.h"
#include "ula/Ula.h"

namespace {

constexpr uint32_t TAP_PAGE = 0x0300;  // a page no component of ours traps
constexpr uint32_t ATTACHED = 0xFFFFFFFF;  // logged in place of a kind for Attach

// One Run call seen by a tap.
struct RunCall {
    int index;
    // The result is the component's answer to Run; the smallest answer of a pass is the slice the
    // processor gets next.
    uint32_t cycles, result;
};

// Messages seen by the taps: (list index, kind), in arrival order; and Runs.
struct NotifyLog {
    // Guards both vectors, because the loop started by Start logs from its own thread. Tests touch
    // the vectors directly only while no loop is running.
    std::mutex mutex;
    std::vector<std::pair<int, uint32_t>> entries;
    std::vector<RunCall> runs;

    void Add(int index, uint32_t kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(index, kind);
    }
    std::vector<int> IndicesOf(uint32_t kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> indices;
        for (auto [index, k] : entries)
            if (k == kind)
                indices.push_back(index);
        return indices;
    }
};

// Stands in a list slot in front of a real component: records messages,
// traps TAP_PAGE + index for itself, and passes everything else on.
class Tap final : public Component {
public:
    Tap(Component& inner, NotifyLog& log) : inner(inner), log(log) {}

    int Attach(Machine* machine, int i) override
    {
        index = i;
        log.Add(i, ATTACHED);
        int result = inner.Attach(machine, i);
        machine->SetTraps(i, TAP_PAGE + static_cast<uint32_t>(i), 0xFFFF);
        return result;
    }
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override
    {
        return inner.Write(address, time, value, companion);
    }
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override
    {
        if ((address & 0xFF00) == TAP_PAGE) {
            value = static_cast<uint8_t>(0xA0 + index);
            return true;
        }
        return inner.Read(address, time, value, companion);
    }
    bool Notify(const Message& message, uint32_t time) override
    {
        log.Add(index, message.kind);
        return inner.Notify(message, time);
    }
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override
    {
        uint32_t result = inner.Run(cycles, skipFrame);
        std::lock_guard<std::mutex> lock(log.mutex);
        log.runs.push_back({index, cycles, result});
        return result;
    }

private:
    Component& inner;
    NotifyLog& log;
    int index = -1;
};

// A Machine whose five list slots are taps in front of its own components.
struct TappedMachine {
    explicit TappedMachine(const Settings& s)
        : machine(s),
          taps{{machine.GetCpu(), log}, {machine.GetUla(), log}, {machine.GetDisplay(), log},
               {machine.GetTapeDeck(), log}, {machine.GetPlus3(), log}}
    {
        for (int i = 0; i < 5; ++i)
            machine.SubstituteComponent(i, &taps[i]);
        machine.Configure(s);
        machine.SetObserver(&sink);
    }

    Machine machine;
    NotifyLog log;
    Tap taps[5];
    RecordingObserver sink{true};
    VirtualClock clock;
};

// Counts in the selected map only, with both ends included. The 32-bit counter lets the loop pass
// 0xFFFF and end; a 16-bit one would wrap to 0.
int CountTrapped(Machine& m, uint32_t first = 0, uint32_t last = 0xFFFF)
{
    int n = 0;
    for (uint32_t a = first; a <= last; ++a)
        n += m.CurrentIoMap().IsTrapped(a);
    return n;
}

Settings WithPlus3(bool on)
{
    Settings s;
    s.Plus3 = on;
    return s;
}

}  // namespace

// An address matches when address & mask equals match, so each zero bit in the mask doubles the
// count: 0xFF0F leaves four bits free and traps 16 addresses, 0xC000 leaves fourteen and traps
// 0x4000.
TEST(Machine, SetTrapsCoversExactlyTheMatchingAddressesInBothMaps)
{
    const struct {
        uint32_t match, mask;
        int count;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {0xFE00, 0xFF0F, 16, {0xFE00, 0xFE10, 0xFEF0}, {0xFE01, 0xFE0F, 0xFF00, 0xFD00}},
        {0xFC7F, 0xFFFF, 1, {0xFC7F}, {0xFC7E, 0xFD7F}},
        {0x8000, 0xC000, 0x4000, {0x8000, 0xBFFF}, {0x7FFF, 0xC000}},
        {0x0212, 0xFFFF, 1, {0x0212}, {0x0213}},
    };
    Settings s;
    Machine m(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.match);
        // A zero mask matches everything. Without this, traps from construction or from the
        // previous case would be counted too.
        m.ClearTraps(0, 0);  // every address
        m.SetTraps(3, c.match, c.mask);
        for (int map : {1, 0}) {
            m.SelectIoMap(map);
            EXPECT_EQ(CountTrapped(m), c.count);
            for (uint32_t a : c.in) {
                EXPECT_TRUE(m.CurrentIoMap().IsTrapped(a));
                EXPECT_EQ(m.CurrentIoMap().PageTable(a)[a & 0xFF], 3u);
            }
            for (uint32_t a : c.out)
                EXPECT_FALSE(m.CurrentIoMap().IsTrapped(a));
        }
    }
}

TEST(Machine, TrapInCurrentMapAndClearTraps)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    // Empties the range in both maps first, so that the traps counted below can only come from
    // TrapInCurrentMap, which must change map 1 and leave map 0 alone.
    m.ClearTraps(0x8000, 0xC000);
    m.SelectIoMap(1);
    m.TrapInCurrentMap(1, 0x8000, 0xC000);
    EXPECT_EQ(CountTrapped(m, 0x8000, 0xBFFF), 0x4000);
    m.SelectIoMap(0);
    EXPECT_EQ(CountTrapped(m, 0x8000, 0xBFFF), 0);

    // A cleared trap is plain memory to the processor; setting it again routes it.
    m.SetTraps(2, 0xFC7F, 0xFFFF);
    m.ClearTraps(0xFC7F, 0xFFFF);
    EXPECT_FALSE(m.CurrentIoMap().IsTrapped(0xFC7F));
    m.SetTraps(2, 0xFC7F, 0xFFFF);
    EXPECT_TRUE(m.CurrentIoMap().IsTrapped(0xFC7F));

    // Routing reaches the owner; a page nobody trapped is left alone.
    uint8_t value = 0x55;
    uint32_t companion = 0;
    EXPECT_TRUE(m.RoutedRead(TAP_PAGE + 3, 0, value, companion));
    EXPECT_EQ(value, 0xA3);
    // Preset again so that an unrouted read can be seen to leave the caller's value untouched.
    value = 0x55;
    EXPECT_FALSE(m.RoutedRead(0x1234, 0, value, companion));
    EXPECT_EQ(value, 0x55);
    EXPECT_FALSE(m.RoutedWrite(0x1234, 0, 1, 0));
}

TEST(Machine, BroadcastGoesFromTheLastListedComponentToTheFirst)
{
    const struct {
        bool plus3;
        std::vector<int> order;
    } cases[] = {{false, {3, 2, 1, 0}}, {true, {4, 3, 2, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plus3);
        TappedMachine t(WithPlus3(c.plus3));
        t.machine.Broadcast(Message::IrqLine(true), 0);
        EXPECT_EQ(t.log.IndicesOf(MSG_IRQ_LINE), c.order);
        EXPECT_EQ(t.sink.Reports(), std::vector<Reported>{Reported::InterruptAsserted});
        EXPECT_EQ(t.machine.ComponentCount(), static_cast<int>(c.order.size()));
    }
}

TEST(Machine, ConfigureTwiceLeavesOneRegistrationAndTheSecondList)
{
    TappedMachine t(WithPlus3(true));
    Machine& m = t.machine;
    m.Configure(WithPlus3(true));
    EXPECT_EQ(CountTrapped(m, TAP_PAGE, TAP_PAGE + 0xFF), 5);
    m.Configure(WithPlus3(false));
    EXPECT_EQ(m.ComponentCount(), 4);
    EXPECT_EQ(CountTrapped(m, TAP_PAGE, TAP_PAGE + 0xFF), 4);
    EXPECT_FALSE(m.CurrentIoMap().IsTrapped(TAP_PAGE + 4));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m.CurrentIoMap().PageTable(TAP_PAGE)[i], i);
    EXPECT_FALSE(m.CurrentSettings().Plus3);
    // The unlisted Plus3 hears nothing.
    t.log.entries.clear();
    m.Reset();
    EXPECT_EQ(t.log.IndicesOf(MSG_RESET), (std::vector<int>{3, 2, 1, 0}));
}

TEST(Machine, StartWhileRunningKeepsOneLoop)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    m.SetClock(&t.clock);
    m.Start();
    m.Start();
    m.Stop();
    EXPECT_EQ(t.log.IndicesOf(MSG_STARTING), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(t.log.IndicesOf(MSG_STOPPED), (std::vector<int>{3, 2, 1, 0}));
    // Stopped after started: the loop had ended before kind 5 went out.
    EXPECT_EQ(t.log.entries.back(), std::make_pair(0, static_cast<uint32_t>(MSG_STOPPED)));

    // A fresh loop after Stop.
    m.Start();
    m.Stop();
    EXPECT_EQ(t.log.IndicesOf(MSG_STARTING).size(), 8u);
}

TEST(Machine, FrameLimitQuitsAsOnRequestQuit)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    m.SetClock(&t.clock);
    m.SetFrameLimit(5);
    m.Start();
    ASSERT_TRUE(t.sink.WaitFor(Reported::Quit));
    m.Stop();
    EXPECT_EQ(t.sink.Count(Reported::Quit), 1);
    EXPECT_EQ(m.FramesCompleted(), 5u);
    EXPECT_GE(m.time, 5 * FRAME_CYCLES);
}

TEST(Machine, APausedLoopRunsNothingStopsAtOnceAndRunsAgainWhenResumed)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    m.SetClock(&t.clock);
    const uint32_t before = m.time;
    // Paused before Start, so the loop has no chance to run a slice first.
    m.SetPaused(true);
    m.Start();
    m.Stop();
    EXPECT_EQ(m.FramesCompleted(), 0u);
    EXPECT_EQ(m.time, before);

    m.Start();
    m.SetPaused(false);
    // Waits for the loop's thread to finish one frame, for at least 20 seconds before giving up.
    // Stopping straight away could end the loop before it had run anything.
    for (int i = 0; i < 20000 && m.FramesCompleted() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m.Stop();
    EXPECT_GT(m.FramesCompleted(), 0u);
}

TEST(Machine, ExclusiveWorkLandsWhileTheLoopRunsUnpaced)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    m.SetClock(&t.clock);
    m.Start();
    for (int i = 0; i < 100; ++i) {
        auto lock = m.Exclusive();
        m.Reset();
    }
    m.Stop();
    EXPECT_EQ(t.log.IndicesOf(MSG_RESET).size(), 400u);
}

TEST(Machine, ConfigureAttachesTheUlaThenTheCpuThenTheRest)
{
    const struct {
        bool plus3;
        std::vector<int> order;
    } cases[] = {{false, {1, 0, 2, 3}}, {true, {1, 0, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plus3);
        TappedMachine t(WithPlus3(c.plus3));
        // The constructor has already configured once; without this the attach order would appear
        // twice.
        t.log.entries.clear();
        t.machine.Configure(WithPlus3(c.plus3));
        EXPECT_EQ(t.log.IndicesOf(ATTACHED), c.order);
    }
}

// What components ask of the Machine and tell its owner, each a named call:
// what the observer hears, and what it does to the machine.
TEST(Machine, NamedCallsActAsTheirTable)
{
    const struct {
        const char* call;
        std::function<void(Machine&)> make;
        std::vector<Reported> reported;
        bool fastMode, stops, resets;
    } cases[] = {
        {"SetFastMode(true)", [](Machine& m) { m.SetFastMode(true); }, {}, true, false, false},
        {"SetFastMode(false)", [](Machine& m) { m.SetFastMode(false); }, {}, false, false, false},
        {"RequestQuit", [](Machine& m) { m.RequestQuit(); }, {Reported::Quit}, false, true, false},
        {"Reset", [](Machine& m) { m.Reset(); }, {}, false, false, true},
        {"TellUser", [](Machine& m) { m.TellUser("Disc saved: a.ssd"); }, {Reported::UserMessage}, false, false,
         false},
        {"ReportHalt", [](Machine& m) { m.ReportHalt(); }, {Reported::ProcessorHalted}, false, false, false},
        {"ReportFatal(OsRom)", [](Machine& m) { m.ReportFatal(FatalError::OsRom, "os.rom: no such file"); },
         {Reported::OsRomFailed}, false, false, false},
        {"ReportFatal(BasicRom)", [](Machine& m) { m.ReportFatal(FatalError::BasicRom, ""); },
         {Reported::BasicRomFailed}, false, false, false},
        // Nothing can be drawn any more: the loop ends after its pass.
        {"ReportFatal(Display)", [](Machine& m) { m.ReportFatal(FatalError::Display, ""); },
         {Reported::DisplayFailed}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        TappedMachine t(Settings{});
        Machine& m = t.machine;
        m.stopFlag = false;
        m.fastMode = std::string(c.call) == "SetFastMode(false)";  // others leave it off
        t.log.entries.clear();
        c.make(m);
        EXPECT_EQ(t.sink.Reports(), c.reported);
        EXPECT_EQ(m.fastMode, c.fastMode);
        EXPECT_EQ(m.stopFlag.load(), c.stops);
        EXPECT_EQ(t.log.IndicesOf(MSG_RESET), (c.resets ? std::vector<int>{3, 2, 1, 0} : std::vector<int>{}));
    }
    // The texts go along.
    TappedMachine t(Settings{});
    t.machine.TellUser("Disc saved: a.ssd");
    t.machine.ReportFatal(FatalError::OsRom, "os.rom: no such file");
    EXPECT_EQ(t.sink.TakeMessages(), std::vector<std::string>{"Disc saved: a.ssd"});
    EXPECT_EQ(t.sink.Reasons(), std::vector<std::string>{"os.rom: no such file"});

    // Without an observer nobody hears; the machine acts the same.
    Machine quiet{Settings{}};
    quiet.SetObserver(nullptr);
    quiet.TellUser("unheard");
    quiet.RequestQuit();
    EXPECT_TRUE(quiet.stopFlag.load());
}

// The loop starts by releasing the lines, announcing the IoMap and then
// MSG_STARTING; its first pass runs the processor for no cycles, and every
// later slice is the smallest answer of the pass before.
TEST(Machine, LoopStartsWithTheLineStateAndSlicesToTheNearestEvent)
{
    TappedMachine t(Settings{});
    Machine& m = t.machine;
    m.SetClock(&t.clock);
    t.log.entries.clear();
    m.RunFrames(2);

    std::vector<uint32_t> kinds;
    for (auto [index, kind] : t.log.entries)
        if (index == 0)
            kinds.push_back(kind);
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(kinds.begin(), kinds.begin() + 4),
              (std::vector<uint32_t>{MSG_RESET_LINE, MSG_IRQ_LINE, MSG_IOMAP, MSG_STARTING}));

    ASSERT_FALSE(t.log.runs.empty());
    EXPECT_EQ(t.log.runs[0].index, 0);
    EXPECT_EQ(t.log.runs[0].cycles, 0u);
    uint32_t next = 0, total = 0;
    std::optional<uint32_t> ran;  // what the processor ran in this pass
    for (const RunCall& run : t.log.runs) {
        if (run.index == 0) {
            EXPECT_EQ(run.cycles, next);
            next = run.result;
            ran.reset();
            continue;
        }
        if (!ran) {
            ran = run.cycles;
            total += run.cycles;
        }
        EXPECT_EQ(run.cycles, *ran);  // the others catch up by what the processor ran
        next = std::min(next, run.result);
    }
    EXPECT_EQ(m.time, total);
    EXPECT_EQ(total, 2 * FRAME_CYCLES);  // slices end exactly at the half frames
}

// The Plus 3 carries the ADFS ROM (ROM 4): Configure loads it whenever the
// Plus 3 is listed; the DFS ROM (ROM 3), an add-on, only with Autoconfigure
// too. Every Configure rebuilds memory, so without the Plus 3 both slots are
// empty.
TEST(Machine, ConfigureChoosesTheDiscRomsByThePlus3Setting)
{
    RomFolder roms;
    for (const char* name : {"os.rom", "basic.rom", "DFSE00r3.rom", "adfs.rom"})
        roms.Add(name, RomFolder::Image("rom"));
    MachineHarness h(WithPlus3(true), roms.path);
    Machine& m = h.GetMachine();
    Ula& ula = h.GetUla();
    auto discSlotsFilled = [&] {
        return std::make_pair(ula.SlotType(Ula::SlotOf(3)) != Ula::SLOT_EMPTY,
                              ula.SlotType(Ula::SlotOf(4)) != Ula::SLOT_EMPTY);
    };
    EXPECT_EQ(discSlotsFilled(), std::make_pair(true, true));

    m.Configure(WithPlus3(false));
    EXPECT_EQ(discSlotsFilled(), std::make_pair(false, false));

    Settings manual = WithPlus3(true);
    manual.Autoconfigure = false;
    m.Configure(manual);
    EXPECT_EQ(discSlotsFilled(), std::make_pair(false, true));
    manual.Plus3 = false;
    m.Configure(manual);
    EXPECT_EQ(discSlotsFilled(), std::make_pair(false, false));
    m.Configure(WithPlus3(true));
    EXPECT_EQ(discSlotsFilled(), std::make_pair(true, true));
}

// The preferences' OK: what needs no new hardware reaches the running
// machine without a reset or a new attachment; each hardware field resets.
TEST(Machine, ReconfigureResetsOnlyForNewHardware)
{
    TappedMachine t(WithPlus3(true));
    Machine& m = t.machine;
    Settings live = WithPlus3(true);
    live.FastTape = !live.FastTape;
    live.Volume = 7;
    live.Drive1WriteProtect = !live.Drive1WriteProtect;
    live.Autoload = !live.Autoload;
    live.Autoconfigure = !live.Autoconfigure;
    live.DisplayMultiplexed = !live.DisplayMultiplexed;
    t.log.entries.clear();
    EXPECT_FALSE(m.Reconfigure(live));
    EXPECT_TRUE(t.log.IndicesOf(MSG_RESET).empty());
    EXPECT_TRUE(t.log.IndicesOf(ATTACHED).empty());
    EXPECT_EQ(m.CurrentSettings().Volume, 7);
    EXPECT_EQ(m.CurrentSettings().FastTape, live.FastTape);
    EXPECT_EQ(m.CurrentSettings().Drive1WriteProtect, live.Drive1WriteProtect);
    EXPECT_EQ(m.CurrentSettings().Autoload, live.Autoload);

    const struct {
        const char* field;
        void (*change)(Settings&);
    } hardware[] = {
        {"Plus1", [](Settings& s) { s.Plus1 = !s.Plus1; }},
        {"FirstByte", [](Settings& s) { s.FirstByte = !s.FirstByte; }},
        {"SloggerMRB", [](Settings& s) { s.SloggerMRB = 2; }},
        {"Plus3", [](Settings& s) { s.Plus3 = !s.Plus3; }},
    };
    for (const auto& c : hardware) {
        m.Configure(live);
        Settings next = live;
        c.change(next);
        t.log.entries.clear();
        EXPECT_TRUE(m.Reconfigure(next)) << c.field;
        EXPECT_FALSE(t.log.IndicesOf(MSG_RESET).empty()) << c.field;
        EXPECT_FALSE(Settings::SameMachine(m.CurrentSettings(), live)) << c.field;
    }
}
