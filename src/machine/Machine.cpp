#include "machine/Machine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "tape/TapeDeck.h"
#include "ula/Ula.h"

Machine::Machine(const Settings& s)
{
    display = new Display(s);
    cpu = new Cpu();
    ula = new Ula(s);
    tapeDeck = new TapeDeck(s);
    plus3 = new Plus3(s);
    CreateIoMaps(2);
    Configure(s);
}

// The loop thread must be joined before anything is deleted, since its passes use these devices;
// media are ejected while the drives still exist.
Machine::~Machine()
{
    if (running)
        Stop();
    EjectMedia(0xFFFFFFFF);
    delete cpu;  // ends the processor core first
    delete display;
    delete ula;
    delete tapeDeck;
    delete plus3;
    ioMaps.reset();
}

bool Machine::Configure(const Settings& s)
{
    settings = s;

    Component* const own[5] = {cpu, ula, display, tapeDeck, plus3};
    count = s.Plus3 ? 5 : 4;
    if (!s.Plus3)
        plus3->WriteBack();  // unlisted, it no longer saves a written disc by itself
    for (int i = 0; i < count; ++i)
        slots[i] = {1, substitutes[i] ? substitutes[i] : own[i]};

    for (int i = ioMapCount - 1; i >= 0; --i)
        ioMaps[i]->Clear();

    // The Ula attaches first (it switches IoMaps); the Cpu must be parked
    // before the Ula builds its memory; the Display needs that memory.
    slots[1].component->Attach(this, 1);
    slots[0].component->Attach(this, 0);
    ula->ConfigureMemory(s.SloggerMRB);
    for (int i = 2; i < count; ++i)
        slots[i].component->Attach(this, i);

    tapeDeck->SetFastTape(s.FastTape);
    ula->SetVolume(settings.Volume);
    tapeDeck->SetRealTime(s.GetTapeSpeed() == Settings::TapeSpeed::RealTime);

    FitSidewaysSlots();
    // The memory was rebuilt with every sideways slot empty: the user's
    // choices go in first, then the disc ROMs where they leave room. The ADFS ROM is
    // inside the Plus 3 and comes with it; the DFS ROM is an add-on that
    // auto-configuration fits.
    if (s.Plus3) {
        ChooseDiscRom(true, nullptr, 3);
        if (s.Autoconfigure)
            ChooseDiscRom(true, nullptr, 2);
    }
    return true;
}

void Machine::ApplyLiveSettings(const Settings& next)
{
    settings = Settings::KeepMachine(next, settings);
    tapeDeck->SetFastTape(settings.FastTape);
    ula->SetVolume(settings.Volume);
    tapeDeck->SetRealTime(settings.GetTapeSpeed() == Settings::TapeSpeed::RealTime);
    plus3->SetWriteProtect(settings.Drive1WriteProtect, settings.Drive2WriteProtect);
}

bool Machine::Reconfigure(const Settings& next)
{
    if (Settings::SameMachine(next, settings)) {
        ApplyLiveSettings(next);
        return false;
    }
    Configure(next);
    Reset();
    return true;
}

void Machine::CreateIoMaps(int n)
{
    ioMaps = std::make_unique<std::unique_ptr<IoMap>[]>(n);
    for (int i = 0; i < n; ++i)
        ioMaps[i] = std::make_unique<IoMap>();
    ioMapCount = n;
    currentIoMap = 0;
}

void Machine::SelectIoMap(int index)
{
    currentIoMap = index;
    const Message message = Message::IoMapChanged(ioMaps[index]->Bitmap(), ioMaps[index]->Changes());
    for (int i = count - 1; i >= 0; --i)
        slots[i].component->Notify(message, time);
}

// Traps the addresses whose bits under mask equal match: 0xFC00 with mask 0xFF00 takes 0xFC00 to
// 0xFCFF. A match with bits outside a partial mask, such as 0xFC01 here, traps nothing.
void Machine::TrapAddresses(IoMap& map, int component, uint32_t match, uint32_t mask)
{
    if ((mask & 0xFFFF) == 0xFFFF) {
        map.Trap(match, component);
        return;
    }
    for (uint32_t n = 0; n < 0x10000; ++n)
        if ((n & mask) == match)
            map.Trap(n, component);
}

// Sets the trap in every map, so it holds whichever one SelectIoMap chooses later.
bool Machine::SetTraps(int component, uint32_t match, uint32_t mask)
{
    for (int i = 0; i < ioMapCount; ++i)
        TrapAddresses(*ioMaps[i], component, match, mask);
    return true;
}

bool Machine::TrapInCurrentMap(int component, uint32_t match, uint32_t mask)
{
    TrapAddresses(*ioMaps[currentIoMap], component, match, mask);
    return true;
}

bool Machine::ClearTraps(uint32_t match, uint32_t mask)
{
    for (int i = 0; i < ioMapCount; ++i) {
        if ((mask & 0xFFFF) == 0xFFFF) {
            ioMaps[i]->Untrap(match);
            continue;
        }
        for (uint32_t n = 0; n < 0x10000; ++n)
            if ((n & mask) == match)
                ioMaps[i]->Untrap(n);
    }
    return true;
}

// Expects that the bitmap has been tested already. In a page that holds some trap, an address
// never trapped has owner 0 and would be routed to slot 0.
bool Machine::RoutedWrite(uint32_t address, uint32_t t, uint8_t value, uint32_t companion)
{
    const uint32_t* owners = ioMaps[currentIoMap]->PageTable(address);
    if (!owners)
        return false;
    return slots[owners[address & 0xFF]].component->Write(address, t, value, companion);
}

bool Machine::RoutedRead(uint32_t address, uint32_t t, uint8_t& value, uint32_t& companion)
{
    const uint32_t* owners = ioMaps[currentIoMap]->PageTable(address);
    if (!owners)
        return false;
    return slots[owners[address & 0xFF]].component->Read(address, t, value, companion);
}

bool Machine::Broadcast(const Message& message, uint32_t t)
{
    if (message.kind == MSG_IRQ_LINE)
        observer->InterruptLine(message.asserted, t);
    bool understood = false;
    for (int i = count - 1; i >= 0; --i)
        understood |= slots[i].component->Notify(message, t);
    return understood;
}

void Machine::BroadcastLineState()
{
    Broadcast(Message::ResetLine(false), time);
    Broadcast(Message::IrqLine(false), time);
    Broadcast(Message::IoMapChanged(ioMaps[currentIoMap]->Bitmap(), ioMaps[currentIoMap]->Changes()), time);
}

void Machine::RequestQuit()
{
    stopFlag = true;
    observer->QuitRequested();
}

void Machine::ReportFatal(FatalError which, const std::string& why)
{
    observer->Fatal(which, why);
    if (which == FatalError::Display)
        stopFlag = true;
}

void Machine::EjectMedia(uint32_t mask)
{
    if (mask & 1)
        tapeDeck->EjectTape();
    if (mask & 2)
        plus3->EjectDisc();
}

void Machine::SetPlus3(bool on)
{
    settings.Plus3 = on;
    const bool listed = count == 5;
    if (on == listed)
        return;
    if (on) {
        slots[4] = {1, substitutes[4] ? substitutes[4] : plus3};
        count = 5;
        slots[4].component->Attach(this, 4);
        ChooseDiscRom(true, nullptr, 3);  // the Plus 3 carries its ADFS ROM
    } else {
        count = 4;
        ChooseDiscRom(false, nullptr, 3);
        plus3->WriteBack();  // unlisted, it no longer saves a written disc by itself
        for (uint32_t address : Plus3::REGISTERS)
            ClearTraps(address, 0xFFFF);
    }
}

// running stays true when the loop ends by itself, so Stop has to join the old thread before Start
// can begin another.
void Machine::Start()
{
    if (running)
        return;  // a loop that runs keeps running; never a second one
    stopFlag = false;
    running = true;
    loopBegun = false;
    loopThread = std::thread([this] { RunLoop(); });
}

void Machine::Stop()
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        stopFlag = true;
    }
    pauseChanged.notify_all();
    if (running) {
        loopThread.join();
        running = false;
    }
    Broadcast(Message::Stopped(), time);
}

int Machine::RunLoop()
{
    BeginLoop();
    bool wasPaused = false;
    while (!stopFlag) {
        if (paused || held) {
            wasPaused = true;
            // SetPaused, SetHeld and Stop wake it; the time limit covers the
            // other ways of setting stopFlag.
            std::unique_lock<std::mutex> lock(pauseMutex);
            pauseChanged.wait_for(lock, std::chrono::milliseconds(100),
                                  [this] { return !(paused || held) || stopFlag; });
            continue;
        }
        if (wasPaused) {
            pacer.lastTicks = pacingClock->Ticks();  // no catching up on the pause
            wasPaused = false;
        }
        Pass();
    }
    return 0;
}

void Machine::SetPaused(bool on)
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        paused = on;
    }
    pauseChanged.notify_all();
}

void Machine::SetHeld(bool on)
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        held = on;
    }
    pauseChanged.notify_all();
}

// The counter is raised before waiting so that Pass yields; otherwise the loop could retake the
// mutex again and again ahead of the waiter. The machine stands still between passes for as long
// as the returned lock lives.
std::unique_lock<std::mutex> Machine::Exclusive()
{
    ++exclusiveWaiters;
    std::unique_lock<std::mutex> lock(passMutex);
    --exclusiveWaiters;
    return lock;
}

void Machine::BeginLoop()
{
    pacer.Begin(*pacingClock);
    budget = eventBudget = 0;
    loopBegun = true;
    std::lock_guard<std::mutex> lock(passMutex);
    BroadcastLineState();
    Broadcast(Message::Starting(), time);
}

// A playing tape's events mostly pass unseen: only those that raise an
// interrupt (or bring a state chunk) can the machine tell. Its slices run
// from one of those to the next, unless something that acts at the end of
// every slice could tell the difference: the keyboard with keys to play,
// or a deck changed since it chose the slice. Those slices end at every
// event, as each event's end would end a slice. (A change of the cassette
// mode or motor within a longer slice ends it where the event ends.)
bool Machine::Slice(uint8_t skip)
{
    std::lock_guard<std::mutex> lock(passMutex);
    const bool longSlice = budget != eventBudget && tapeDeck->LongSliceHolds() && ula->Keys().Quiet();
    tapeDeck->BeginSlice(longSlice);
    uint32_t next = slots[0].component->Run(longSlice ? budget : eventBudget, skip);
    uint32_t e = cpu->SliceCycles();
    uint32_t toEvent = next;
    for (int i = 1; i < count; ++i) {
        if (!slots[i].enabled)
            continue;
        const uint32_t cycles = slots[i].component->Run(e, skip);
        next = std::min(next, cycles);
        toEvent = std::min(toEvent, slots[i].component == tapeDeck ? tapeDeck->EventCycles() : cycles);
    }
    time += e;
    const bool frameEnded = pacer.AddCycles(e);
    budget = next;
    eventBudget = toEvent;
    if (frameEnded && frameEndHook)
        frameEndHook->FrameEnded();
    return frameEnded;
}

void Machine::Pass()
{
    // A frame that ends in this pass is the one after those completed.
    uint8_t skip = pacer.skipFrame;
    if (drawOnlyLastFrame)
        skip = !(frameLimit && framesCompleted + 1 >= frameLimit);
    const bool frameEnded = Slice(skip);
    while (exclusiveWaiters.load())
        std::this_thread::yield();  // let main-thread work take the lock
    if (frameEnded) {
        // Pacing sleeps outside the lock so main-thread work can land meanwhile.
        // Turbo keeps to real speed while the user holds a key: held for as
        // long as at real speed, it repeats as often.
        pacer.EndFrame(*pacingClock, fastMode.load(std::memory_order_relaxed) || (turbo && !ula->Keys().HostKeyHeld()));
        const uint64_t frames = ++framesCompleted;
        observer->FrameDone(frames);
        if (frameLimit && frames >= frameLimit)
            RequestQuit();
    }
}

void Machine::RunToFrameEnd()
{
    if (cpu->MachineFramePosition() != 0)
        RunFrames(1);
}

void Machine::Replay(uint64_t frames)
{
    if (!loopBegun)
        BeginLoop();
    for (uint64_t left = frames; left > 0;)
        if (Slice(left > 1))
            --left;
}

// Runs on the caller's thread, so the loop thread must not be running as well. Later calls
// continue where the last one ended, without announcing the start again, and stopFlag does not cut
// the count short.
void Machine::RunFrames(uint64_t frames)
{
    if (!loopBegun)
        BeginLoop();
    uint64_t target = framesCompleted + frames;
    while (framesCompleted < target)
        Pass();
}
