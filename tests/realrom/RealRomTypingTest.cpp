// Typed text reaches the real operating system whole: across disc access
// with interrupts off, across a program that leaves the keyboard unread for
// seconds, at turbo speed, and during a normal-speed tape load, which the
// keys must not disturb.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "disc/Plus3.h"
#include "fixtures/AdfsImage.h"
#include "fixtures/RealRoms.h"
#include "machine/Clock.h"
#include "support/TempDir.h"
#include "tape/TestTape.h"

namespace {

// Runs until `done` holds, at most `frames` frames, 10 at a time.
template <typename Done>
bool RunUntil(RealRomMachine& m, int frames, Done done)
{
    for (int i = 0; i < frames && !done(); i += 10)
        m.RunFrames(10);
    return done();
}

}  // namespace

TEST(RealRomTyping, TextTypedAcrossDiscAccessArrivesWhole)
{
    // *MOUNT reads the disc with interrupts off while the next keys are
    // already queued: they wait for the OS to read them.
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"HELLO", 0x1900, 0x1900, adfs::Text("PRINT \"HI\"\r")});
    std::string path = dir / "typing.adf";
    disc.Write(path);

    Settings s = RealRomMachine::DefaultSettings();
    s.Plus3 = true;
    s.Autoload = false;
    s.Drive1WriteProtect = false;
    RealRomMachine m(s);
    m.GetMachine().ChooseDiscRom(true, nullptr, 3);
    ASSERT_TRUE(m.GetMachine().OpenMedia(path.c_str()));
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    m.Type("*MOUNT\r*SAVE X 3000 3200\r*CAT\rPRINT \"TYPED\";6*7\r");
    EXPECT_TRUE(m.RunUntilScreenHas("TYPED42", 1500)) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("*SAVE X 3000 3200")) << m.ScreenDump();
    EXPECT_FALSE(m.ScreenHas("Bad command")) << m.ScreenDump();
    EXPECT_FALSE(m.ScreenHas("Mistake")) << m.ScreenDump();

    m.GetMachine().EjectMedia(2);  // written back
    std::optional<adfs::File> saved = adfs::Disc::ReadFile(TempDir::Read(path), "X");
    ASSERT_TRUE(saved.has_value()) << m.ScreenDump();
    EXPECT_EQ(saved->data.size(), 0x200u);
}

TEST(RealRomTyping, KeysWaitForAProgramThatLeavesTheKeyboardUnreadForSeconds)
{
    REQUIRE_REAL_ROMS();
    RealRomMachine m;
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    // At &0900: SEI, about five seconds of counting (30 x 65536 passes of
    // DEX/BNE), CLI, RTS.
    const uint8_t code[] = {
        0x78,              // SEI
        0xA9, 30,          // LDA #30
        0x85, 0x70,        // STA &70
        0xA2, 0x00,        // LDX #0
        0xA0, 0x00,        // LDY #0
        0xCA,              // loop: DEX
        0xD0, 0xFD,        // BNE loop
        0x88,              // DEY
        0xD0, 0xFA,        // BNE loop
        0xC6, 0x70,        // DEC &70
        0xD0, 0xF6,        // BNE loop
        0x58,              // CLI
        0x60,              // RTS
    };
    for (size_t i = 0; i < sizeof code; ++i)
        m.Harness().Poke(uint16_t(0x0900 + i), code[i]);
    m.Type("CALL &900\rPRINT \"AFTER\";6*7\r");
    // The second line is queued while the program runs: nobody reads it.
    ASSERT_TRUE(RunUntil(m, 300, [&] { return m.ScreenHas("CALL &900"); })) << m.ScreenDump();
    const Keyboard& keys = m.Harness().GetUla().Keys();
    m.RunFrames(150);  // three seconds
    EXPECT_GT(keys.PendingSteps(), 20u) << "the keys waited";
    EXPECT_TRUE(m.RunUntilScreenHas("AFTER42", 600)) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("PRINT \"AFTER\";6*7")) << m.ScreenDump();
}

TEST(RealRomTyping, TurboTypesTheSameText)
{
    // Turbo only stops the loop's pacing: injection follows emulated time
    // and the OS's reads, so the text arrives whole however fast it runs.
    REQUIRE_REAL_ROMS();
    RealRomMachine m;
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    Machine& machine = m.GetMachine();
    machine.SetTurbo(true);
    {
        auto lock = machine.Exclusive();
        m.Type("PRINT \"FAST\";3*7;\"TEXT\"\r");
    }
    machine.Start();
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        auto lock = machine.Exclusive();
        shown = m.ScreenHas("FAST21TEXT");
    }
    machine.Stop();
    EXPECT_TRUE(shown) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("PRINT \"FAST\";3*7;\"TEXT\"")) << m.ScreenDump();
}

TEST(RealRomTyping, AMultiFileTapeLoadsAtNormalSpeedWithHundredsOfKeysTypedMeanwhile)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    // LOADER: 10 CHAIN "PART2"; PART2: 60 lines of PRINT, seven blocks.
    testtape::Bytes loader = {0x0D, 0x00, 0x0A, 12, 0xD7, '"', 'P', 'A', 'R', 'T', '2', '"', 0x0D, 0xFF};
    testtape::File first{"LOADER", 0x0E00, 0x802B, loader};
    testtape::File second{"PART2", 0x0E00, 0x802B, testtape::BasicProgram(60)};
    ASSERT_GE(testtape::Blocks(second).size(), 6u);
    std::string path = dir / "two.uef";
    testtape::WriteBytes(path, testtape::UefImage(testtape::TapeChunks({first, second})));

    Settings s = RealRomMachine::DefaultSettings();
    s.Autoload = true;  // *TAPE, CHAIN"" once the start-up has ended
    RealRomMachine m(s);
    ASSERT_TRUE(m.GetMachine().OpenMedia(path.c_str()));
    m.Type(std::string(300, ' ').c_str());
    const Keyboard& keys = m.Harness().GetUla().Keys();
    // Watched every 10 frames: the OS's complaints scroll away later.
    bool complained = false;
    std::string complaint;
    auto watch = [&] {
        if (!complained && (m.ScreenHas("Data?") || m.ScreenHas("Block?") || m.ScreenHas("Rewind"))) {
            complained = true;
            complaint = m.ScreenDump();
        }
    };
    const testtape::Bytes& program = second.data;
    auto loaded = [&] {
        for (size_t i = 0; i < program.size(); ++i)
            if (m.Peek(uint16_t(0x0E00 + i)) != program[i])
                return false;
        return true;
    };
    ASSERT_TRUE(RunUntil(m, 3000, [&] {
        watch();
        return m.ScreenHas("PART2") || keys.PendingSteps() == 0;
    }));
    EXPECT_GT(keys.PendingSteps(), 100u) << "typing goes on while the tape loads";
    // Nominally 5 + 0.4 + 1 + 5 + 7 x 2.1 + 6 x 0.9 s, about 32 s: 1600 frames.
    EXPECT_TRUE(RunUntil(m, 1800, [&] {
        watch();
        return loaded();
    })) << m.ScreenDump();
    EXPECT_FALSE(complained) << complaint;
    // PART2 ran: its last line (the 60th) ends the listing it prints, and
    // BASIC is back at its prompt.
    EXPECT_TRUE(RunUntil(m, 500, [&] { return m.ScreenHas("IJKLMNOPQRSTUVWXYZAB\n>"); })) << m.ScreenDump();
}

TEST(RealRomTyping, AKeyHeldInTurboRepeatsAsOftenAsAtRealSpeed)
{
    // The user holds P for a time of the pacing clock (wall time in the
    // program; a virtual clock here, which passes only as the loop paces).
    // In turbo an unpaced loop would run seconds of the machine meanwhile,
    // and the operating system's auto-repeat would fill the line.
    REQUIRE_REAL_ROMS();
    auto heldP = [](bool turbo, uint32_t holdMs) {
        RealRomMachine m;
        EXPECT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
        VirtualClock clock;
        Machine& machine = m.GetMachine();
        machine.SetClock(&clock);
        machine.SetTurbo(turbo);
        Keyboard& keys = m.Harness().GetUla().Keys();
        m.RunFrames(5);
        const uint32_t start = clock.now;
        keys.SetKey(ElectronKey::P, true);
        for (int frames = 0; clock.now - start < holdMs && frames < 5000; ++frames)
            m.RunFrames(1);
        keys.SetKey(ElectronKey::P, false);
        m.RunFrames(50);
        std::string prompt;  // the last line at the prompt
        for (const std::string& line : m.Screen())
            if (!line.empty() && line[0] == '>')
                prompt = line;
        return prompt;
    };
    for (uint32_t holdMs : {200u, 1500u}) {
        SCOPED_TRACE(testing::Message() << holdMs << " ms");
        const std::string realSpeed = heldP(false, holdMs);
        EXPECT_EQ(heldP(true, holdMs), realSpeed);
        if (holdMs == 200)
            EXPECT_EQ(realSpeed, ">P");
        else
            EXPECT_GT(realSpeed.size(), 4u) << realSpeed;
    }
}
