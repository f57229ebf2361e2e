#pragma once
#include <cstdint>
#include <string>

class ConfigFile;

// The user's choice of emulated hardware and display options. Each field's
// name is also its key in the configuration file.
class Settings {
public:
    virtual ~Settings() = default;

    bool Plus1 = false;
    bool FirstByte = false;
    // Tape loading speed, kept in two keys so that files written before
    // the third speed keep their meaning: FastTape on is instant (the
    // vector traps load files in no emulated time); off, the signal path
    // plays the tape, unthrottled while the motor runs (accelerated) or at
    // the machine's own 50 frames a second with RealTimeTape on.
    bool FastTape = false;
    bool RealTimeTape = false;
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
    // The sixteen sideways slots by ROM page (keys ROM0 to ROM15): empty for
    // what the machine fits there itself, "ram" for 16 KB of sideways RAM,
    // else a ROM image file. Pages 8-11 (the keyboard, BASIC) are the
    // machine's own; page 4 holds the Plus 3's ADFS ROM while the Plus 3 is
    // on, unless Rom4OverPlus3 gives it to ROM4.
    static constexpr int ROM_PAGES = 16;
    std::string Roms[ROM_PAGES];
    bool Rom4OverPlus3 = false;
    static bool IsRamSlot(const std::string& value)
    {
        if (value.size() != 3)
            return false;
        for (int i = 0; i < 3; ++i)
            if ((value[i] | 0x20) != "ram"[i])
                return false;
        return true;
    }
    // The picture's shape in the window (key Aspect): "full", the 640 x 512
    // picture alone (5:4), or "tv", the part of the PAL frame a TV shows
    // around it (4:3, black beyond the picture: the Electron has no border
    // colour). How it grows (key Scaling): "stretch", to the largest size of
    // its shape that fits, or "integer", to the largest whole multiple of
    // 640 x 512 that fits (stretch in a window smaller than 640 x 512).
    enum class PictureAspect { Full, Tv };
    enum class PictureScaling { Stretch, Integer };
    PictureAspect Aspect = PictureAspect::Full;
    PictureScaling Scaling = PictureScaling::Stretch;
    static const char* AspectName(PictureAspect aspect) { return aspect == PictureAspect::Tv ? "tv" : "full"; }
    static const char* ScalingName(PictureScaling scaling)
    {
        return scaling == PictureScaling::Integer ? "integer" : "stretch";
    }
    static bool ParseAspect(const std::string& name, PictureAspect& aspect)
    {
        for (PictureAspect a : {PictureAspect::Full, PictureAspect::Tv})
            if (name == AspectName(a)) {
                aspect = a;
                return true;
            }
        return false;
    }
    static bool ParseScaling(const std::string& name, PictureScaling& scaling)
    {
        for (PictureScaling s : {PictureScaling::Stretch, PictureScaling::Integer})
            if (name == ScalingName(s)) {
                scaling = s;
                return true;
            }
        return false;
    }

    // Rewinding (held key): on, and how far back it reaches (1-600 s).
    bool Rewind = true;
    int32_t RewindSeconds = 60;
    // The status line along the bottom of the picture (the front end's):
    // StatusLine = off (never), window (in a window, not full screen) or on
    // (in both).
    enum class StatusLineShown { Off, Window, On };
    StatusLineShown StatusLine = StatusLineShown::Off;
    static const char* StatusLineName(StatusLineShown shown)
    {
        return shown == StatusLineShown::On ? "on" : shown == StatusLineShown::Window ? "window" : "off";
    }

    enum class TapeSpeed { Instant, Accelerated, RealTime };
    TapeSpeed GetTapeSpeed() const
    {
        return FastTape ? TapeSpeed::Instant : RealTimeTape ? TapeSpeed::RealTime : TapeSpeed::Accelerated;
    }
    void SetTapeSpeed(TapeSpeed speed)
    {
        FastTape = speed == TapeSpeed::Instant;
        RealTimeTape = speed == TapeSpeed::RealTime;
    }
    // "instant", "accelerated", "realtime", as the command line takes them.
    static const char* TapeSpeedName(TapeSpeed speed)
    {
        return speed == TapeSpeed::Instant ? "instant" : speed == TapeSpeed::RealTime ? "realtime" : "accelerated";
    }
    static bool ParseTapeSpeed(const std::string& name, TapeSpeed& speed)
    {
        for (TapeSpeed s : {TapeSpeed::Instant, TapeSpeed::Accelerated, TapeSpeed::RealTime})
            if (name == TapeSpeedName(s)) {
                speed = s;
                return true;
            }
        return false;
    }

    // True when a and b ask for the same emulated hardware (memory board,
    // Plus 1, Plus 3, First Byte): a change there takes a reset, every other
    // field can be applied to a running machine.
    static bool SameMachine(const Settings& a, const Settings& b)
    {
        if (a.Rom4OverPlus3 != b.Rom4OverPlus3)
            return false;
        for (int page = 0; page < ROM_PAGES; ++page)
            if (a.Roms[page] != b.Roms[page])
                return false;
        return a.Plus1 == b.Plus1 && a.FirstByte == b.FirstByte && a.SloggerMRB == b.SloggerMRB && a.Plus3 == b.Plus3;
    }
    // `to` with the hardware fields of `machine`.
    static Settings KeepMachine(Settings to, const Settings& machine)
    {
        to.Plus1 = machine.Plus1;
        to.FirstByte = machine.FirstByte;
        to.SloggerMRB = machine.SloggerMRB;
        to.Plus3 = machine.Plus3;
        for (int page = 0; page < ROM_PAGES; ++page)
            to.Roms[page] = machine.Roms[page];
        to.Rom4OverPlus3 = machine.Rom4OverPlus3;
        return to;
    }

    static std::string RomKey(int page) { return "ROM" + std::to_string(page); }

    // Persistence through the configuration store (src/config).
    void Read(ConfigFile& config);
    void Write(ConfigFile& config) const;
    // Only the fields that differ from `before` (what was read): a value
    // edited in the file while the program ran is left as edited.
    void WriteChanged(ConfigFile& config, const Settings& before) const;
};
