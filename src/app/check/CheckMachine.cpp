/*
 * Hides a Machine behind plain numbers and strings, holding it in Parts with its observer and
 * clock. The constructor builds and resets it, Open puts in the medium and notes where the tape
 * stands, RunFrames moves time on, and the small queries read the state between frames. A missing
 * ROM is reported through the observer, so StartError has to be asked after construction. Picture
 * differs from the other queries in that it runs the machine too.
 */
#include "app/check/CheckMachine.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "machine/Clock.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "tape/TapeDeck.h"
#include "tape/TapeSource.h"
#include "ula/Keyboard.h"
#include "ula/Ula.h"

namespace check {

namespace {

// What the checker listens to: a halt and the ROMs that failed.
class Events final : public MachineObserver {
public:
    void ProcessorHalted() override { halted = true; }
    // The first ROM failure is kept and later ones are dropped; other fatal errors leave the text
    // empty.
    void Fatal(FatalError which, const std::string&) override
    {
        if (which == FatalError::OsRom && error.empty())
            error = "Unable to load OS ROM";
        else if (which == FatalError::BasicRom && error.empty())
            error = "Unable to load BASIC ROM";
    }
    std::atomic<bool> halted{false};
    std::string error;
};

}  // namespace

// Members are destroyed in reverse order, so the machine goes before the observer and clock it was
// given pointers to. Keep it declared after them.
struct CheckMachine::Parts {
    Events events;
    VirtualClock clock;
    std::unique_ptr<Machine> machine;
    uint64_t tapeStart = 0;  // the tape's place once it went in
};

CheckMachine::CheckMachine(bool fastTape) : parts(std::make_unique<Parts>())
{
    // The picture needs SDL's video, without a window: the dummy drivers.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL picks its drivers by these variables as it starts up, so both must be set before this
    // call.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    Settings settings;
    settings.FastTape = fastTape;
    settings.Autoload = true;
    settings.Autoconfigure = true;
    settings.Drive1WriteProtect = true;
    settings.Drive2WriteProtect = true;
    parts->machine = std::make_unique<Machine>(settings);
    Machine& m = *parts->machine;
    // Attached before Reset, so that what the reset reports reaches events.
    m.SetObserver(&parts->events);
    m.SetClock(&parts->clock);
    m.DrawOnlyLastFrame(true);  // no frame limit: none is drawn until Picture
    m.Reset();
}

CheckMachine::~CheckMachine() = default;

const std::string& CheckMachine::StartError() const { return parts->events.error; }

bool CheckMachine::Open(const std::string& path, std::string& error)
{
    Machine& m = *parts->machine;
    if (m.OpenMedia(path.c_str())) {
        // Taken once the medium is in, as TapeMoved compares the deck's later position with it.
        // Without a tape source TapeMoved is false whatever this holds.
        if (m.GetTapeDeck().Source())
            parts->tapeStart = m.GetTapeDeck().TapePosition();
        return true;
    }
    error = m.MediaError().empty() ? "not a tape, disc or snapshot" : m.MediaError();
    return false;
}

// The bits are tested in turn, so the lowest one set wins: 3 gives "tape". With none of the three
// set the answer is "snapshot".
std::string CheckMachine::Kind() const
{
    const int kinds = parts->machine->LastMediaKinds();
    if (kinds & 1)
        return "tape";
    if (kinds & 2)
        return "adfs";
    if (kinds & 4)
        return "dfs";
    return "snapshot";
}

std::vector<std::string> CheckMachine::Notes() const { return parts->machine->MediaNotes(); }

void CheckMachine::RunFrames(int frames) { parts->machine->RunFrames(uint64_t(frames)); }

uint8_t CheckMachine::Peek(uint16_t address) const
{
    uint8_t byte = 0;
    parts->machine->GetCpu().PeekMemoryByte(0xFFFF, address, byte);
    return byte;
}

uint16_t CheckMachine::ProgramCounter() const
{
    CpuRegisters r;
    parts->machine->GetCpu().GetRegisters(r);
    return r.PC;
}

uint8_t CheckMachine::StackPointer() const
{
    CpuRegisters r;
    parts->machine->GetCpu().GetRegisters(r);
    return r.S;
}

bool CheckMachine::Halted() const { return parts->events.halted; }

bool CheckMachine::TypingDone() const { return parts->machine->GetUla().Keys().PendingSteps() == 0; }

bool CheckMachine::MotorOn() const { return parts->machine->GetUla().Control() & 0x40; }

bool CheckMachine::DiscBusy() const
{
    const Machine& m = *parts->machine;
    return m.CurrentSettings().Plus3 && m.GetPlus3().ControllerBusy();
}

bool CheckMachine::TapeMoved() const
{
    TapeDeck& deck = parts->machine->GetTapeDeck();
    return deck.Source() && deck.TapePosition() != parts->tapeStart;
}

uint16_t CheckMachine::ScreenStart() const { return parts->machine->GetDisplay().ScreenStart(); }

// The machine ends one frame further on even when this returns false; rgb and the size are then
// left untouched.
bool CheckMachine::Picture(std::vector<uint8_t>& rgb, int& width, int& height)
{
    Machine& m = *parts->machine;
    Display& display = m.GetDisplay();
    display.SetDrawEveryFrame(true);
    m.RunFrames(1);
    display.SetDrawEveryFrame(false);
    // The Display's own buffer: no window is needed for the picture.
    const FrameBuffer& frame = display.Frame();
    if (frame.Format().yuv)
        return false;
    width = FrameBuffer::WIDTH;
    height = FrameBuffer::HEIGHT;
    rgb.resize(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const FrameColour c = frame.Pixel(x, y);
            // Three bytes a pixel, row after row without padding: at width 640, x = 1 and y = 2
            // start at byte (2 * 640 + 1) * 3 = 3843.
            uint8_t* out = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        }
    return true;
}

}  // namespace check
