#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/Keymap.h"

class Host;
class Machine;
class Rewinder;
class Settings;
class VideoOutput;

// The everyday controls, on the keys the Keymap gives them:
//
//   quick save, quick load, the next quick-save slot (1-5); a save keeps
//      a thumbnail of the picture beside its slot (ThumbnailPath)
//   volume down, volume up, mute and back (saved as Volume)
//   turbo: a tap turns it on or off; held longer than half a second it
//      lasts only while held
//   window size: 1x, 2x, 3x (NextWindowScale)
//   a screenshot into the pictures folder
//   rewind, while held: the run loop paused, the machine stepped back a
//      frame every 20 ms (RewindTick, from the event loop), without sound;
//      on the release it plays on from the frame shown
//
// Each says what it did in an on-screen message. Everything here runs on the
// main thread, from the event loop.
class DesktopControls {
public:
    static constexpr int SLOTS = 5;
    static constexpr int VOLUME_STEP = 16;
    static constexpr uint32_t TURBO_HOLD_MS = 500;

    // `settings` is the record saved at exit: Volume changes land there.
    DesktopControls(Host& host, Machine& machine, VideoOutput& video, Settings& settings);

    // A command of the keymap pressed (down) or released; true when it is
    // one of these controls. now: SDL ticks.
    bool Run(Keymap::Command command, bool down, uint32_t now);

    // The controls themselves.
    bool QuickSave();
    bool QuickLoad();
    void NextSlot();
    void ChangeVolume(int delta);
    void ToggleMute();
    void TurboKey(bool down, uint32_t now);
    bool TakeScreenshot();
    void NextWindowScale();
    // Rewinding needs a Rewinder recording (none: the key says so and does
    // nothing). RewindTick steps back when a frame's time has passed; the
    // event loop calls it while Rewinding(), polling instead of waiting.
    void SetRewinder(Rewinder* r) { rewinder = r; }
    void RewindKey(bool down);
    void RewindTick(uint32_t now);
    bool Rewinding() const { return rewindKeyDown; }
    // The menu's rewind: `seconds` back at once (or as far as the
    // recording goes), and on from there; says how far it went.
    void RewindBy(int seconds);

    // From the menu: the slot the quick save and load use, and turbo on or off.
    void SetSlot(int n);
    void ToggleTurbo();

    int Slot() const { return slot; }
    // When a slot was saved, as "YYYY-MM-DD HH:MM" local time; empty when it
    // holds nothing.
    std::string SlotTime(int n) const;
    // The snapshot file of a slot: STATES/slotN.uef.
    std::string SlotPath(int n) const;
    // Its thumbnail: STATES/slotN.png.
    std::string ThumbnailPath(int n) const;
    // The thumbnail of a saved slot (THUMBNAIL_WIDTH x THUMBNAIL_HEIGHT,
    // host/SnapshotFiles.h); false when the slot is empty, has none, or has
    // one older than its snapshot (the slot's file put there by other means).
    bool SlotThumbnail(int n, std::vector<uint32_t>& pixels) const;
    const std::string& LastScreenshot() const { return lastScreenshot; }
    // "ombrix-YYYY-MM-DD-HHMMSS.png" for a local time.
    static std::string ScreenshotName(std::time_t when);

private:
    void ApplyVolume(int32_t volume);
    void ShowVolume();  // "Volume N%" on screen

    Host& host;
    Machine& machine;
    VideoOutput& video;
    Settings& settings;
    int slot = 1;
    int32_t volumeBeforeMute = 0;  // 0: not muted by us
    bool turboKeyDown = false;
    bool turboPressTurnedOn = false;
    uint32_t turboPressedAt = 0;
    std::string lastScreenshot;
    Rewinder* rewinder = nullptr;
    bool rewindKeyDown = false;
    bool pausedBeforeRewind = false;
    bool rewindAtOldest = false;
    uint32_t lastRewindStep = 0;
};

// Gives the window a new size (the picture scales to fit it), stopping the
// run loop around the change of video mode. The same size again does nothing.
void ResizeWindow(Machine& machine, VideoOutput& video, int width, int height);
