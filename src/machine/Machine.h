#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/Clock.h"
#include "machine/FramePacer.h"
#include "machine/IoMap.h"
#include "machine/MachineObserver.h"
#include "machine/Messages.h"
#include "machine/Settings.h"

class Component;
class Cpu;
class Ula;
class Display;
class TapeDeck;
class Plus3;
class UefChunk;

// Told of every frame end of the run loop (and of Machine::Replay), on the
// loop's thread with the pass lock held: the rewinder records there.
class FrameEndHook {
public:
    virtual ~FrameEndHook() = default;
    virtual void FrameEnded() = 0;
};

// The emulated computer: five components, the I/O maps that route trapped
// register accesses to them, the message broadcast, and the run loop.
class Machine {
public:
    explicit Machine(const Settings& settings);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Configuration and traps.
    bool Configure(const Settings& settings);
    // The fields that need no reset (fast tape, volume, write protection,
    // autoload, ...) from `next`, applied to the running machine; the
    // hardware fields stay as they are. Under Exclusive().
    void ApplyLiveSettings(const Settings& next);
    // The preferences' OK: the live fields alone when the hardware stays the
    // same (the running program goes on), else Configure and a reset. True
    // when it reset. With the run loop stopped.
    bool Reconfigure(const Settings& next);
    void CreateIoMaps(int count);
    void SelectIoMap(int index);
    bool SetTraps(int component, uint32_t match, uint32_t mask);
    bool TrapInCurrentMap(int component, uint32_t match, uint32_t mask);
    bool ClearTraps(uint32_t match, uint32_t mask);

    // Called by the processor for trapped addresses.
    bool RoutedWrite(uint32_t address, uint32_t time, uint8_t value, uint32_t companion);
    bool RoutedRead(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion);

    // A message to every listed component, from the last to the first; true
    // when one understood it. The interrupt line also goes to the observer.
    bool Broadcast(const Message& message, uint32_t time);
    void BroadcastLineState();
    // Resets the machine (MSG_RESET at time 0).
    void Reset() { Broadcast(Message::Reset(), 0); }
    // What components ask of the Machine: fast mode while a tape plays, the
    // end of the program (the loop stops after its pass, and the observer
    // hears of it).
    void SetFastMode(bool on) { fastMode.store(on, std::memory_order_relaxed); }
    void RequestQuit();
    // What components tell the owner (MachineObserver).
    void ReportHalt() { observer->ProcessorHalted(); }
    void TellUser(const std::string& text) { observer->UserMessage(text); }
    // The display's failure also stops the run loop after its pass (it can
    // draw nothing more); the ROMs' leave that to the owner.
    void ReportFatal(FatalError which, const std::string& why);
    Component* GetComponent(int index) const { return slots[index].component; }
    // Bit 0 ejects the tape, bit 1 the disc (written back if modified).
    void EjectMedia(uint32_t mask);
    // Turns the Plus3 setting on or off and lists or unlists the Plus 3 at
    // once, keeping memory and the processor as they are. The ADFS ROM in
    // slot 4 comes and goes with it.
    void SetPlus3(bool on);

    // Media (tape, disc, snapshot): a file, read through the front end's
    // files (media::DefaultFiles), or a file's stored bytes and its name,
    // which says what kind of medium it is (media::Recognise). A disc
    // given as bytes has no file to be written back to: it goes in
    // write-protected.
    bool OpenMedia(const char* path);
    bool OpenMedia(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name);
    bool ApplyStateChunk(UefChunk* chunk);
    // Loads (enable) or empties the disc ROM slots: id 2 DFS, 3 ADFS, 4 both.
    // A load that fails says nothing then: the reason is kept, and said once,
    // when a disc that needs the ROM is opened (ReportMissingDiscRom).
    // A slot the user filled (ROM3, or ROM4 with ROM4OverPlus3) is left as
    // it is.
    bool ChooseDiscRom(bool enable, const char* name, int id);
    // What fitting the settings' sideways slots (ROM0-ROM15) at the last
    // Configure had to say: a slot refused and why. Also said on standard
    // error.
    const std::vector<std::string>& SlotNotes() const { return slotNotes; }
    // What the last OpenMedia took the file as: bit 0 tape, bit 1 ADFS disc,
    // bit 2 DFS disc; 0 for a snapshot or a refused file.
    int LastMediaKinds() const { return lastMediaKinds; }
    // What the last OpenMedia has to tell the user beyond that (a snapshot's
    // tape or disc that is missing or changed, a damaged part of a
    // snapshot); also said on standard error.
    const std::vector<std::string>& MediaNotes() const { return mediaNotes; }
    // Why the last OpenMedia refused its file, as one line ("NAME: reason")
    // from the part that tried it; empty when no part had a reason (the file
    // is of no kind the machine takes). Printed by the caller.
    const std::string& MediaError() const { return mediaError; }

    // Run loop. Start runs it on a thread of its own; Stop ends and joins it.
    void Start();
    void Stop();
    int RunLoop();
    bool Running() const { return running; }
    // A paused loop runs no emulation (no cycles, no frames) until resumed,
    // and then keeps its frame schedule from the moment it resumes.
    void SetPaused(bool on);
    bool Paused() const { return paused; }
    // The debugger's hold: a pause of its own, so that the user's pause and
    // resume (the menu's too) leave a stopped program stopped.
    void SetHeld(bool on);
    // Turbo: the loop runs unthrottled, as in fast mode, until turned off.
    void SetTurbo(bool on) { turbo = on; }
    bool Turbo() const { return turbo; }

    // Main-thread work that touches component state while the run loop may be
    // running (opening media, snapshots, reset) holds this lock; the run loop
    // holds it for each pass, so the work lands between two slices. The loop
    // steps aside after its pass while someone waits, so a waiter is never
    // starved by an unpaced loop.
    std::unique_lock<std::mutex> Exclusive();

    // Automation: the clock that paces the loop (the steady clock by
    // default), a frame limit after which the loop quits as on RequestQuit,
    // and a synchronous run of whole frames on the calling thread for tests.
    void SetClock(Clock* clock) { pacingClock = clock ? clock : &steadyClock; }
    void SetFrameLimit(uint64_t frames) { frameLimit = frames; }
    // Headless runs draw only the frames somebody looks at: the one that
    // completes the frame limit (for a screenshot), none without a limit.
    // The picture of that frame is the one drawing every frame gives.
    void DrawOnlyLastFrame(bool on) { drawOnlyLastFrame = on; }
    // Who hears what the machine reports; null: nobody. Set it before the
    // run loop starts.
    void SetObserver(MachineObserver* to) { observer = to ? to : &nobody; }
    uint64_t FramesCompleted() const { return framesCompleted; }
    void RunFrames(uint64_t frames);
    // Runs `frames` whole frames on the calling thread, unpaced, drawing only
    // the last, posting no events and counting none in FramesCompleted: a
    // rewind's re-run to the frame it shows. With the run loop stopped or
    // paused.
    void Replay(uint64_t frames);
    void SetFrameEndHook(FrameEndHook* hook) { frameEndHook = hook; }
    // Runs on to the end of the frame in progress, if one is (snapshots are
    // saved and opened at frame ends, where the display's place in its
    // frame is the same in every machine). With the run loop stopped.
    void RunToFrameEnd();
    // Tests: Configure lists `component` at `index` instead of the machine's
    // own (which keeps existing and is still reached through GetCpu() etc.).
    // The Machine does not own it; call Configure afterwards. Null restores.
    void SubstituteComponent(int index, Component* component) { substitutes[index] = component; }

    // Typed access to the five components (all exist whether listed or not).
    Cpu& GetCpu() const { return *cpu; }
    Ula& GetUla() const { return *ula; }
    Display& GetDisplay() const { return *display; }
    TapeDeck& GetTapeDeck() const { return *tapeDeck; }
    Plus3& GetPlus3() const { return *plus3; }

    const Settings& CurrentSettings() const { return settings; }
    int ComponentCount() const { return count; }
    IoMap& CurrentIoMap() const { return *ioMaps[currentIoMap]; }
    int CurrentIoMapIndex() const { return currentIoMap; }

    // Emulated cycles since construction.
    uint32_t time = 0;
    // Set by the slices' components (on whichever thread runs them: the run
    // loop, or the main thread replaying a rewind), read by the run loop.
    std::atomic<bool> fastMode{false};
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> turbo{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> held{false};

private:
    bool OpenMediaFrom(const char* path, std::shared_ptr<const std::vector<uint8_t>> bytes);
    struct ComponentSlot {
        uint8_t enabled = 0;
        Component* component = nullptr;
    };
    // One pass of the loop: a processor slice, then every other component.
    void BeginLoop();
    void Pass();
    // The locked part of a pass; true when it ended a frame.
    bool Slice(uint8_t skip);
    void TrapAddresses(IoMap& map, int component, uint32_t match, uint32_t mask);

    Settings settings;
    std::unique_ptr<std::unique_ptr<IoMap>[]> ioMaps;
    int ioMapCount = 0;
    int currentIoMap = 0;
    ComponentSlot slots[5];
    int count = 0;

    Display* display = nullptr;
    Cpu* cpu = nullptr;
    Ula* ula = nullptr;
    TapeDeck* tapeDeck = nullptr;
    Plus3* plus3 = nullptr;

    // Run-loop state.
    std::thread loopThread;
    bool running = false;
    std::mutex passMutex;
    // A paused loop sleeps on this until resumed or stopped.
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    SteadyClock steadyClock;
    Clock* pacingClock = &steadyClock;
    MachineObserver nobody;
    MachineObserver* observer = &nobody;
    FramePacer pacer;
    std::atomic<int> exclusiveWaiters{0};
    Component* substitutes[5] = {};
    // The next slice's length, and the shorter one that ends at the tape's
    // next event, whatever it is (see Slice).
    uint32_t budget = 0;
    uint32_t eventBudget = 0;
    bool loopBegun = false;
    uint64_t frameLimit = 0;
    std::atomic<uint64_t> framesCompleted{0};  // read by other threads (tests, the interface)
    int lastMediaKinds = 0;
    std::string mediaError;
    // Why the last load of each disc ROM failed (empty once it loads), and
    // whether that was said.
    struct DiscRomFailure {
        std::string reason;
        bool said = false;
    };
    DiscRomFailure dfsRom, adfsRom;
    void ReportMissingDiscRom(DiscRomFailure& rom, int slot, const char* path);
    std::vector<std::string> mediaNotes;
    std::vector<std::string> slotNotes;
    void FitSidewaysSlots();
    void ReportMediaNotes() const;
    bool drawOnlyLastFrame = false;
    FrameEndHook* frameEndHook = nullptr;
};
