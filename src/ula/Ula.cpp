#include "ula/Ula.h"

#include "cpu/Cpu.h"
#include "display/Display.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "tape/TapeDeck.h"

namespace {

// Interrupt status bits.
constexpr uint8_t INT_MASTER = 0x01;
constexpr uint8_t INT_POWER_ON = 0x02;
constexpr uint8_t INT_DISPLAY_END = 0x04;
constexpr uint8_t INT_RTC = 0x08;
constexpr uint8_t STATUS_AFTER_RESET = 0x82;
// Bits of interruptEnable that a write to 0xFE00 can set.
constexpr uint8_t ENABLE_BITS = 0x7C;

// Bits of 0xFE07.
constexpr uint8_t CTRL_COMMS = 0x06;     // cassette / sound mode
constexpr uint8_t CTRL_OUTPUT = 0x04;    // cassette output mode
constexpr uint8_t CTRL_SOUND = 0x02;     // sound generator on
constexpr uint8_t CTRL_MODE = 0x38;      // screen mode, bits 3-5
constexpr uint8_t CTRL_MOTOR = 0x40;
constexpr uint8_t CTRL_CAPS_LED = 0x80;

constexpr uint8_t PAGE_KEYBOARD = 8;

constexpr uint32_t HALF_FRAME = FRAME_CYCLES / 2;  // 19968: displayed line 100

}  // namespace

Ula::Ula(const Settings&) {}

Ula::~Ula() = default;

Cpu& Ula::GetCpu() const { return machine->GetCpu(); }

int Ula::SlotOf(int number)
{
    if (number == 10)
        return SLOT_BASIC;
    if (number > 10)
        return number - 3;
    return number;
}

int Ula::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    for (uint32_t reg : {0xFE00u, 0xFE05u, 0xFE06u, 0xFE07u})
        machine->SetTraps(index, reg, 0xFF0F);
    // The keyboard is read through 0x8000-0xBFFF while page 8 or 9 is in.
    machine->SelectIoMap(1);
    machine->TrapInCurrentMap(index, 0x8000, 0xC000);
    machine->SelectIoMap(0);
    // IoMap 0 is current again, so the keyboard is out whatever the page
    // register says; the next write of page 8 or 9 brings it back.
    keyboardPaged = false;
    slotTypes = 0;  // the ROMs are loaded again by ConfigureMemory
    userPages = ramPages = 0;
    sound.Restart();
    keyboard.Restart();
    time = 0;
    framePosition = FRAME_CYCLES;  // the first Run ends a frame
    return 1;
}

bool Ula::Write(uint32_t address, uint32_t t, uint8_t value, uint32_t)
{
    if (address == 0xFC7F) {
        WriteShadowControl(value);
        return false;
    }
    switch (address & 0xFF0F) {
    case 0xFE00: {
        uint8_t enable = value & ENABLE_BITS;
        if (enable != interruptEnable) {
            interruptEnable = enable;
            UpdateInterrupts(t, 0xFF, 0);
        }
        return false;
    }
    case 0xFE05:
        WritePaging(t, value);
        return false;
    case 0xFE06:
        if (value != lastFE06) {
            lastFE06 = value;
            sound.Divider(t, value);
        }
        return false;
    case 0xFE07:
        return WriteControl(t, value);
    default:
        return false;
    }
}

void Ula::WritePaging(uint32_t t, uint8_t v)
{
    uint8_t clear = uint8_t(((v & 0x10) ? 0x04 : 0) | ((v & 0x20) ? 0x08 : 0) | ((v & 0x40) ? 0x40 : 0));
    if (v & 0x70)
        UpdateInterrupts(t, uint8_t(~clear), 0);

    // While the keyboard or BASIC is in (pages 8-11), pages 0-7 are reached
    // only through a page of 12 or more.
    if ((romPage & 0x0C) == 0x08 && !(v & 0x08))
        return;
    if ((v & 0x0F) == romPage)
        return;
    romPage = v & 0x0F;

    if (romPage == PAGE_KEYBOARD || romPage == PAGE_KEYBOARD + 1) {
        if (keyboardPaged)
            return;
        // Reads of 0x8000-0xBFFF now reach Read (the keyboard); writes are lost.
        machine->SelectIoMap(1);
        if (pagedReads == NOT_PAGED || !pagedWritesSunk) {
            Cpu& cpu = GetCpu();
            for (int map = 0; map < PagedMapCount(); ++map) {
                cpu.EditMap(map);
                cpu.MapWriteSink(0x8000, sinkPage, 0x4000);
            }
            pagedWritesSunk = true;
        }
        keyboardPaged = true;
        return;
    }

    if (keyboardPaged) {
        machine->SelectIoMap(0);
        keyboardPaged = false;
    }
    int slot = SlotOf(romPage);
    int type = SlotType(slot);
    // Nothing answers for an empty slot: the data lines float. So too for a
    // slot still without memory of its own (a writable slot whose image never
    // loaded): its entry points at the RAM, which must not appear, let alone
    // be writable, at 0x8000.
    if (type == SLOT_EMPTY || slotPage[slot] == ramBase) {
        PageSlot(floatPage, true);
        return;
    }
    PageSlot(slotPage[slot], type != SLOT_WRITABLE);
}

void Ula::PageSlot(uint32_t storeAddress, bool readOnly)
{
    if (pagedReads == storeAddress && pagedWritesSunk == readOnly)
        return;
    if (pagedReads != NOT_PAGED && pagedWritesSunk && readOnly) {
        // From one ROM to another: the writes go to the sink already.
        Cpu& cpu = GetCpu();
        for (int map = 0; map < PagedMapCount(); ++map) {
            cpu.EditMap(map);
            cpu.MapRead(0x8000, storeAddress, 0x4000);
        }
        pagedReads = storeAddress;
        return;
    }
    MapPagedSlot(0x8000, storeAddress, 0x4000, readOnly);
}

bool Ula::WriteControl(uint32_t t, uint8_t v)
{
    ControlChange change = DecodeControl(lastFE07, v);
    lastFE07 = v;
    if (change.screenMode)
        machine->GetDisplay().SetScreenMode(t, change.mode);
    if (change.sound)
        sound.OnOff(t, change.soundOn);
    capsLockLed = change.capsLockLed;
    if (change.cassette)
        return machine->GetTapeDeck().SetMode(t, change.cassetteMode, change.motor);
    return false;
}

Ula::ControlChange Ula::DecodeControl(uint8_t last, uint8_t v)
{
    uint8_t changed = last ^ v;
    ControlChange c;
    if (changed & CTRL_MODE) {
        c.screenMode = true;
        c.mode = (v >> 3) & 7;
        if (c.mode == 7)
            c.mode = 4;  // mode 7 is not decoded: the ULA shows mode 4
    }
    if (changed & CTRL_COMMS) {
        c.sound = true;
        c.soundOn = (v & CTRL_COMMS) == CTRL_SOUND;
    }
    c.capsLockLed = (v & CTRL_CAPS_LED) != 0;
    if (changed & (CTRL_COMMS | CTRL_MOTOR)) {
        c.cassette = true;
        uint8_t comms = v & CTRL_COMMS;
        c.cassetteMode = comms == 0 ? 0 : comms == CTRL_OUTPUT ? 1 : 2;
        c.motor = (v & CTRL_MOTOR) != 0;
    }
    return c;
}

bool Ula::Read(uint32_t address, uint32_t t, uint8_t& value, uint32_t& companion)
{
    companion = 0;
    if (address < 0xC000) {
        // Only 0x8000-0xBFFF comes here, while the keyboard is paged in. The
        // keyboard drives the four row lines; the upper four data lines float
        // and keep the last byte on the bus, the address's high byte.
        value = uint8_t(((address >> 8) & 0xF0) | (keyboard.ReadMatrix(address) & 0x0F));
        keyboard.NoteRead(address, t);
        return false;
    }
    if ((address & 0xFF0F) == 0xFE00) {
        value = interruptStatus;
        // Outside cassette output mode the real-time clock bit shows in bit 5 too.
        if ((lastFE07 & CTRL_COMMS) != CTRL_OUTPUT)
            value |= uint8_t((interruptStatus & INT_RTC) << 2);
        interruptStatus &= uint8_t(~INT_POWER_ON);
        return false;
    }
    // The write-only registers read as the memory behind them.
    GetCpu().PeekMemory(0xFFFF, address, value, companion);
    return false;
}

bool Ula::Notify(const Message& message, uint32_t)
{
    switch (message.kind) {
    case MSG_STOPPED:
        sound.Mute();
        return true;
    case MSG_STARTING:
        sound.Unmute();
        PostRomFailures();
        return true;
    case MSG_RESET:
        interruptStatus = STATUS_AFTER_RESET;
        interruptEnable = 0;
        keyboard.NoteReset();
        return true;
    default:
        return false;
    }
}

void Ula::PostRomFailures()
{
    for (int i = 0; i < romFailureCount; ++i)
        machine->ReportFatal(romFailures[i], romFailures[i] == FatalError::OsRom ? osRomError : basicRomError);
    romFailureCount = 0;
}

// Called at least at every half frame and frame end, where the two video
// interrupts come: the real-time clock at displayed line 100, display end
// after the last displayed line.
uint32_t Ula::Run(uint32_t cycles, uint8_t)
{
    time += cycles;
    if (machine)
        keyboard.Scan(*machine, this, time, capsLockLed);
    sound.Run(time);
    framePosition += cycles;
    if (framePosition == HALF_FRAME)
        UpdateInterrupts(time, 0xFF, INT_RTC);
    if (framePosition >= FRAME_CYCLES) {
        UpdateInterrupts(time, 0xFF, INT_DISPLAY_END);
        framePosition -= FRAME_CYCLES;
    }
    return framePosition < HALF_FRAME ? HALF_FRAME - framePosition : FRAME_CYCLES - framePosition;
}

void Ula::UpdateInterrupts(uint32_t t, uint8_t keep, uint8_t set)
{
    interruptStatus = uint8_t((interruptStatus & keep) | set);
    if (!machine)
        return;
    // The line is broadcast on every call, whether it changed or not.
    if (interruptStatus & interruptEnable) {
        interruptStatus |= INT_MASTER;
        machine->Broadcast(Message::IrqLine(true), t);
    } else {
        interruptStatus &= uint8_t(~INT_MASTER);
        machine->Broadcast(Message::IrqLine(false), t);
    }
}

void Ula::SetSlotType(int slot, int type)
{
    if (slot < 0 || slot > 15)
        return;
    slotTypes = (slotTypes & ~(3u << (2 * slot))) | (uint32_t(type & 3) << (2 * slot));
}

int Ula::SlotType(int slot) const
{
    if (slot < 0 || slot > 15)
        return SLOT_EMPTY;
    return int((slotTypes >> (2 * slot)) & 3);
}

void Ula::BeginKeySequence() { keyboard.BeginKeySequence(time); }
void Ula::PressKey(int column, uint8_t bits) { keyboard.PressKey(column, bits); }
void Ula::ReleaseKey(int column, uint8_t bits) { keyboard.ReleaseKey(column, bits); }
void Ula::SetStepDelay(uint32_t cycles) { keyboard.SetStepDelay(cycles); }
void Ula::WaitForStartUp() { keyboard.WaitForStartUp(); }
size_t Ula::TypeText(const char* text) { return keyboard.TypeText(text); }
