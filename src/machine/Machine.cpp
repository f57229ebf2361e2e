#include "machine/Machine.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "host/EventQueue.h"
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

    tapeDeck->Notify(MSG_FAST_TAPE, s.FastTape ? this : nullptr, 0);
    tapeDeck->SetRealTime(s.GetTapeSpeed() == Settings::TapeSpeed::RealTime);
    ula->Notify(MSG_PRIVATE, &settings.Volume, 0);

    // The memory was rebuilt with every sideways slot empty. The ADFS ROM is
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
    tapeDeck->Notify(MSG_FAST_TAPE, settings.FastTape ? this : nullptr, 0);
    tapeDeck->SetRealTime(settings.GetTapeSpeed() == Settings::TapeSpeed::RealTime);
    ula->Notify(MSG_PRIVATE, &settings.Volume, 0);
    plus3->SetWriteProtect(settings.Drive1WriteProtect, settings.Drive2WriteProtect);
}

bool Machine::Reconfigure(const Settings& next)
{
    if (Settings::SameMachine(next, settings)) {
        ApplyLiveSettings(next);
        return false;
    }
    Configure(next);
    Broadcast(MSG_RESET, nullptr, 0);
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
    void* bitmap = const_cast<uint32_t*>(ioMaps[index]->Bitmap());
    for (int i = count - 1; i >= 0; --i)
        slots[i].component->Notify(MSG_IOMAP, bitmap, time);
}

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

bool Machine::Broadcast(uint32_t kind, void* pointer, uint32_t t)
{
    if (kind == MSG_IRQ_LINE && pointer)
        PushUserEvent(EVENT_IRQ);
    if (kind == MSG_LINE2 && pointer)
        PushUserEvent(EVENT_LINE2);
    bool understood = false;
    for (int i = count - 1; i >= 0; --i)
        understood |= slots[i].component->Notify(kind, pointer, t);
    return understood;
}

void Machine::BroadcastLineState()
{
    Broadcast(MSG_RESET_LINE, nullptr, time);
    Broadcast(MSG_LINE2, nullptr, time);
    Broadcast(MSG_IRQ_LINE, nullptr, time);
    Broadcast(MSG_IOMAP, const_cast<uint32_t*>(ioMaps[currentIoMap]->Bitmap()), time);
}

void Machine::Request(int kind, int)
{
    switch (kind) {
    case REQ_PUSH_256: PushUserEvent(EVENT_256); break;
    case REQ_FAST_ON: fastMode = true; break;
    case REQ_FAST_OFF: fastMode = false; break;
    case REQ_QUIT:
        stopFlag = true;
        PushUserEvent(EVENT_QUIT);
        break;
    case REQ_RESET: Broadcast(MSG_RESET, nullptr, 0); break;
    case REQ_TOGGLE_FULL_SCREEN: PushUserEvent(EVENT_TOGGLE_FULL_SCREEN); break;
    case REQ_F11: PushUserEvent(EVENT_F11); break;
    default: break;
    }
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

int Machine::PushUserEvent(int code)
{
    if (code != 0 && (static_cast<uint32_t>(code) & eventMask) == 0)
        return 0;
    int result;
    if (eventSink) {
        result = eventSink->Post(code);
    } else {
        SDL_Event event = {};
        event.type = SDL_USEREVENT;
        event.user.code = code;
        result = PushEvent(&event);
    }
    if (code == EVENT_QUIT || code == EVENT_DISPLAY_FAILED)
        stopFlag = true;
    return result;
}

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
    Broadcast(MSG_STOPPED, nullptr, time);
}

int Machine::RunLoop()
{
    BeginLoop();
    bool wasPaused = false;
    while (!stopFlag) {
        if (paused) {
            wasPaused = true;
            // SetPaused and Stop wake it; the time limit covers the other
            // ways of setting stopFlag.
            std::unique_lock<std::mutex> lock(pauseMutex);
            pauseChanged.wait_for(lock, std::chrono::milliseconds(100), [this] { return !paused || stopFlag; });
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
    budget = 0;
    loopBegun = true;
    std::lock_guard<std::mutex> lock(passMutex);
    BroadcastLineState();
    Broadcast(MSG_STARTING, nullptr, time);
}

void Machine::Pass()
{
    bool frameEnded = false;
    {
        std::lock_guard<std::mutex> lock(passMutex);
        // A frame that ends in this pass is the one after those completed.
        uint8_t skip = pacer.skipFrame;
        if (drawOnlyLastFrame)
            skip = !(frameLimit && framesCompleted + 1 >= frameLimit);
        uint32_t next = slots[0].component->Run(budget, skip);
        uint32_t e = cpu->SliceCycles();
        for (int i = 1; i < count; ++i)
            if (slots[i].enabled)
                next = std::min(next, slots[i].component->Run(e, skip));
        time += e;
        frameEnded = pacer.AddCycles(e);
        budget = next;
    }
    while (exclusiveWaiters.load())
        std::this_thread::yield();  // let main-thread work take the lock
    if (frameEnded) {
        // Pacing sleeps outside the lock so main-thread work can land meanwhile.
        pacer.EndFrame(*pacingClock, fastMode || turbo);
        PushUserEvent(EVENT_FRAME);
        ++framesCompleted;
        if (frameLimit && framesCompleted >= frameLimit)
            PushUserEvent(EVENT_QUIT);
    }
}

void Machine::RunToFrameEnd()
{
    if (cpu->MachineFramePosition() != 0)
        RunFrames(1);
}

void Machine::RunFrames(uint64_t frames)
{
    if (!loopBegun)
        BeginLoop();
    uint64_t target = framesCompleted + frames;
    while (framesCompleted < target)
        Pass();
}
