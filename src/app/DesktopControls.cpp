#include "app/DesktopControls.h"

#include <SDL.h>

#include <cctype>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/Host.h"
#include "host/MediaFiles.h"
#include "host/VideoOutput.h"
#include "host/linux/LinuxHost.h"
#include "machine/Machine.h"
#include "machine/Rewinder.h"
#include "machine/Log.h"
#include "machine/Settings.h"
#include "host/SnapshotFiles.h"
#include "ui/OnScreenMessage.h"
#include "ula/Ula.h"

namespace {

constexpr int FRAMES_PER_SECOND = 50;

// lstat does not follow links, so a dangling symbolic link still counts as present. Any failure of
// the call reads as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs `work` with the run loop stopped (it must not run beside it), and
// starts the loop again if it was running.
template <class Work>
void WithRunLoopStopped(Machine& machine, Work work)
{
    // Sampled before stopping, so a loop that was already stopped is not started by accident. The
    // work finishes before this returns, which lets callers pass lambdas that capture their locals
    // by reference.
    const bool wasRunning = machine.Running();
    if (wasRunning)
        machine.Stop();
    work();
    if (wasRunning)
        machine.Start();
}

}  // namespace

DesktopControls::DesktopControls(Host& h, Machine& m, VideoOutput& v, Settings& s)
    : host(h), machine(m), video(v), settings(s)
{
}

bool DesktopControls::Run(Keymap::Command command, bool down, uint32_t now)
{
    using Command = Keymap::Command;
    switch (command) {
    case Command::QuickSave: if (down) QuickSave(); return true;
    case Command::QuickLoad: if (down) QuickLoad(); return true;
    case Command::NextSlot: if (down) NextSlot(); return true;
    case Command::VolumeDown: if (down) ChangeVolume(-VOLUME_STEP); return true;
    case Command::VolumeUp: if (down) ChangeVolume(VOLUME_STEP); return true;
    case Command::Mute: if (down) ToggleMute(); return true;
    case Command::Turbo: TurboKey(down, now); return true;
    case Command::WindowSize: if (down) NextWindowScale(); return true;
    case Command::Screenshot: if (down) TakeScreenshot(); return true;
    case Command::Rewind: RewindKey(down); return true;
    default: return false;
    }
}

void DesktopControls::RewindKey(bool down)
{
    if (down == rewindKeyDown)
        return;  // a key repeat
    if (!rewinder) {
        if (down)
            ShowOnScreenMessage("Rewind is off (Rewind = false)");
        return;
    }
    rewindKeyDown = down;
    if (down) {
        pausedBeforeRewind = machine.Paused();
        machine.SetPaused(true);
        // The pass in progress ends before the lock is ours; no other
        // starts while paused, so the rewinder has the machine to itself.
        { auto lock = machine.Exclusive(); }
        rewinder->BeginRewind();
        rewindAtOldest = false;
        ShowOnScreenMessage("Rewinding");
        lastRewindStep = 0;
        RewindTick(SDL_GetTicks());
        return;
    }
    rewinder->PlayOn();
    machine.SetPaused(pausedBeforeRewind);
}

void DesktopControls::RewindBy(int seconds)
{
    if (!rewinder) {
        ShowOnScreenMessage("Rewind is off (Rewind = false)");
        return;
    }
    if (rewindKeyDown)
        return;  // the key is rewinding already
    const bool wasPaused = machine.Paused();
    machine.SetPaused(true);
    { auto lock = machine.Exclusive(); }  // the pass in progress ends
    rewinder->BeginRewind();
    const uint64_t from = rewinder->Frame();
    rewinder->StepBack(static_cast<uint64_t>(seconds) * FRAMES_PER_SECOND);
    const uint64_t back = from - rewinder->Frame();
    rewinder->PlayOn();
    machine.SetPaused(wasPaused);
    const bool partly = back < static_cast<uint64_t>(seconds) * FRAMES_PER_SECOND;
    if (back == 0) {
        ShowOnScreenMessage(rewinder->AtDiscChange() ? "Rewinding stops where a disc went in or out"
                                                     : "Nothing recorded to rewind yet");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Rewound %.1f s%s", double(back) / FRAMES_PER_SECOND,
                  !partly                      ? ""
                  : rewinder->AtDiscChange() ? ", to where a disc went in or out"
                                             : ", as far as the recording goes");
    ShowOnScreenMessage(text);
}

void DesktopControls::RewindTick(uint32_t now)
{
    if (!rewindKeyDown || !rewinder)
        return;
    if (lastRewindStep != 0 && now - lastRewindStep < 20)
        return;
    lastRewindStep = now;
    if (!rewinder->StepBack() && !rewindAtOldest) {
        rewindAtOldest = true;
        ShowOnScreenMessage(rewinder->AtDiscChange() ? "Rewound to where a disc went in or out"
                                                     : "Rewound as far as the recording goes");
    }
}

std::string DesktopControls::SlotPath(int n) const
{
    return host.StatesFolder() + "/slot" + std::to_string(n) + ".uef";
}

std::string DesktopControls::ThumbnailPath(int n) const
{
    return host.StatesFolder() + "/slot" + std::to_string(n) + ".png";
}

bool DesktopControls::QuickSave()
{
    std::string folder = host.StatesFolder();
    std::string path = SlotPath(slot);
    bool ok = LinuxHost::MakeFolders(folder);
    std::vector<uint32_t> thumbnail;
    if (ok) {
        // The snapshot runs the processor to an instruction boundary, at a
        // frame's end: the picture then is the one the state shows.
        WithRunLoopStopped(machine, [&] {
            ok = SaveSnapshot(machine, path.c_str());
            SDL_Surface* picture = ok ? video.CopyScreen() : nullptr;
            ShrinkToThumbnail(picture, thumbnail);
            if (picture)
                SDL_FreeSurface(picture);
        });
    }
    if (!ok) {
        ShowOnScreenMessage("Unable to save the state to " + path);
        return false;
    }
    std::string why = "there is no picture";
    const std::string picturePath = ThumbnailPath(slot);
    if (thumbnail.empty() || !WriteThumbnail(picturePath.c_str(), thumbnail, &why)) {
        // An older thumbnail would show another state's picture.
        ::unlink(picturePath.c_str());
        logging::Write(logging::Category::Snapshot, logging::Level::Warning, "ombrix: no thumbnail for slot %d: %s",
                       slot, why.c_str());
        ShowOnScreenMessage("State saved (slot " + std::to_string(slot) + ", without its thumbnail)");
        return true;
    }
    ShowOnScreenMessage("State saved (slot " + std::to_string(slot) + ")");
    return true;
}

bool DesktopControls::SlotThumbnail(int n, std::vector<uint32_t>& pixels) const
{
    pixels.clear();
    struct stat state, picture;
    if (::stat(SlotPath(n).c_str(), &state) != 0 || !S_ISREG(state.st_mode) ||
        ::stat(ThumbnailPath(n).c_str(), &picture) != 0)
        return false;
    // Written after its snapshot, a slot's own thumbnail is never older.
    if (picture.st_mtim.tv_sec < state.st_mtim.tv_sec ||
        (picture.st_mtim.tv_sec == state.st_mtim.tv_sec && picture.st_mtim.tv_nsec < state.st_mtim.tv_nsec))
        return false;
    std::string why;
    if (!ReadThumbnail(ThumbnailPath(n).c_str(), pixels, &why)) {
        logging::Write(logging::Category::Snapshot, logging::Level::Detail, "thumbnail: %s", why.c_str());
        return false;
    }
    return true;
}

bool DesktopControls::QuickLoad()
{
    std::string path = SlotPath(slot);
    if (!Exists(path)) {
        ShowOnScreenMessage("No saved state in slot " + std::to_string(slot));
        return false;
    }
    // The state was saved at a frame's end: the machine goes on to the end
    // of its frame before it takes the state over, so that the display's
    // frame and the restored processor start together.
    bool ok = false;
    WithRunLoopStopped(machine, [&] {
        machine.RunToFrameEnd();
        SayOpening(path.c_str());
        ok = machine.OpenMedia(path.c_str());
    });
    // What the file really was: a tape copied into a slot goes in as a tape.
    const int kinds = ok ? machine.LastMediaKinds() : 0;
    if (!ok)
        ShowOnScreenMessage("Unable to open " + BaseName(path));
    else if (kinds == 0)
        ShowOnScreenMessage("State loaded (slot " + std::to_string(slot) + ")");
    if (kinds & 1)
        ShowOnScreenMessage("Tape inserted: " + BaseName(path));
    if (kinds & 6)
        ShowOnScreenMessage("Disc inserted: " + BaseName(path));
    // A tape or disc the state was saved with that could not go back in
    // (also said on standard error).
    for (std::string note : machine.MediaNotes()) {
        note[0] = char(std::toupper(static_cast<unsigned char>(note[0])));
        ShowOnScreenMessage(note);
    }
    return ok;
}

void DesktopControls::NextSlot()
{
    // Slots count from 1: 4 % 5 + 1 gives 5, and 5 % 5 + 1 wraps to 1.
    slot = slot % SLOTS + 1;
    ShowOnScreenMessage("Quick-save slot " + std::to_string(slot) +
                        (Exists(SlotPath(slot)) ? " (saved)" : " (empty)"));
}

void DesktopControls::SetSlot(int n)
{
    if (n < 1 || n > SLOTS)
        return;
    slot = n;
    ShowOnScreenMessage("Quick-save slot " + std::to_string(slot) +
                        (Exists(SlotPath(slot)) ? " (saved)" : " (empty)"));
}

std::string DesktopControls::SlotTime(int n) const
{
    struct stat st;
    if (::stat(SlotPath(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    std::tm local = {};
    localtime_r(&st.st_mtime, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void DesktopControls::ToggleTurbo()
{
    machine.SetTurbo(!machine.Turbo());
    ShowOnScreenMessage(machine.Turbo() ? "Turbo on" : "Turbo off");
}

// Clamps to 0..255 and gives the settings and the sound the same value. Muting passes through here
// too, so settings.Volume is 0 while muted.
void DesktopControls::ApplyVolume(int32_t volume)
{
    settings.Volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    machine.GetUla().Sound().SetVolume(settings.Volume);
}

void DesktopControls::ShowVolume()
{
    // Whole-number division rounds down: 240 shows as 94%.
    ShowOnScreenMessage("Volume " + std::to_string(settings.Volume * 100 / 255) + "%");
}

void DesktopControls::ChangeVolume(int delta)
{
    // A volume step while muted also ends the mute, counting from the remembered level: muted at
    // 128, one step down gives 112.
    int32_t from = volumeBeforeMute ? volumeBeforeMute : settings.Volume;
    volumeBeforeMute = 0;
    // Steps of 16 from silence, ending at the full 255.
    int32_t to = from + delta;
    // A result above 247 snaps to full: 240 + 16 becomes 255. Going down from 255 lands on 240,
    // not 239, which returns to multiples of 16. A step below zero is left to ApplyVolume to
    // clamp.
    if (delta > 0 && to > 255 - VOLUME_STEP / 2)
        to = 255;
    if (delta < 0 && from == 255)
        to = 256 - VOLUME_STEP;
    ApplyVolume(to);
    ShowVolume();
}

void DesktopControls::ToggleMute()
{
    if (volumeBeforeMute) {
        ApplyVolume(volumeBeforeMute);
        volumeBeforeMute = 0;
        ShowVolume();
        return;
    }
    if (settings.Volume == 0) {  // silent already (saved so): back to the default
        ApplyVolume(Settings().Volume);
        ShowVolume();
        return;
    }
    // Must be stored before ApplyVolume(0) overwrites the setting. The check above guarantees it
    // is not 0, the value that means not muted.
    volumeBeforeMute = settings.Volume;
    ApplyVolume(0);
    ShowOnScreenMessage("Sound muted");
}

// The press switches turbo at once; the release only decides whether it stays on. A press that
// turned turbo off is final, however long the key is held.
void DesktopControls::TurboKey(bool down, uint32_t now)
{
    if (down) {
        // Without this, each repeat would flip turbo again and restart the hold time.
        if (turboKeyDown)
            return;  // a key repeat
        turboKeyDown = true;
        turboPressedAt = now;
        turboPressTurnedOn = !machine.Turbo();
        machine.SetTurbo(turboPressTurnedOn);
        ShowOnScreenMessage(turboPressTurnedOn ? "Turbo on" : "Turbo off");
        return;
    }
    if (!turboKeyDown)
        return;
    turboKeyDown = false;
    // Pressed at 1000, a release at 1400 leaves turbo on and one at 1500 turns it off. The
    // unsigned subtraction stays right when the tick counter wraps.
    if (turboPressTurnedOn && now - turboPressedAt >= TURBO_HOLD_MS) {
        machine.SetTurbo(false);  // held: turbo for as long as the key was down
        ShowOnScreenMessage("Turbo off");
    }
}

std::string DesktopControls::ScreenshotName(std::time_t when)
{
    std::tm local = {};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "ombrix-%Y-%m-%d-%H%M%S.png", &local);
    return name;
}

bool DesktopControls::TakeScreenshot()
{
    std::string folder = host.PicturesFolder();
    std::string name = ScreenshotName(std::time(nullptr));
    std::string path = folder + "/" + name;
    // Two in the same second: ombrix-...-2.png and on.
    for (int n = 2; Exists(path) && n < 100; ++n)
        path = folder + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
    bool ok = !Exists(path) && video.SaveScreenshot(path.c_str());
    if (ok) {
        lastScreenshot = path;
        ShowOnScreenMessage("Screenshot saved: " + BaseName(path));
    } else {
        ShowOnScreenMessage("Unable to save a screenshot in " + folder);
    }
    return ok;
}

void DesktopControls::NextWindowScale()
{
    // 1x, 2x, 3x of the picture's shape (640 x 512, or the TV's 768 x 576),
    // round again; a window of another size goes to the next whole scale
    // above the one it holds.
    const int w = video.WindowWidth(), h = video.WindowHeight();
    const int baseWidth = video.BaseWindowWidth(), baseHeight = video.BaseWindowHeight();
    int scale = std::min(w / baseWidth, h / baseHeight);
    const bool exact = scale >= 1 && w == baseWidth * scale && h == baseHeight * scale;
    scale = std::max(scale, 1);
    int next = exact ? scale % 3 + 1 : scale < 3 ? scale + 1 : 1;
    if (!exact && w < baseWidth)
        next = 1;
    ResizeWindow(machine, video, baseWidth * next, baseHeight * next);
    // A size the screen cannot hold is made smaller: once that leaves the
    // window as it was, the round starts again.
    if (next > 1 && video.WindowWidth() == w && video.WindowHeight() == h) {
        next = 1;
        ResizeWindow(machine, video, baseWidth, baseHeight);
    }
    const bool limited = video.WindowWidth() != baseWidth * next;
    ShowOnScreenMessage("Window " + std::to_string(next) + "x" + (limited ? " (as large as the screen allows)" : "") +
                        (video.FullScreen() ? " (after full screen)" : ""));
}

void ResizeWindow(Machine& machine, VideoOutput& video, int width, int height)
{
    if (width == video.WindowWidth() && height == video.WindowHeight())
        return;
    // The video mode changes under the run loop's feet otherwise.
    WithRunLoopStopped(machine, [&] { video.SetWindowSize(width, height); });
}
