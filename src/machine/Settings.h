#pragma once
#include <cstdint>

class ConfigFile;

// The user's choice of emulated hardware and display options. Each field's
// name is also its key in the configuration file.
class Settings {
public:
    virtual ~Settings() = default;

    bool Plus1 = false;
    bool FirstByte = false;
    bool FastTape = false;
    bool Autoload = true;
    bool Autoconfigure = true;
    int32_t SloggerMRB = 0;
    bool Drive1WriteProtect = true;
    bool Drive2WriteProtect = true;
    bool Plus3 = false;
    bool AllowOverlay = true;
    bool DisplayMultiplexed = true;
    bool StartFullScreen = false;
    int32_t Volume = 128;

    // Persistence through the configuration store (src/config).
    void Read(ConfigFile& config);
    void Write(ConfigFile& config) const;
    // Only the fields that differ from `before` (what was read): a value
    // edited in the file while the program ran is left as edited.
    void WriteChanged(ConfigFile& config, const Settings& before) const;
};
