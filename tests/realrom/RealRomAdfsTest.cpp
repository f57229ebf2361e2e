// ADFS 1.00 in the Plus 3, on discs the tests make: the OS's and BASIC's
// file operations, checked on the screen and in the image file the machine
// writes back when it goes.
//
// Commands are typed one at a time, each after the prompt came back, so no
// key is typed while ADFS reads the disc with interrupts off.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/AdfsImage.h"
#include "fixtures/RealRoms.h"
#include "machine/Rewinder.h"
#include "support/TempDir.h"

namespace {

Settings WithPlus3(bool writeProtect = false)
{
    Settings s = RealRomMachine::DefaultSettings();
    s.Plus3 = true;
    s.Autoload = false;
    s.Drive1WriteProtect = writeProtect;
    return s;
}

// The screen as text that flows on: a full row runs on into the next, as a
// long line typed at the prompt does.
std::string ScreenFlow(RealRomMachine& m)
{
    std::string flow;
    for (const std::string& line : m.Screen()) {
        flow += line;
        if (line.size() < 40)
            flow += "\n";
    }
    while (flow.size() > 1 && flow[flow.size() - 1] == '\n' && flow[flow.size() - 2] == '\n')
        flow.pop_back();
    return flow;
}

// BASIC waits at its prompt on the last line (the cursor cell reads as '?'
// or '_' as it flashes).
bool AtPrompt(RealRomMachine& m)
{
    std::vector<std::string> lines = m.Screen();
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return false;
    const std::string& last = lines.back();
    return last == ">" || last == ">?" || last == ">_";
}

// A machine with the Plus 3 and ADFS 1.00, an image in drive 0, at BASIC's
// prompt. The image is written back when the machine goes (Finish).
class AdfsMachine {
public:
    explicit AdfsMachine(const std::string& imagePath, bool writeProtect = false)
        : path(imagePath), m(std::make_unique<RealRomMachine>(WithPlus3(writeProtect)))
    {
        // ADFS into its slot, as auto-configuration puts it there.
        m->GetMachine().ChooseDiscRom(true, nullptr, 3);
        opened = m->GetMachine().OpenMedia(path.c_str()) && m->RunUntilPrompt();
    }

    bool Ready() const { return opened; }
    RealRomMachine& Machine() { return *m; }

    // Types `command` and a RETURN and runs until the prompt is back; the
    // text printed between the command's line and the new prompt (an error
    // report, a listing), or "(no prompt)" with the screen when it never came.
    std::string Run(const std::string& command, uint64_t frames = 3000)
    {
        m->Type((command + "\r").c_str());
        uint64_t done = 0;
        for (; done < frames && m->Harness().GetUla().Keys().PendingSteps(); ++done)
            m->RunFrames(1);
        // Back at the prompt, and still there with the same text 0.8 s on:
        // *EXEC's lines come after the prompt that follows the command.
        std::string flow;
        while (done < frames) {
            for (; done < frames && !AtPrompt(*m); done += 5)
                m->RunFrames(5);
            flow = WithoutCursor(ScreenFlow(*m));
            m->RunFrames(SETTLE_FRAMES);
            done += SETTLE_FRAMES;
            if (AtPrompt(*m) && WithoutCursor(ScreenFlow(*m)) == flow)
                break;
        }
        if (!AtPrompt(*m))
            return "(no prompt)\n" + flow;
        std::string echo = ">" + command + "\n";
        size_t at = flow.rfind(echo);
        // A line that ends by clearing the screen leaves only what it
        // printed after that.
        if (at == std::string::npos && command.size() >= 4 && command.compare(command.size() - 4, 4, ":CLS") == 0) {
            at = 0;
            echo.clear();
        }
        size_t end = flow.rfind('>');
        if (at == std::string::npos || end < at + echo.size())
            return "(command not echoed)\n" + flow;
        std::string out = flow.substr(at + echo.size(), end - at - echo.size());
        // The blank line before an error report and the line ends.
        while (!out.empty() && out.front() == '\n')
            out.erase(out.begin());
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Lets the machine go, which writes the disc back; the image file's bytes.
    std::string Finish()
    {
        m.reset();
        return TempDir::Read(path);
    }

private:
    static constexpr uint64_t SETTLE_FRAMES = 40;

    static std::string WithoutCursor(std::string flow)
    {
        while (!flow.empty() && (flow.back() == '\n' || flow.back() == '?' || flow.back() == '_'))
            flow.pop_back();
        return flow + "\n";
    }

    std::string path;
    std::unique_ptr<RealRomMachine> m;
    bool opened = false;
};

struct ImageKind {
    const char* extension;
    uint32_t sectors;
};
const ImageKind IMAGE_KINDS[] = {{"adf", adfs::Disc::MEDIUM}, {"adl", adfs::Disc::LARGE}};

// A command and what it prints.
struct Step {
    const char* command;
    const char* output;
};

void RunSteps(AdfsMachine& adfs, const std::vector<Step>& steps)
{
    for (const Step& step : steps)
        EXPECT_EQ(adfs.Run(step.command), step.output) << "after " << step.command;
}

// Four-byte words of a pattern that BASIC makes as !I%=I%*&9E37.
adfs::Bytes Pattern(uint32_t from, uint32_t to)
{
    adfs::Bytes bytes;
    for (uint32_t a = from; a < to; a += 4)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t((a * 0x9E37u) >> (8 * i)));
    return bytes;
}

}  // namespace

TEST(RealRomAdfs, CatListsTheFilesOfADiscTheTestsMake)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"HELLO", 0x1900, 0x1900, adfs::Text("PRINT \"HI\"\r")});
    disc.Add({"DATA", 0x3000, 0x3000, adfs::Bytes(700, 0x55)});
    disc.Write(dir / "test.adf");

    RealRomMachine m(WithPlus3());
    m.GetMachine().ChooseDiscRom(true, nullptr, 3);
    ASSERT_TRUE(m.GetMachine().OpenMedia((dir / "test.adf").c_str()));
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    m.Type("*CAT\r");
    EXPECT_TRUE(m.RunUntilScreenHas("HELLO", 500)) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("DATA")) << m.ScreenDump();
}

// ADFS 1.00 selects itself at power-on without reading the disc: its copy of
// the free-space map is not loaded (the workspace is blank, whose check byte
// is wrong) and it has no current directory. Until *MOUNT or *CAT reads the
// disc, opening a file says "Bad FS map" and saving one "No directory".
TEST(RealRomAdfs, AdfsStartsUnmountedUntilMountReadsTheDisc)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"!BOOT", 0, 0, adfs::Text("PRINT \"BOOTED\"\r")});
    disc.Write(dir / "boot.adf");

    AdfsMachine adfs(dir / "boot.adf");
    ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
    RunSteps(adfs, {
                       {"*SAVE X 3000 3200", "No directory"},
                       {"*EXEC !BOOT", "Bad FS map"},
                       {"*MOUNT", ""},
                       {"*EXEC !BOOT", ">PRINT \"BOOTED\"\nBOOTED"},
                       {"*SAVE X 3000 3200", ""},
                   });
    std::string image = adfs.Finish();
    EXPECT_EQ(adfs::Disc::Names(image), (std::vector<std::string>{"!BOOT", "X"}));
}

// With drive 1 write-protected (the setting's default) ADFS reads the disc
// and refuses every change; the image file stays as it was.
TEST(RealRomAdfs, AWriteProtectedDriveRefusesChangesAndKeepsTheImage)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"NOTE", 0x3000, 0x3000, adfs::Text("SOME TEXT\r")});
    const std::string path = dir / "protected.adf";
    disc.Write(path);
    const std::string before = TempDir::Read(path);

    AdfsMachine adfs(path, true);
    ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
    RunSteps(adfs, {
                       {"*MOUNT", ""},
                       {"*LOAD NOTE", ""},
                       {"*SAVE X 3000 3100", "Disc protected"},
                       {"*DELETE NOTE", "Disc protected"},
                       {"*CDIR SUB", "Disc protected"},
                   });
    EXPECT_EQ(adfs.Machine().Peek(0x3000), 'S');
    EXPECT_TRUE(adfs.Finish() == before);
}

// The file operations after *MOUNT, on a one-sided .adf and a two-sided .adl.
TEST(RealRomAdfs, FileOperationsWorkOnBothKindsOfImage)
{
    REQUIRE_REAL_ROM("adfs.rom");
    for (const ImageKind& kind : IMAGE_KINDS) {
        SCOPED_TRACE(kind.extension);
        TempDir dir;
        adfs::Disc disc(kind.sectors);
        disc.Add({"!BOOT", 0, 0, adfs::Text("A%=6*7\rPRINT \"BOOTED \";A%\r")});
        disc.Add({"NOTE", 0, 0, adfs::Text("SOME TEXT\r\n")});
        const std::string path = dir / (std::string("ops.") + kind.extension);
        disc.Write(path);

        AdfsMachine adfs(path);
        ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
        RunSteps(adfs, {
                           {"*MOUNT", ""},
                           {"*EXEC !BOOT", ">A%=6*7\n>PRINT \"BOOTED \";A%\nBOOTED 42"},
                           // Neither ADFS 1.00 nor OS 1.00 has *TYPE: ADFS
                           // looks for a program of that name.
                           {"*TYPE NOTE", "Bad command"},
                           {"F%=OPENIN\"NOTE\":REPEAT:VDU BGET#F%:UNTIL EOF#F%:CLOSE#F%", "SOME TEXT"},
                           {"10 PRINT \"PROG RAN\"", ""},
                           {"SAVE \"PROG\"", ""},
                           {"NEW", ""},
                           {"LOAD \"PROG\"", ""},
                           {"RUN", "PROG RAN"},
                           {"FOR I%=0 TO &3FC STEP 4:I%!&3000=(&3000+I%)*&9E37:NEXT", ""},
                           {"*SAVE DATA 3000 +400 3100", ""},
                           {"FOR I%=0 TO &3FC STEP 4:I%!&4000=0:NEXT", ""},
                           {"*LOAD DATA 4000", ""},
                           {"B%=0:FOR I%=0 TO &3FC:B%=B%-(I%?&4000<>I%?&3000):NEXT:P.B%", "         0"},
                           {"*DELETE NOTE", ""},
                           {"*DELETE NOTE", "Not found"},
                           {"*CDIR SUB", ""},
                           {"*DIR SUB", ""},
                           {"10 PRINT \"IN SUB\"", ""},
                           {"SAVE \"INSUB\"", ""},
                           {"*DIR $", ""},
                           {"CHAIN \"SUB.INSUB\"", "IN SUB"},
                       });
        std::string cat = adfs.Run("*CAT");
        EXPECT_NE(cat.find("SUB        DLR"), std::string::npos) << cat;
        EXPECT_EQ(cat.find("NOTE"), std::string::npos) << cat;

        std::string image = adfs.Finish();
        EXPECT_EQ(adfs::Disc::Names(image), (std::vector<std::string>{"!BOOT", "DATA", "PROG", "SUB"}));
        EXPECT_EQ(adfs::Disc::Names(image, "SUB"), (std::vector<std::string>{"INSUB"}));
        std::optional<adfs::File> data = adfs::Disc::ReadFile(image, "DATA");
        ASSERT_TRUE(data);
        EXPECT_EQ(data->load & 0xFFFF, 0x3000u);
        EXPECT_EQ(data->exec & 0xFFFF, 0x3100u);
        EXPECT_EQ(data->data, Pattern(0x3000, 0x3400));
        std::optional<adfs::File> prog = adfs::Disc::ReadFile(image, "PROG");
        ASSERT_TRUE(prog);
        EXPECT_NE(std::string(prog->data.begin(), prog->data.end()).find("\"PROG RAN\""), std::string::npos);
        std::optional<adfs::File> inSub = adfs::Disc::ReadFile(image, "SUB.INSUB");
        ASSERT_TRUE(inSub);
        EXPECT_NE(std::string(inSub->data.begin(), inSub->data.end()).find("\"IN SUB\""), std::string::npos);
    }
}

// A 20 KB *SAVE and *LOAD: on the .adf from the middle of a track across six
// tracks, on the .adl across the side boundary (logical sector 1280, track 0
// of side 1). The bytes are made and checked by BASIC in the same line as
// the transfer, with the cursor off, so nothing else writes the screen
// memory the file covers.
TEST(RealRomAdfs, ATwentyKilobyteFileCrossesTracksAndSides)
{
    REQUIRE_REAL_ROM("adfs.rom");
    for (const ImageKind& kind : IMAGE_KINDS) {
        SCOPED_TRACE(kind.extension);
        TempDir dir;
        adfs::Disc disc(kind.sectors);
        // The free space begins at sector 12, or at 1250 on the .adl.
        const uint32_t padSectors = kind.sectors == adfs::Disc::LARGE ? 1243 : 5;
        disc.Add({"PAD", 0, 0, adfs::Bytes(padSectors * adfs::Disc::SECTOR, 0xEE)});
        const std::string path = dir / (std::string("big.") + kind.extension);
        disc.Write(path);

        AdfsMachine adfs(path);
        ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
        RunSteps(adfs, {
                           {"*MOUNT", ""},
                           {"HIMEM=&3000:VDU 23,1,0;0;0;0;", ""},
                           {"FOR I%=&3000 TO &7FFC STEP 4:!I%=I%*&9E37:NEXT:OSCLI\"SAVE BIG 3000 8000\":CLS", ""},
                           {"FOR I%=&3000 TO &7FFC STEP 4:!I%=0:NEXT:OSCLI\"LOAD BIG\":B%=0:FOR I%=&3000 TO &7FFC "
                            "STEP 4:B%=B%-(!I%<>I%*&9E37):NEXT:CLS",
                            ""},
                           {"PRINT B%", "         0"},
                       });
        std::string image = adfs.Finish();
        std::optional<adfs::File> big = adfs::Disc::ReadFile(image, "BIG");
        ASSERT_TRUE(big);
        const adfs::Bytes expected = Pattern(0x3000, 0x8000);
        ASSERT_EQ(big->data.size(), expected.size());
        size_t differ = 0;
        while (differ < expected.size() && big->data[differ] == expected[differ])
            ++differ;
        EXPECT_EQ(differ, expected.size()) << "the file differs from byte " << differ;
    }
}

// The root directory filled to its 47 entries, spread over all five of its
// sectors: files saved into it by a program's loop, each found again, and
// one more refused.
TEST(RealRomAdfs, ADirectoryTakesFortySevenEntriesAndRefusesMore)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    std::vector<std::string> names;
    for (int i = 1; i <= 47; ++i)
        names.push_back((i < 10 ? "F0" : "F") + std::to_string(i));
    for (int i = 0; i < 40; ++i)
        disc.Add({names[size_t(i)], 0x3000, 0x3000, adfs::Bytes(300, uint8_t(i + 1))});
    disc.Write(dir / "full.adf");

    AdfsMachine adfs(dir / "full.adf");
    ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
    RunSteps(adfs, {
                       {"*MOUNT", ""},
                       {"FOR I%=41 TO 47:?&3000=I%:OSCLI\"SAVE F\"+STR$I%+\" 3000 3100\":NEXT", ""},
                       {"*SAVE F48 3000 3100", "Dir full"},
                       {"*LOAD F01 4000", ""},
                       {"*LOAD F40 4200", ""},
                       {"*LOAD F47 4400", ""},
                       {"PRINT ?&4000,?&412B,?&4200,?&4400", "         1         1        40        47"},
                   });
    std::string image = adfs.Finish();
    EXPECT_EQ(adfs::Disc::Names(image), names);
    std::optional<adfs::File> last = adfs::Disc::ReadFile(image, "F47");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data.size(), 0x100u);
    EXPECT_EQ(last->data[0], 47);
}

// Rewound to before a *SAVE, the machine and its disc agree that the save
// never came: a different save made from there leaves the image exactly as
// a machine that only ever made that one does, not a mix of the two.
TEST(RealRomAdfs, ASaveRewoundLeavesTheDiscAsIfItNeverCame)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"NOTE", 0x3000, 0x3000, adfs::Text("SOME TEXT\r")});
    std::string images[2];
    for (const bool rewound : {false, true}) {
        SCOPED_TRACE(rewound ? "rewound" : "unbroken");
        const std::string path = dir / (rewound ? "rewound.adf" : "unbroken.adf");
        disc.Write(path);
        AdfsMachine adfs(path);
        ASSERT_TRUE(adfs.Ready()) << adfs.Machine().ScreenDump();
        FileSnapshotMedia media;
        auto recording = std::make_unique<Rewinder>(adfs.Machine().GetMachine(), media, 60);
        Rewinder& rewinder = *recording;
        ASSERT_EQ(adfs.Run("*MOUNT"), "");
        ASSERT_EQ(adfs.Run("FOR I%=0 TO 511:I%?&3000=I%:NEXT"), "");
        adfs.Machine().RunFrames(30);
        const uint64_t before = rewinder.Frame();
        if (rewound) {
            ASSERT_EQ(adfs.Run("*SAVE X 3000 3200"), "");
            adfs.Machine().RunFrames(60);
            rewinder.BeginRewind();
            rewinder.StepBack(rewinder.Frame() - before);
            rewinder.PlayOn();
            ASSERT_EQ(rewinder.Frame(), before);
        }
        ASSERT_EQ(adfs.Run("*SAVE Y 3080 3100"), "");
        recording.reset();  // before the machine goes
        images[rewound] = adfs.Finish();
    }
    EXPECT_EQ(adfs::Disc::Names(images[1]), (std::vector<std::string>{"NOTE", "Y"}));
    EXPECT_TRUE(images[1] == images[0]) << "the rewound machine's disc differs from the unbroken one's";
}
