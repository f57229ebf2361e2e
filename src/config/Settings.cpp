#include "machine/Settings.h"

#include <cstdlib>

#include "config/ConfigFile.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"

namespace {

// The boolean fields and their keys, in the order they are read and written.
struct BoolKey {
    const char* key;
    bool Settings::*field;
    // Written only once on or already in the file, so that a file from
    // before the key is written back as it was.
    bool newer = false;
};
constexpr BoolKey BOOL_KEYS[] = {
    {"Plus1", &Settings::Plus1},
    {"FirstByte", &Settings::FirstByte},
    {"FastTape", &Settings::FastTape},
    {"RealTimeTape", &Settings::RealTimeTape, true},
    {"Autoload", &Settings::Autoload},
    {"Autoconfigure", &Settings::Autoconfigure},
    {"Plus3", &Settings::Plus3},
    {"Drive1WriteProtect", &Settings::Drive1WriteProtect},
    {"Drive2WriteProtect", &Settings::Drive2WriteProtect},
    {"AllowOverlay", &Settings::AllowOverlay},
    {"DisplayMultiplexed", &Settings::DisplayMultiplexed},
    {"StartFullScreen", &Settings::StartFullScreen},
    {"Rewind", &Settings::Rewind},
};
// Written only when it differs from the default, like the ROM slots.
constexpr const char* ROM4_OVER_PLUS3_KEY = "ROM4OverPlus3";
// StatusLine = on | off | window: "on" and "off" (or any boolean word) read
// as booleans, "window" as text; on and off are written as booleans (true,
// false). Written only once set, or when already in the file.
constexpr const char* STATUS_LINE_KEY = "StatusLine";
// The picture's shape and scaling, written only once off the default or
// already in the file.
constexpr const char* ASPECT_KEY = "Aspect";
constexpr const char* SCALING_KEY = "Scaling";

// A string setting, "" when absent or not a string.
std::string GetText(ConfigFile& config, const char* key)
{
    char* value = config.GetString(key, nullptr);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

// StatusLine: off when missing, and (with a warning) when it is none of the three.
Settings::StatusLineShown ReadStatusLine(ConfigFile& config)
{
    const std::string text = GetText(config, STATUS_LINE_KEY);
    if (text.empty())
        return config.GetBool(STATUS_LINE_KEY, false) ? Settings::StatusLineShown::On : Settings::StatusLineShown::Off;
    std::string lower = text;
    for (char& c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "window")
        return Settings::StatusLineShown::Window;
    for (const char* on : {"on", "true", "yes"})
        if (lower == on)
            return Settings::StatusLineShown::On;
    for (const char* off : {"off", "false", "no"})
        if (lower == off)
            return Settings::StatusLineShown::Off;
    logging::Write(logging::Category::Settings, logging::Level::Warning,
                   "ombrix: StatusLine is %s; on, off or window expected: off", diagnostics::Shown(text).c_str());
    return Settings::StatusLineShown::Off;
}

void WriteStatusLine(ConfigFile& config, Settings::StatusLineShown shown)
{
    if (shown == Settings::StatusLineShown::Window)
        config.SetString(STATUS_LINE_KEY, "window");
    else
        config.SetBool(STATUS_LINE_KEY, shown == Settings::StatusLineShown::On);
}

bool Present(ConfigFile& config, const char* key)
{
    char* present = config.GetString(key, nullptr);
    std::free(present);
    return present != nullptr;
}

// A named value: the default when absent, and said so when not one of the names.
template <typename Value, typename Parse>
Value GetNamed(ConfigFile& config, const char* key, Value fallback, Parse parse, const char* names)
{
    if (!Present(config, key))
        return fallback;
    const std::string text = GetText(config, key);
    Value value = fallback;
    if (!parse(text, value)) {
        logging::Write(logging::Category::Settings, logging::Level::Warning,
                       "ombrix: %s = %s is not one of %s: the default is used", key, text.c_str(), names);
        return fallback;
    }
    return value;
}

}  // namespace

void Settings::Read(ConfigFile& config)
{
    // A missing or mistyped key gives the field's default, not what it held.
    static const Settings defaults;
    for (const BoolKey& k : BOOL_KEYS)
        this->*k.field = config.GetBool(k.key, defaults.*k.field);
    int32_t volume = config.GetInt("Volume", defaults.Volume);
    Volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    int32_t seconds = config.GetInt("RewindSeconds", defaults.RewindSeconds);
    RewindSeconds = seconds < 1 ? 1 : seconds > 600 ? 600 : seconds;
    int32_t mode = config.GetInt("SloggerMRB", 0);
    if (mode >= 0 && mode <= 3)
        SloggerMRB = mode;
    for (int page = 0; page < ROM_PAGES; ++page)
        Roms[page] = GetText(config, RomKey(page).c_str());
    Rom4OverPlus3 = config.GetBool(ROM4_OVER_PLUS3_KEY, false);
    StatusLine = ReadStatusLine(config);
    Aspect = GetNamed(config, ASPECT_KEY, defaults.Aspect, ParseAspect, "full, tv");
    Scaling = GetNamed(config, SCALING_KEY, defaults.Scaling, ParseScaling, "stretch, integer");
}

void Settings::WriteChanged(ConfigFile& config, const Settings& before) const
{
    for (const BoolKey& k : BOOL_KEYS)
        if (this->*k.field != before.*k.field)
            config.SetBool(k.key, this->*k.field);
    if (Volume != before.Volume)
        config.SetInt("Volume", Volume);
    if (RewindSeconds != before.RewindSeconds)
        config.SetInt("RewindSeconds", RewindSeconds);
    if (SloggerMRB != before.SloggerMRB)
        config.SetInt("SloggerMRB", SloggerMRB >= 1 && SloggerMRB <= 3 ? SloggerMRB : 0);
    for (int page = 0; page < ROM_PAGES; ++page)
        if (Roms[page] != before.Roms[page])
            config.SetString(RomKey(page).c_str(), Roms[page].c_str());
    if (Rom4OverPlus3 != before.Rom4OverPlus3)
        config.SetBool(ROM4_OVER_PLUS3_KEY, Rom4OverPlus3);
    if (StatusLine != before.StatusLine)
        WriteStatusLine(config, StatusLine);
    if (Aspect != before.Aspect)
        config.SetString(ASPECT_KEY, AspectName(Aspect));
    if (Scaling != before.Scaling)
        config.SetString(SCALING_KEY, ScalingName(Scaling));
}

void Settings::Write(ConfigFile& config) const
{
    for (const BoolKey& k : BOOL_KEYS) {
        if (k.newer && !(this->*k.field)) {
            char* present = config.GetString(k.key, nullptr);
            std::free(present);
            if (!present)
                continue;
        }
        config.SetBool(k.key, this->*k.field);
    }
    config.SetInt("Volume", Volume);
    config.SetInt("RewindSeconds", RewindSeconds);
    config.SetInt("SloggerMRB", SloggerMRB >= 1 && SloggerMRB <= 3 ? SloggerMRB : 0);
    for (int page = 0; page < ROM_PAGES; ++page)
        if (!Roms[page].empty())
            config.SetString(RomKey(page).c_str(), Roms[page].c_str());
    if (Rom4OverPlus3)
        config.SetBool(ROM4_OVER_PLUS3_KEY, true);
    // A boolean entry gives its value whatever the default.
    const bool present = config.GetBool(STATUS_LINE_KEY, true) == config.GetBool(STATUS_LINE_KEY, false) ||
                         !GetText(config, STATUS_LINE_KEY).empty();
    if (StatusLine != StatusLineShown::Off || present)
        WriteStatusLine(config, StatusLine);
    static const Settings defaults;
    if (Aspect != defaults.Aspect || Present(config, ASPECT_KEY))
        config.SetString(ASPECT_KEY, AspectName(Aspect));
    if (Scaling != defaults.Scaling || Present(config, SCALING_KEY))
        config.SetString(SCALING_KEY, ScalingName(Scaling));
}
