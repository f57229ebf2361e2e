/*
 * Checks how a Settings record is filled from a ConfigFile and saved to it again, including what
 * happens to values that are out of range, of the wrong type or not there. Read fills the record,
 * Write saves it whole, and WriteChanged saves only what differs from an earlier record. The file
 * itself changes when the ConfigFile is destroyed, so the tests close an inner block before
 * reading it back. Some keys are optional and must not appear in a file merely because the
 * settings were saved.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "machine/Log.h"
#include "machine/Settings.h"
#include "support/TempDir.h"

namespace {

// The lines Write adds to an empty file, in that order. The last has no line end, so the tests add
// it themselves. Optional keys such as Aspect, StatusLine and the ROM slots are not here, because
// at their defaults they are not added.
const char* const DEFAULTS_WRITTEN =
    "Plus1 = false\n"
    "FirstByte = false\n"
    "FastTape = false\n"
    "Autoload = true\n"
    "Autoconfigure = true\n"
    "Plus3 = false\n"
    "Drive1WriteProtect = true\n"
    "Drive2WriteProtect = true\n"
    "AllowOverlay = true\n"
    "DisplayMultiplexed = true\n"
    "StartFullScreen = false\n"
    "Rewind = true\n"
    "Volume = 128\n"
    "RewindSeconds = 60\n"
    "SloggerMRB = 0";

// Reads the settings from a file holding `contents`, checks them, writes
// them back and returns the file.
std::string RoundTrip(const std::string& contents, const std::function<void(const Settings&)>& check)
{
    TempDir dir;
    std::string path = dir.Write("s.cfg", contents);
    {
        ConfigFile config(path.c_str());
        Settings settings;
        settings.Read(config);
        // Runs between Read and Write, so it sees what Read made of the file, before saving could
        // correct anything.
        check(settings);
        settings.Write(config);
    }
    return TempDir::Read(path);
}

}  // namespace

// Three fields are compared with a fresh record, and the whole text with DEFAULTS_WRITTEN, which
// also fixes the order of the keys.
TEST(Settings, EmptyFileGetsAllFifteenKeysWithTheDefaults)
{
    std::string written = RoundTrip("", [](const Settings& s) {
        Settings defaults;
        EXPECT_EQ(s.Volume, defaults.Volume);
        EXPECT_EQ(s.Autoload, defaults.Autoload);
        EXPECT_EQ(s.SloggerMRB, defaults.SloggerMRB);
    });
    EXPECT_EQ(written, std::string(DEFAULTS_WRITTEN) + "\n");  // and a line end after the last
}

// The values already have the form Write gives them, so saving changes no byte. The comment, the
// blank line and the Load line must come through as they stand.
TEST(Settings, NormalisedFileIsWrittenBackByteForByte)
{
    std::string file = std::string("# Ombrix settings\n\nLoad = games/elite.uef\n") + DEFAULTS_WRITTEN + "\n";
    EXPECT_EQ(RoundTrip(file, [](const Settings&) {}), file);
}

TEST(Settings, OutOfRangeAndMistypedValues)
{
    struct Case {
        const char* line;
        std::function<void(const Settings&)> check;
        const char* written;  // the line as saved
    };
    // Volume is clamped to 0 to 255, so 300 gives 255 and -5 gives 0, while a word gives the
    // default 128. SloggerMRB is not clamped: 7 and -1 are refused, and the fresh record keeps its
    // 0. A boolean key does not take the integer 1, so "FastTape = 1" reads as the default false.
    // The lower-case plus3 is matched and keeps its spelling when saved.
    const Case cases[] = {
        {"Volume = 300", [](const Settings& s) { EXPECT_EQ(s.Volume, 255); }, "Volume = 255"},
        {"Volume = -5", [](const Settings& s) { EXPECT_EQ(s.Volume, 0); }, "Volume = 0"},
        {"Volume = 0x40", [](const Settings& s) { EXPECT_EQ(s.Volume, 64); }, "Volume = 64"},
        {"Volume = loud", [](const Settings& s) { EXPECT_EQ(s.Volume, 128); }, "Volume = 128"},
        {"SloggerMRB = 7", [](const Settings& s) { EXPECT_EQ(s.SloggerMRB, 0); }, "SloggerMRB = 0"},
        {"SloggerMRB = 2", [](const Settings& s) { EXPECT_EQ(s.SloggerMRB, 2); }, "SloggerMRB = 2"},
        {"SloggerMRB = -1", [](const Settings& s) { EXPECT_EQ(s.SloggerMRB, 0); }, "SloggerMRB = 0"},
        {"FastTape = 1", [](const Settings& s) { EXPECT_FALSE(s.FastTape); }, "FastTape = false"},
        {"FastTape = on", [](const Settings& s) { EXPECT_TRUE(s.FastTape); }, "FastTape = true"},
        // A file from before the third speed: FastTape alone says which.
        {"FastTape = off",
         [](const Settings& s) { EXPECT_EQ(s.GetTapeSpeed(), Settings::TapeSpeed::Accelerated); }, "FastTape = false"},
        {"RealTimeTape = true",
         [](const Settings& s) { EXPECT_EQ(s.GetTapeSpeed(), Settings::TapeSpeed::RealTime); }, "RealTimeTape = true"},
        {"DisplayMultiplexed = off", [](const Settings& s) { EXPECT_FALSE(s.DisplayMultiplexed); },
         "DisplayMultiplexed = false"},
        {"plus3 = yes", [](const Settings& s) { EXPECT_TRUE(s.Plus3); }, "plus3 = true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string written = RoundTrip(std::string(c.line) + "\n", c.check);
        // The case's own line stays first because missing keys are appended after it. The count
        // that follows relies on one '=' in each saved line: 15 in general, 16 when RealTimeTape
        // is there as well.
        EXPECT_EQ(written.substr(0, written.find('\n')), c.written);
        // The other keys are appended after the file's own lines (the
        // real-time tape's only when it is on).
        EXPECT_EQ(std::count(written.begin(), written.end(), '='), std::string(c.line).rfind("RealTimeTape", 0) == 0 ? 16 : 15);
    }
}

TEST(Settings, SloggerModeOutsideTheRecordRangeIsSavedAsZero)
{
    TempDir dir;
    std::string path = dir.Write("s.cfg", "");
    {
        ConfigFile config(path.c_str());
        Settings settings;
        // Set directly in the field and not through Read, so this shows that Write checks the
        // range too.
        settings.SloggerMRB = 9;
        settings.Write(config);
    }
    EXPECT_NE(TempDir::Read(path).find("SloggerMRB = 0"), std::string::npos);
}

TEST(Settings, MissingKeysReadAsTheRecordDefaultsWhateverTheFieldsHeld)
{
    TempDir dir;
    ConfigFile config(dir.Write("s.cfg", "SloggerMRB = 9\n").c_str());
    Settings settings;
    // These fields are given values other than their defaults, so that a Read which skipped
    // missing keys would be noticed. SloggerMRB is the exception: its key is in the file, but 9 is
    // refused and the 3 set here survives.
    settings.Plus1 = true;
    settings.Autoload = false;
    settings.StartFullScreen = true;
    settings.Volume = 7;
    settings.SloggerMRB = 3;
    settings.Read(config);
    Settings defaults;
    EXPECT_EQ(settings.Plus1, defaults.Plus1);
    EXPECT_EQ(settings.Autoload, defaults.Autoload);
    EXPECT_EQ(settings.StartFullScreen, defaults.StartFullScreen);
    EXPECT_EQ(settings.Volume, defaults.Volume);
    EXPECT_EQ(settings.SloggerMRB, 3);  // an out-of-range mode leaves the field as it was
}

// The sideways slots are strings, written only when set or changed, so a
// file without them gains no keys.
TEST(Settings, RomSlotsReadAsWrittenAndOnlyChangesGoBack)
{
    TempDir dir;
    const std::string path = dir.Write("s.cfg", "ROM4 = ~/roms/tool.rom\nROM5 = ram\n");
    {
        ConfigFile config(path.c_str());
        Settings settings;
        settings.Read(config);
        // The tilde is kept as text; reading does not expand it, so saving cannot change the
        // user's path.
        EXPECT_EQ(settings.Roms[4], "~/roms/tool.rom");
        EXPECT_TRUE(Settings::IsRamSlot(settings.Roms[5]));
        EXPECT_TRUE(settings.Roms[6].empty());
        EXPECT_FALSE(settings.Rom4OverPlus3);
        Settings changed = settings;
        // Emptying a slot that has a line in the file saves it as "" and keeps the line. Slot 13
        // has no line yet and gets one at the end, while the unchanged ROM4 is not touched.
        changed.Roms[5].clear();
        changed.Roms[13] = "/roms/view.rom";
        // A different set of slots makes a different machine, unlike the status line, which may
        // change without that.
        EXPECT_FALSE(Settings::SameMachine(settings, changed));
        // The new record writes itself, and the argument is the older one it is compared with.
        changed.WriteChanged(config, settings);
    }
    EXPECT_EQ(TempDir::Read(path), "ROM4 = ~/roms/tool.rom\nROM5 = \"\"\nROM13 = /roms/view.rom\n");
}

// StatusLine = on | off | window: the two booleans and a word. A file
// without the key gains it only when the line is changed.
TEST(Settings, StatusLineReadsItsThreeFormsAndGoesBackOnlyWhenChanged)
{
    using Shown = Settings::StatusLineShown;
    // The words are matched in any case, and a quoted "on" counts too. The integer 1 is neither
    // boolean nor known word, so it reads as off. A row that changes nothing keeps the file's own
    // spelling, such as yes; a changed one is saved as true, false or window.
    const struct {
        const char* line;
        Shown read;
        Shown changedTo;
        const char* written;  // the file after WriteChanged
    } cases[] = {
        {"", Shown::Off, Shown::Off, ""},
        {"", Shown::Off, Shown::Window, "StatusLine = window\n"},
        {"StatusLine = on\n", Shown::On, Shown::On, "StatusLine = on\n"},
        {"StatusLine = OFF\n", Shown::Off, Shown::On, "StatusLine = true\n"},
        {"StatusLine = Window\n", Shown::Window, Shown::Off, "StatusLine = false\n"},
        {"StatusLine = \"on\"\n", Shown::On, Shown::Window, "StatusLine = window\n"},
        {"StatusLine = yes\n", Shown::On, Shown::On, "StatusLine = yes\n"},
        // Neither word nor boolean: off (with a warning).
        {"StatusLine = bottom\n", Shown::Off, Shown::Off, "StatusLine = bottom\n"},
        {"StatusLine = 1\n", Shown::Off, Shown::On, "StatusLine = true\n"},
    };
    for (const auto& c : cases) {
        // The target is part of the trace because two rows share the same empty file.
        SCOPED_TRACE(std::string(c.line) + " -> " + Settings::StatusLineName(c.changedTo));
        TempDir dir;
        const std::string path = dir.Write("s.cfg", c.line);
        {
            ConfigFile config(path.c_str());
            Settings settings;
            settings.Read(config);
            EXPECT_EQ(settings.StatusLine, c.read);
            Settings changed = settings;
            changed.StatusLine = c.changedTo;
            EXPECT_TRUE(Settings::SameMachine(settings, changed));  // applied without a reset
            changed.WriteChanged(config, settings);
        }
        EXPECT_EQ(TempDir::Read(path), c.written);
    }
    // The whole record written: the key only once it is on or in the file.
    std::string written = RoundTrip("StatusLine = off\n", [](const Settings& s) { EXPECT_EQ(s.StatusLine, Shown::Off); });
    // Off is the default, yet the key is saved here because the file already had it, now in the
    // form Write uses.
    EXPECT_NE(written.find("StatusLine = false\n"), std::string::npos);
}

namespace {

// Collects the text of warnings only, so that messages of other levels cannot make a case look
// warned. Each line is copied, since a string_view does not own its characters.
struct Lines : logging::Sink {
    std::vector<std::string> lines;
    void Write(logging::Category, logging::Level level, std::string_view line) override
    {
        if (level == logging::Level::Warning)
            lines.emplace_back(line);
    }
};

}  // namespace

// The picture's shape and scaling are words; a word not among them is said
// and the default used. A file without them gains none while they keep
// their defaults.
TEST(Settings, AspectAndScalingAreReadByNameAndWrittenOnlyOffTheDefault)
{
    using A = Settings::PictureAspect;
    using S = Settings::PictureScaling;
    struct Case {
        const char* file;
        A aspect;
        S scaling;
        // One flag for both keys: true when reading the file gave at least one warning.
        bool warned;
    };
    // These names are matched by exact case, so "TV" is unknown and gives the default Full with a
    // warning, unlike the status line's words.
    const Case cases[] = {
        {"", A::Full, S::Stretch, false},
        {"Aspect = tv\nScaling = integer\n", A::Tv, S::Integer, false},
        {"Aspect = full\nScaling = stretch\n", A::Full, S::Stretch, false},
        {"Aspect = round\n", A::Full, S::Stretch, true},
        {"Aspect = TV\nScaling = 2\n", A::Full, S::Stretch, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ConfigFile config(dir.Write("s.cfg", c.file).c_str());
        Lines log;
        // The sink is set for the whole program and points at a local object, so it is taken away
        // right after Read, before log goes out of scope.
        logging::SetSink(&log);
        Settings settings;
        settings.Aspect = A::Tv;  // what the field held does not count
        settings.Read(config);
        logging::SetSink(nullptr);
        EXPECT_EQ(settings.Aspect, c.aspect);
        EXPECT_EQ(settings.Scaling, c.scaling);
        EXPECT_EQ(!log.lines.empty(), c.warned);
    }

    // The second half is about saving. A record with defaults is written to an empty file first,
    // and neither key may appear.
    TempDir dir;
    const std::string path = dir.Write("s.cfg", "");
    {
        ConfigFile config(path.c_str());
        Settings settings;
        settings.Write(config);
    }
    EXPECT_EQ(TempDir::Read(path).find("Aspect"), std::string::npos);
    EXPECT_EQ(TempDir::Read(path).find("Scaling"), std::string::npos);
    {
        ConfigFile config(path.c_str());
        Settings before, after;
        after.Aspect = A::Tv;
        // Only Aspect differs from the earlier record at this point, so it is the only key this
        // call has to save.
        after.WriteChanged(config, before);
        after.Scaling = S::Integer;
        // Scaling was changed after WriteChanged, so it reaches the file through this full Write,
        // which adds the key because the value is off its default. Both changes go to disk
        // together when the block ends.
        after.Write(config);
    }
    const std::string written = TempDir::Read(path);
    EXPECT_NE(written.find("Aspect = tv\n"), std::string::npos);
    EXPECT_NE(written.find("Scaling = integer\n"), std::string::npos);
}
