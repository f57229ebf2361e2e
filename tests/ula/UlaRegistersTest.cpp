// The ULA's registers: interrupt status and enable, interrupt clear and ROM
// paging with its lock, the keyboard page, and the control register.
#include <gtest/gtest.h>

#include "display/Display.h"
#include "tape/TapeDeck.h"
#include "fixtures/MachineHarness.h"

namespace {

class UlaRegisters : public ::testing::Test {
protected:
    UlaRegisters()
    {
        roms.AddFixture("os.rom", "ula_os");
        roms.AddFixture("basic.rom", "ula_basic");
        roms.Add("slot3.rom", RomFolder::Image("SLOT3"));
        // Interrupts too, so that every raised interrupt line is seen.
        h = std::make_unique<MachineHarness>(Settings{}, roms.path, MachineHarness::WITH_INTERRUPTS);
        h->Reset();
    }
    Ula& ula() { return h->GetUla(); }
    void Write(uint32_t address, uint8_t value) { h->GetMachine().RoutedWrite(address, 0, value, 0); }
    uint8_t Read(uint32_t address, uint32_t time = 0)
    {
        uint8_t value = 0xEE;
        uint32_t companion = 0xEE;
        h->GetMachine().RoutedRead(address, time, value, companion);
        EXPECT_EQ(companion, 0u);
        return value;
    }
    int IrqEvents()
    {
        int n = 0;
        for (Reported report : h->Events())
            n += report == Reported::InterruptAsserted;
        return n;
    }
    RomFolder roms;
    std::unique_ptr<MachineHarness> h;
};

}  // namespace

TEST_F(UlaRegisters, TrapsTheRegistersAndTheirMirrors)
{
    IoMap& map = h->GetMachine().CurrentIoMap();
    for (uint32_t reg : {0xFE00u, 0xFE05u, 0xFE06u, 0xFE07u})
        for (uint32_t mirror = 0; mirror < 0x100; mirror += 0x10)
            EXPECT_TRUE(map.IsTrapped(reg + mirror)) << std::hex << reg + mirror;
    EXPECT_FALSE(map.IsTrapped(0x8000));
    EXPECT_FALSE(map.IsTrapped(0xFC7F));
    EXPECT_EQ(h->GetMachine().CurrentIoMapIndex(), 0);
}

TEST_F(UlaRegisters, PowerOnBitIsClearedByReading)
{
    EXPECT_EQ(Read(0xFE00), 0x82);
    EXPECT_EQ(Read(0xFE10), 0x80);  // a mirror
    EXPECT_EQ(Read(0xFE00), 0x80);
    h->GetMachine().Reset();
    EXPECT_EQ(ula().InterruptEnable(), 0);
    EXPECT_EQ(Read(0xFE00), 0x82);
    // The write-only registers read as the OS ROM behind them.
    EXPECT_EQ(Read(0xFE05), h->Peek(0xFE05));
}

// Bit 3 (real-time clock) shows in bit 5 too, except in cassette output mode.
TEST_F(UlaRegisters, ClockBitShowsInBitFiveOutsideCassetteOutput)
{
    ula().UpdateInterrupts(0, 0xFF, 0x08);
    const struct {
        uint8_t control;
        uint8_t status;
    } cases[] = {{0x00, 0xA8}, {0x02, 0xA8}, {0x04, 0x88}, {0x06, 0xA8}};
    Read(0xFE00);
    for (const auto& c : cases) {
        Write(0xFE07, c.control);
        EXPECT_EQ(Read(0xFE00), c.status) << int(c.control);
    }
    // In output mode bit 5 is the cassette's own.
    ula().UpdateInterrupts(0, 0xFF, 0x20);
    Write(0xFE07, 0x04);
    EXPECT_EQ(Read(0xFE00), 0xA8);
    ula().UpdateInterrupts(0, 0xDF, 0);
    EXPECT_EQ(Read(0xFE00), 0x88);
}

// The master bit follows enabled sources; the line is broadcast on every
// update, changed or not.
TEST_F(UlaRegisters, InterruptsAndTheirLine)
{
    Read(0xFE00);
    Write(0xFE00, 0xFF);
    EXPECT_EQ(ula().InterruptEnable(), 0x7C);
    EXPECT_FALSE(h->IrqLine());

    ula().UpdateInterrupts(0, 0xFF, 0x04);  // display end
    EXPECT_EQ(Read(0xFE00), 0x85);
    EXPECT_TRUE(h->IrqLine());
    ula().UpdateInterrupts(0, 0xFF, 0x08);
    EXPECT_EQ(IrqEvents(), 2);
    Write(0xFE00, 0x7C);  // unchanged enable: no update
    EXPECT_EQ(IrqEvents(), 2);

    Write(0xFE05, 0x10);  // clear display end; the clock is still pending
    EXPECT_EQ(Read(0xFE00), 0xA9);
    EXPECT_TRUE(h->IrqLine());
    EXPECT_EQ(IrqEvents(), 3);

    Write(0xFE00, 0x04);  // the clock is not enabled
    EXPECT_EQ(Read(0xFE00) & 0x01, 0);
    EXPECT_FALSE(h->IrqLine());

    ula().UpdateInterrupts(0, 0xFF, 0x44);
    Write(0xFE05, 0x80 | 0x30);  // bit 7 ignored: display end and clock cleared
    EXPECT_EQ(ula().InterruptStatus(), 0xC0);
    Write(0xFE05, 0x40);
    EXPECT_EQ(ula().InterruptStatus(), 0x80);

    // A reset sets both registers without touching the line.
    ula().UpdateInterrupts(0, 0xFF, 0x04);
    EXPECT_TRUE(h->IrqLine());
    h->GetMachine().GetComponent(1)->Notify(Message::Reset(), 0);
    EXPECT_EQ(ula().InterruptStatus(), 0x82);
    EXPECT_TRUE(h->IrqLine());
}

// While BASIC or the keyboard is in, pages 0-7 are reached only through a
// page of 12 or more; an empty slot reads as the floating bus (each byte the
// high byte of its address).
TEST_F(UlaRegisters, PagingAndItsLock)
{
    ASSERT_TRUE(ula().LoadRom("%ROMPATH%/slot3.rom", 3));
    const struct {
        std::vector<uint8_t> writes;
        uint8_t page;
        uint8_t seen;  // at 0x8000
    } cases[] = {
        {{10, 3}, 10, 'B'},
        {{12, 3}, 3, 'S'},
        {{10, 0x30 | 3}, 10, 'B'},  // interrupt clear bits do not lift the lock
        {{10, 12, 3}, 3, 'S'},
        {{10, 5}, 10, 'B'},
        {{12, 5}, 5, 0x80},  // empty slot 5
        {{12, 15}, 15, 0x80},  // empty slot 12
        {{12, 11}, 11, 'B'},
        {{8, 3}, 8, 0x80},  // the keyboard locks too
    };
    for (const auto& c : cases) {
        Write(0xFE05, 12);
        Write(0xFE05, 0);
        for (uint8_t v : c.writes)
            Write(0xFE05, v);
        EXPECT_EQ(ula().RomPage(), c.page) << int(c.writes.back());
        uint8_t seen = c.page == 8 ? Read(0x8000) : h->Peek(0x8000);
        EXPECT_EQ(seen, c.seen);
    }
}

// Every page whose slot is empty reads, at each address, the high byte of
// that address, and keeps nothing written to it; pages 10 and 11 are BASIC.
TEST_F(UlaRegisters, EmptySlotsReadAsTheFloatingBus)
{
    ASSERT_TRUE(ula().LoadRom("%ROMPATH%/slot3.rom", 3));
    for (uint8_t page : {0, 1, 2, 4, 5, 6, 7, 12, 13, 14, 15}) {
        Write(0xFE05, 12);
        Write(0xFE05, page);
        ASSERT_EQ(ula().RomPage(), page);
        for (uint16_t address : {0x8000, 0x80FF, 0x8100, 0x9A5C, 0xBF00, 0xBFFF}) {
            h->Poke(address, 0x3C);
            EXPECT_EQ(h->Peek(address), address >> 8) << int(page) << " " << std::hex << address;
        }
    }
    for (uint8_t page : {10, 11}) {
        Write(0xFE05, 12);
        Write(0xFE05, page);
        EXPECT_EQ(h->Peek(0x8000), 'B') << int(page);
    }
    Write(0xFE05, 12);
    Write(0xFE05, 3);
    EXPECT_EQ(h->Peek(0x8000), 'S');

    // A slot emptied while loaded floats from its next paging on.
    ula().SetSlotType(3, Ula::SLOT_EMPTY);
    Write(0xFE05, 12);
    Write(0xFE05, 3);
    EXPECT_EQ(h->Peek(0x8000), 0x80);
    EXPECT_EQ(h->Peek(0xA123), 0xA1);
}

TEST_F(UlaRegisters, ClearingWhileBasicIsPagedKeepsBasic)
{
    Write(0xFE05, 10);
    Write(0xFE00, 0x0C);
    ula().UpdateInterrupts(0, 0xFF, 0x0C);
    Write(0xFE05, 0x30);
    EXPECT_EQ(ula().InterruptStatus() & 0x0D, 0);
    EXPECT_FALSE(h->IrqLine());
    EXPECT_EQ(ula().RomPage(), 10);
    EXPECT_EQ(h->Peek(0x8000), 'B');
}

// Pages 8 and 9 put the keyboard into 0x8000-0xBFFF through IoMap 1.
TEST_F(UlaRegisters, KeyboardPage)
{
    Machine& m = h->GetMachine();
    Write(0xFE05, 8);
    EXPECT_EQ(m.CurrentIoMapIndex(), 1);
    EXPECT_TRUE(ula().KeyboardPaged());
    EXPECT_TRUE(m.CurrentIoMap().IsTrapped(0x8000));
    EXPECT_TRUE(m.CurrentIoMap().IsTrapped(0xBFFF));
    EXPECT_FALSE(m.CurrentIoMap().IsTrapped(0xC000));
    for (uint32_t reg : {0xFE00u, 0xFE05u, 0xFE06u, 0xFE07u})
        EXPECT_TRUE(m.CurrentIoMap().IsTrapped(reg + 0x30)) << std::hex << reg;  // in IoMap 1 too
    // No key is down: the rows read 0, the upper four lines float.
    EXPECT_EQ(Read(0x8000), 0x80);
    EXPECT_EQ(Read(0xBFFF), 0xB0);

    Write(0xFE05, 8);
    Write(0xFE05, 9);
    EXPECT_EQ(m.CurrentIoMapIndex(), 1);
    // Writes to the keyboard page land in the sink, never in BASIC.
    h->Poke(0x8000, 0x77);
    EXPECT_EQ(h->Peek(0x8000), 'B');

    Write(0xFE05, 10);
    EXPECT_EQ(m.CurrentIoMapIndex(), 0);
    EXPECT_FALSE(ula().KeyboardPaged());
    EXPECT_EQ(h->Peek(0x8000), 'B');
}

// The keyboard drives only the four row lines: the upper four bits of a read
// are the floating bus (the address's high byte), over the rows of every
// column whose address line is low.
TEST_F(UlaRegisters, KeyboardReadsDriveOnlyTheRowLines)
{
    // Injected keys go down as the keyboard's reads see them, and stay down
    // while steps remain: a last step that changes nothing holds them.
    ula().BeginKeySequence();
    ula().PressKey(0, 0x01);
    ula().PressKey(13, 0x08);
    ula().PressKey(0, 0);
    ula().SetStepDelay(100 * FRAME_CYCLES);
    for (int frame = 0; frame < 30 && !(ula().Keys().Column(0) && ula().Keys().Column(13)); ++frame) {
        h->RunFrames(1);
        Write(0xFE05, 8);
        Read(0x8000, ula().Time());  // a scan of every column
    }
    ASSERT_EQ(ula().Keys().Column(0), 0x01);
    ASSERT_EQ(ula().Keys().Column(13), 0x08);
    Write(0xFE05, 8);
    const struct {
        uint16_t address;
        uint8_t value;
    } cases[] = {
        {0xBFFF, 0xB0},  // no column
        {0xBFFE, 0xB1},  // column 0
        {0x9FFF, 0x98},  // column 13
        {0x9FFE, 0x99},  // both
        {0xAFFD, 0xA0},  // column 1: no key
        {0x8000, 0x89},  // every column
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.address), c.value) << std::hex << c.address;
}

namespace {

// A list slot that counts the IoMap announcements reaching it.
class IoMapCounter final : public Component {
public:
    explicit IoMapCounter(Component& inner) : inner(inner) {}
    int Attach(Machine* machine, int index) override { return inner.Attach(machine, index); }
    bool Write(uint32_t a, uint32_t t, uint8_t v, uint32_t c) override { return inner.Write(a, t, v, c); }
    bool Read(uint32_t a, uint32_t t, uint8_t& v, uint32_t& c) override { return inner.Read(a, t, v, c); }
    bool Notify(const Message& message, uint32_t time) override
    {
        announcements += message.kind == MSG_IOMAP;
        return inner.Notify(message, time);
    }
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override { return inner.Run(cycles, skipFrame); }
    int announcements = 0;

private:
    Component& inner;
};

}  // namespace

// Paging the keyboard in switches to IoMap 1 once, however often a keyboard
// page is written, and paging it out switches back once.
TEST_F(UlaRegisters, KeyboardPagingSwitchesIoMapOnceAndBack)
{
    Machine& m = h->GetMachine();
    IoMapCounter counter(m.GetTapeDeck());
    m.SubstituteComponent(3, &counter);
    m.Configure(m.CurrentSettings());
    counter.announcements = 0;
    Write(0xFE05, 8);
    Write(0xFE05, 8);
    Write(0xFE05, 9);
    EXPECT_EQ(counter.announcements, 1);
    EXPECT_EQ(m.CurrentIoMapIndex(), 1);
    Write(0xFE05, 10);
    Write(0xFE05, 11);
    EXPECT_EQ(counter.announcements, 2);
    EXPECT_EQ(m.CurrentIoMapIndex(), 0);
    m.SubstituteComponent(3, nullptr);
    m.Configure(m.CurrentSettings());
}

// Configuring again goes back to IoMap 0; the keyboard can be paged in again.
TEST_F(UlaRegisters, KeyboardAfterReconfiguring)
{
    Machine& m = h->GetMachine();
    Write(0xFE05, 9);
    m.Configure(Settings{});
    EXPECT_EQ(m.CurrentIoMapIndex(), 0);
    EXPECT_FALSE(ula().KeyboardPaged());
    Write(0xFE05, 8);
    EXPECT_EQ(m.CurrentIoMapIndex(), 1);
    Write(0xFE05, 10);
    EXPECT_EQ(m.CurrentIoMapIndex(), 0);
    EXPECT_EQ(h->Peek(0x8000), 'B');
}

TEST_F(UlaRegisters, WritableAndReadOnlySlots)
{
    ASSERT_TRUE(ula().LoadRom("%ROMPATH%/slot3.rom", 3));
    Write(0xFE05, 12);
    Write(0xFE05, 3);
    h->Poke(0x8001, 0x5A);
    EXPECT_EQ(h->Peek(0x8001), 'L');  // ROM: the write went to the sink

    ula().SetSlotType(3, Ula::SLOT_WRITABLE);
    Write(0xFE05, 12);
    Write(0xFE05, 3);
    h->Poke(0x8001, 0x5A);
    EXPECT_EQ(h->Peek(0x8001), 0x5A);

    // Paged out and in again, the slot kept what was written.
    Write(0xFE05, 12);
    Write(0xFE05, 3);
    EXPECT_EQ(h->Peek(0x8001), 0x5A);
    EXPECT_EQ(ula().SlotType(3), Ula::SLOT_WRITABLE);
    EXPECT_EQ(ula().SlotType(16), Ula::SLOT_EMPTY);
    ula().SetSlotType(-1, Ula::SLOT_ROM);  // out of range: ignored
}

// What each write to 0xFE07 sets off, against the last value written.
TEST(UlaControl, DecodesTheControlRegister)
{
    const struct {
        uint8_t last, value;
        bool screenMode;
        int mode;
        bool sound, soundOn, cassette;
        int cassetteMode;
        bool motor, caps;
    } cases[] = {
        {0x00, 0x38, true, 4, false, false, false, 0, false, false},  // 7 shows as 4
        {0x00, 0x30, true, 6, false, false, false, 0, false, false},
        {0x30, 0x00, true, 0, false, false, false, 0, false, false},
        {0x30, 0xB0, false, 0, false, false, false, 0, false, true},  // bit 7 alone
        {0xB0, 0x30, false, 0, false, false, false, 0, false, false},
        {0x00, 0x02, false, 0, true, true, true, 2, false, false},  // sound on
        {0x02, 0x06, false, 0, true, false, true, 2, false, false},
        {0x06, 0x04, false, 0, true, false, true, 1, false, false},  // cassette output
        {0x04, 0x44, false, 0, false, false, true, 1, true, false},  // motor only
        {0x44, 0x00, false, 0, true, false, true, 0, false, false},
        {0x0A, 0x0A, false, 0, false, false, false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.last) << " -> " << int(c.value));
        Ula::ControlChange d = Ula::DecodeControl(c.last, c.value);
        EXPECT_EQ(d.screenMode, c.screenMode);
        if (c.screenMode) {
            EXPECT_EQ(d.mode, c.mode);
        }
        EXPECT_EQ(d.sound, c.sound);
        if (c.sound) {
            EXPECT_EQ(d.soundOn, c.soundOn);
        }
        EXPECT_EQ(d.cassette, c.cassette);
        if (c.cassette) {
            EXPECT_EQ(d.cassetteMode, c.cassetteMode);
            EXPECT_EQ(d.motor, c.motor);
        }
        EXPECT_EQ(d.capsLockLed, c.caps);
    }
}

// Mode changes reach the Display, which queues them and sets the memory
// timing; mode 7 is mode 4, and a change of the LED bit alone reaches nobody.
TEST_F(UlaRegisters, ControlRegisterDrivesTheDisplay)
{
    Display& display = h->GetMachine().GetDisplay();
    uint32_t queued = display.PendingEvents();
    Write(0xFE07, 0x20);  // mode 4
    EXPECT_EQ(display.PendingEvents(), queued + 1);
    Write(0xFE07, 0x38);  // "mode 7": still 4, so the Display has nothing to queue
    EXPECT_EQ(display.PendingEvents(), queued + 1);
    Write(0xFE07, 0xB8);
    EXPECT_TRUE(ula().CapsLockLed());
    EXPECT_EQ(display.PendingEvents(), queued + 1);
    Write(0xFE07, 0x30);  // mode 6
    EXPECT_EQ(display.PendingEvents(), queued + 2);
}

// Sound events are queued only for new values: the divider when it changes,
// on/off when bits 1-2 change.
TEST_F(UlaRegisters, ControlAndDividerQueueSoundEvents)
{
    SoundGenerator& sound = ula().Sound();
    Machine& m = h->GetMachine();
    auto last = [&] { return std::make_pair(sound.LastEvent().kind, sound.LastEvent().time); };
    using Sound = SoundGenerator;

    m.RoutedWrite(0xFE07, 100, 0x02, 0);  // sound on
    EXPECT_EQ(last(), std::make_pair(uint32_t(Sound::SOUND_ON), 100u));
    m.RoutedWrite(0xFE07, 200, 0x82, 0);  // the LED alone
    m.RoutedWrite(0xFE07, 250, 0x9A, 0);  // and a mode change
    EXPECT_EQ(last(), std::make_pair(uint32_t(Sound::SOUND_ON), 100u));
    m.RoutedWrite(0xFE07, 300, 0x9E, 0);  // bits 1-2 = 11: off
    EXPECT_EQ(last(), std::make_pair(uint32_t(Sound::SOUND_OFF), 300u));

    m.RoutedWrite(0xFE06, 400, 31, 0);
    EXPECT_EQ(last(), std::make_pair(uint32_t(Sound::SOUND_DIVIDER), 400u));
    EXPECT_EQ(sound.LastEvent().value, 31);
    m.RoutedWrite(0xFE16, 500, 31, 0);  // a mirror, same value
    EXPECT_EQ(last(), std::make_pair(uint32_t(Sound::SOUND_DIVIDER), 400u));
}

TEST_F(UlaRegisters, ControlRegisterKeepsTheCapsLed)
{
    Write(0xFE07, 0x80);
    EXPECT_TRUE(ula().CapsLockLed());
    Write(0xFE07, 0x00);
    EXPECT_FALSE(ula().CapsLockLed());
}

TEST_F(UlaRegisters, MessagesAndTime)
{
    Component& c = *h->GetMachine().GetComponent(1);
    ula().SetVolume(200);
    EXPECT_TRUE(c.Notify(Message::Stopped(), 0));
    EXPECT_FALSE(c.Notify(Message::IrqLine(false), 0));

    // A frame ended at the attach: the next stop is the half frame.
    EXPECT_EQ(c.Run(1000, 0), FRAME_CYCLES / 2 - 1000);
    EXPECT_EQ(ula().Time(), 1000u);
    h->GetMachine().Configure(Settings{});  // attaching again restarts the clock
    EXPECT_EQ(ula().Time(), 0u);
    EXPECT_EQ(ula().SlotType(Ula::SLOT_BASIC), Ula::SLOT_ROM);
}

// The two video interrupts: the real-time clock at the half frame (displayed
// line 100), display end at the frame end. Run asks to be called at each.
TEST_F(UlaRegisters, RaisesTheRealTimeClockAndDisplayEndInterrupts)
{
    Component& c = *h->GetMachine().GetComponent(1);
    EXPECT_EQ(c.Run(0, 0), 19968u);  // a frame ended at the attach
    auto clear = [&] { ula().Write(0xFE05, 0, 0x70 | 10, 0); };
    clear();
    EXPECT_EQ(c.Run(19967, 0), 1u);
    EXPECT_EQ(Read(0xFE00) & 0x0C, 0);
    EXPECT_EQ(c.Run(1, 0), 19968u);  // at the half frame
    EXPECT_EQ(Read(0xFE00) & 0x0C, 0x08);
    clear();
    EXPECT_EQ(c.Run(19967, 0), 1u);
    EXPECT_EQ(Read(0xFE00) & 0x0C, 0);
    EXPECT_EQ(c.Run(1, 0), 19968u);  // at the frame end
    EXPECT_EQ(Read(0xFE00) & 0x0C, 0x04);
}
