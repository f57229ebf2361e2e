// Loading and removing the disc-filing-system ROMs: the slot types that each
// request leaves behind, and the requests that are refused.
#include <gtest/gtest.h>

#include <utility>

#include "fixtures/MachineHarness.h"
#include "support/TaggedImage.h"

namespace {

struct Case {
    const char* what;
    bool dfsImage;  // DFSE00r3.rom present in the ROM folder
    bool enable;
    const char* name;
    int id;
    bool result;
    int dfsType, adfsType;  // slot types of slots 3 and 4 afterwards
};

}  // namespace

// Each case starts with both disc ROMs loaded (DFS writable, ADFS read-only).
TEST(ChooseDiscRom, SlotTypesPerRequest)
{
    const Case cases[] = {
        {"DFS on", true, true, nullptr, 2, true, 2, 1},
        {"DFS on, image missing: writable anyway", false, true, nullptr, 2, true, 2, 1},
        {"DFS off", true, false, nullptr, 2, true, 0, 1},
        {"ADFS on", true, true, nullptr, 3, true, 2, 1},
        {"ADFS off", true, false, nullptr, 3, true, 2, 0},
        {"both on changes nothing", true, true, nullptr, 4, true, 2, 1},
        {"both off", true, false, nullptr, 4, true, 0, 0},
        {"a named ROM is refused", true, false, "DFS", 4, false, 2, 1},
        {"an unknown id is refused", true, false, nullptr, 5, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomFolder roms;
        roms.Add("adfs.rom", RomFolder::Image("ADFS"));
        MachineHarness h(Settings{}, roms.path);
        Machine& machine = h.GetMachine();
        Ula& ula = h.GetUla();
        ASSERT_TRUE(ula.LoadRom("%ROMPATH%/adfs.rom", 4));
        ASSERT_TRUE(ula.LoadRom("%ROMPATH%/adfs.rom", 3));
        ula.SetSlotType(3, Ula::SLOT_WRITABLE);
        if (c.dfsImage)
            roms.Add("DFSE00r3.rom", RomFolder::Image("DFS"));

        EXPECT_EQ(machine.ChooseDiscRom(c.enable, c.name, c.id), c.result);
        EXPECT_EQ(ula.SlotType(3), c.dfsType);
        EXPECT_EQ(ula.SlotType(4), c.adfsType);
    }
}

// Enabling loads the image into the slot of its ROM number; a slot loaded
// again keeps its memory.
TEST(ChooseDiscRom, EnablingLoadsTheImages)
{
    RomFolder roms;
    roms.Add("adfs.rom", RomFolder::Image("ADFS"));
    roms.Add("DFSE00r3.rom", RomFolder::Image("DFS"));
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    Ula& ula = h.GetUla();
    ASSERT_TRUE(machine.ChooseDiscRom(true, nullptr, 2));
    ASSERT_TRUE(machine.ChooseDiscRom(true, nullptr, 3));
    uint32_t dfs = ula.SlotPage(3), adfs = ula.SlotPage(4);
    EXPECT_NE(dfs, ula.RamStoreAddress());
    EXPECT_NE(adfs, ula.RamStoreAddress());
    ASSERT_TRUE(machine.ChooseDiscRom(false, nullptr, 4));
    ASSERT_TRUE(machine.ChooseDiscRom(true, nullptr, 2));
    ASSERT_TRUE(machine.ChooseDiscRom(true, nullptr, 3));
    EXPECT_EQ(ula.SlotPage(3), dfs);
    EXPECT_EQ(ula.SlotPage(4), adfs);

    for (auto [page, text] : {std::pair{3, "DFS"}, std::pair{4, "ADFS"}}) {
        ula.Write(0xFE05, 0, 0x0C, 0);  // a high page first, past BASIC's lock
        ula.Write(0xFE05, 0, uint8_t(page), 0);
        for (int i = 0; text[i]; ++i)
            EXPECT_EQ(h.Peek(uint16_t(0x8000 + i)), uint8_t(text[i])) << page;
    }
}

// A writable slot whose image never loaded has no memory of its own: paged
// in, it reads as an empty slot (the floating bus), read-only, and never as
// the RAM at the start of the store.
TEST(ChooseDiscRom, WritableSlotWithoutImageDoesNotAliasRam)
{
    RomFolder roms;
    roms.Add("basic.rom", RomFolder::Image("BASIC"));
    MachineHarness h(Settings{}, roms.path);
    Ula& ula = h.GetUla();
    ASSERT_TRUE(h.GetMachine().ChooseDiscRom(true, nullptr, 2));
    ASSERT_EQ(ula.SlotType(3), Ula::SLOT_WRITABLE);
    h.Poke(0x0000, 0x11);
    ula.Write(0xFE05, 0, 0x0C, 0);
    ula.Write(0xFE05, 0, 0x03, 0);
    EXPECT_EQ(h.Peek(0x8000), 0x80);
    h.Poke(0x8000, 0x99);
    EXPECT_EQ(h.Peek(0x0000), 0x11);
    EXPECT_EQ(h.Peek(0x8000), 0x80);
}

// The ADFS ROM is inside the Plus 3: with the Plus 3 on it is in slot 4,
// whether or not Autoconfigure is on, and it leaves with the Plus 3. The DFS
// ROM, an add-on, comes only with Autoconfigure.
TEST(ChooseDiscRom, ThePlus3CarriesTheAdfsRomWhateverAutoconfigureSays)
{
    for (bool autoconfigure : {false, true}) {
        SCOPED_TRACE(autoconfigure);
        RomFolder roms;
        roms.AddStartUpRoms();
        roms.Add("adfs.rom", RomFolder::Image("ADFS"));
        roms.Add("DFSE00r3.rom", RomFolder::Image("DFS"));
        Settings s;
        s.Plus3 = true;
        s.Autoconfigure = autoconfigure;
        MachineHarness h(s, roms.path);
        Machine& machine = h.GetMachine();
        Ula& ula = h.GetUla();
        auto page4 = [&] {
            ula.Write(0xFE05, 0, 0x0C, 0);
            ula.Write(0xFE05, 0, 0x04, 0);
            return h.Peek(0x8000);
        };
        EXPECT_EQ(ula.SlotType(4), Ula::SLOT_ROM);
        EXPECT_EQ(page4(), 'A');
        EXPECT_EQ(ula.SlotType(3), autoconfigure ? Ula::SLOT_WRITABLE : Ula::SLOT_EMPTY);

        machine.SetPlus3(false);
        EXPECT_EQ(ula.SlotType(4), Ula::SLOT_EMPTY);
        EXPECT_EQ(page4(), 0x80);  // the floating bus
        machine.SetPlus3(true);
        EXPECT_EQ(ula.SlotType(4), Ula::SLOT_ROM);
        EXPECT_EQ(page4(), 'A');
    }
}

// A disc ROM that is not there is named once on standard error (and on the
// screen each time), when a disc that needs it is opened, never at start-up:
// a Plus 3 used for one filing system only is quiet about the other.
TEST(ChooseDiscRom, AMissingDiscRomIsNamedOnceWhenADiscNeedsIt)
{
    for (bool autoload : {false, true}) {
        SCOPED_TRACE(autoload);
        RomFolder roms;
        roms.AddStartUpRoms();
        TempDir dir;
        Settings s;
        s.Plus3 = true;
        s.Autoconfigure = true;
        s.Autoload = autoload;
        ::testing::internal::CaptureStderr();
        MachineHarness h(s, roms.path);
        h.GetMachine().Configure(s);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

        const struct {
            const char* name;
            uint32_t bytes;
            const char* said;  // before the ROM's own reason
        } discs[] = {
            {"one.adl", 655360, "ombrix: no ADFS ROM for "},
            {"two.adl", 655360, nullptr},
            {"one.ssd", 204800, "ombrix: no DFS ROM for "},
            {"two.ssd", 204800, nullptr},
            {"three.adl", 655360, nullptr},
        };
        for (const auto& d : discs) {
            SCOPED_TRACE(d.name);
            std::string path = dir.Write(d.name, TaggedImage(d.bytes));
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(h.GetMachine().OpenMedia(path.c_str()));
            std::string said = ::testing::internal::GetCapturedStderr();
            // On the screen, every time, with the folder to put it in.
            const bool adfs = std::string(d.name).find(".adl") != std::string::npos;
            EXPECT_EQ(h.GetMachine().MediaNotes(),
                      std::vector<std::string>{adfs ? "No ADFS ROM: put adfs.rom in " + roms.path
                                                    : "No DFS ROM: put DFSE00r3.rom in " + roms.path});
            if (!d.said) {
                EXPECT_EQ(said, "");
                continue;
            }
            const char* rom = std::string(d.said).find("ADFS") != std::string::npos ? "adfs.rom" : "DFSE00r3.rom";
            EXPECT_EQ(said, std::string(d.said) + path + ": " + roms.path + "/" + rom + ": no such file\n");
        }
    }
}
