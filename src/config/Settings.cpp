#include "machine/Settings.h"

#include <cstdlib>

#include "config/ConfigFile.h"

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
};

}  // namespace

void Settings::Read(ConfigFile& config)
{
    // A missing or mistyped key gives the field's default, not what it held.
    static const Settings defaults;
    for (const BoolKey& k : BOOL_KEYS)
        this->*k.field = config.GetBool(k.key, defaults.*k.field);
    int32_t volume = config.GetInt("Volume", defaults.Volume);
    Volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    int32_t mode = config.GetInt("SloggerMRB", 0);
    if (mode >= 0 && mode <= 3)
        SloggerMRB = mode;
}

void Settings::WriteChanged(ConfigFile& config, const Settings& before) const
{
    for (const BoolKey& k : BOOL_KEYS)
        if (this->*k.field != before.*k.field)
            config.SetBool(k.key, this->*k.field);
    if (Volume != before.Volume)
        config.SetInt("Volume", Volume);
    if (SloggerMRB != before.SloggerMRB)
        config.SetInt("SloggerMRB", SloggerMRB >= 1 && SloggerMRB <= 3 ? SloggerMRB : 0);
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
    config.SetInt("SloggerMRB", SloggerMRB >= 1 && SloggerMRB <= 3 ? SloggerMRB : 0);
}
