/*
 * Edits a private copy of the settings through two pages of controls, each page a flat list that
 * drawing, focus, keys and the mouse all walk by index. A click, Space or a key letter ends in
 * Act, which changes the copy or finishes the dialog by returning true. Rect places a control both
 * for drawing and for hit tests. Check boxes write through pointers into the object; the other
 * choices wait in separate members until Result folds them back. Asking for a file also finishes
 * the dialog, so the caller has to look at FileWanted() as well as Accepted().
 */
#include "ui/PreferencesDialog.h"

#include <algorithm>
#include <cctype>

#include "ui/Menu.h"

namespace {

constexpr int BOX_X = 24, BOX_Y = 40, BOX_W = 592, BOX_H = 400;
constexpr int ROW = 22, TOP = BOX_Y + 56;
constexpr int COLUMN_X[2] = {BOX_X + 16, BOX_X + 308};
constexpr int SLIDER_W = 160;
// The ROM page: a row a slot, its buttons at the right.
constexpr int SLOT_ROW = 18, SLOT_TOP = BOX_Y + 44;
constexpr int SLOT_BUTTON_X[3] = {BOX_X + 380, BOX_X + 460, BOX_X + 516};
constexpr int SLOT_BUTTON_W[3] = {72, 48, 64};

bool UserSlot(int slot)
{
    return slot < 8 || slot > 11;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PreferencesDialog::PreferencesDialog(const Settings& current, int startPage) : edited(current)
{
    // A mode outside 1 to 3 counts as no board. The radio buttons then start at mode 1, so ticking
    // the board gives a valid mode at once; Result writes 0 while it stays unticked.
    slogger = current.SloggerMRB >= 1 && current.SloggerMRB <= 3;
    sloggerMode = slogger ? current.SloggerMRB : 1;
    tapeSpeed = current.GetTapeSpeed();
    tvShape = current.Aspect == Settings::PictureAspect::Tv;
    integerScaling = current.Scaling == Settings::PictureScaling::Integer;
    Settings& s = edited;
    // The order here is the focus order and also the order in which key letters are matched, so a
    // letter used twice would reach only the first control. The last two numbers are column and
    // row; OK and Cancel ignore them, as Rect places those by kind.
    controls = {
        {CHECK, "&Multiplexed Display", &s.DisplayMultiplexed, 0, 0, 1},
        {SLIDER, "Volume", nullptr, 0, 0, 2},
        {CHECK, "&Autoload", &s.Autoload, 0, 0, 4},
        {CHECK, "Auto&configure", &s.Autoconfigure, 0, 0, 5},
        {CHECK, "Start in f&ull screen", &s.StartFullScreen, 0, 0, 6},
        {CHECK, "Allow &overlay", &s.AllowOverlay, 0, 0, 7},
        // Under the "Tape loading" heading of row 8.
        {TAPE_RADIO, "&Instant", nullptr, static_cast<int>(Settings::TapeSpeed::Instant), 0, 9},
        {TAPE_RADIO, "Acc&elerated (unthrottled)", nullptr,
         static_cast<int>(Settings::TapeSpeed::Accelerated), 0, 10},
        {TAPE_RADIO, "Real time, &50 frames a second", nullptr, static_cast<int>(Settings::TapeSpeed::RealTime), 0, 11},
        {CHECK, "&First Byte", &s.FirstByte, 0, 1, 0},
        {CHECK, "Plus &1", &s.Plus1, 0, 1, 1},
        {CHECK, "&Disc Support (ADFS and DFS)", &s.Plus3, 0, 1, 2},
        {CHECK, "Drive 1 &write protected", &s.Drive1WriteProtect, 0, 1, 3},
        {CHECK, "Drive 2 write p&rotected", &s.Drive2WriteProtect, 0, 1, 4},
        {CHECK, "&Slogger Turbo", &slogger, 0, 1, 5},
        // Each mode by what the board does in it: 1 turbo RAM (the lower
        // 16 KB without waits), 2 shadow RAM, 3 no memory waits at all.
        {RADIO, "&4 MHz", nullptr, 3, 1, 6},
        {RADIO, "&Turbo", nullptr, 1, 1, 7},
        {RADIO, "S&hadow", nullptr, 2, 1, 8},
        // Under the "Picture" heading of row 9.
        {CHECK, "T&V shape, 4:3 with its border", &tvShape, 0, 1, 10},
        {CHECK, "I&nteger scaling", &integerScaling, 0, 1, 11},
        {BUTTON_OK, "OK", nullptr, 0, 0, 0},
        {BUTTON_CANCEL, "Cancel", nullptr, 0, 0, 0},
    };
    for (int slot = 0; slot < Settings::ROM_PAGES; ++slot) {
        if (!UserSlot(slot))
            continue;
        romControls.push_back({SLOT_FILE, "File...", nullptr, slot, 0, slot});
        romControls.push_back({SLOT_RAM, "RAM", nullptr, slot, 1, slot});
        romControls.push_back({SLOT_CLEAR, "Clear", nullptr, slot, 2, slot});
    }
    romControls.push_back({BUTTON_OK, "OK", nullptr, 0, 0, 0});
    romControls.push_back({BUTTON_CANCEL, "Cancel", nullptr, 0, 0, 0});
    page = startPage == ROM_PAGE ? ROM_PAGE : MAIN_PAGE;
}

// Focus has to go back to the start because the lists differ in length: index 37, Cancel on the
// ROM page, lies past the 22 controls of the main page. The first control of either page is
// enabled.
void PreferencesDialog::ShowPage(int next)
{
    page = next;
    focus = 0;
}

void PreferencesDialog::SetRom(int slot, const std::string& value)
{
    if (slot >= 0 && slot < Settings::ROM_PAGES && UserSlot(slot))
        edited.Roms[slot] = value;
}

// The first match wins, so the order is the rule: fixed slots, the Plus 3's ADFS in slot 4, the
// user's own choice, and last the DFS, named only while slot 3 is empty. It reads the edited copy,
// so ticking disc support on the main page changes the text here at once.
std::string PreferencesDialog::SlotText(int slot) const
{
    const std::string& value = edited.Roms[slot];
    if (slot == 8 || slot == 9)
        return "the keyboard";
    if (slot == 10 || slot == 11)
        return "BASIC";
    // A chosen image is kept while ADFS holds the slot: "roms/a.rom" reads "ADFS (the Plus 3);
    // a.rom waits".
    if (slot == 4 && edited.Plus3 && !edited.Rom4OverPlus3)
        return value.empty() ? "ADFS (the Plus 3)" : "ADFS (the Plus 3); " + BaseName(value) + " waits";
    if (Settings::IsRamSlot(value))
        return "sideways RAM";
    if (!value.empty())
        return BaseName(value);
    if (slot == 3 && edited.Plus3 && edited.Autoconfigure)
        return "DFS, for a DFS disc";
    return slot < 4 ? "empty (cartridge)" : "empty";
}

// Works on a copy and does not look at accepted, so the caller must. The clamp covers a volume
// that came in out of range and was never moved.
Settings PreferencesDialog::Result() const
{
    Settings result = edited;
    result.Volume = std::clamp(edited.Volume, 0, 255);
    result.SloggerMRB = slogger ? sloggerMode : 0;
    result.SetTapeSpeed(tapeSpeed);
    result.Aspect = tvShape ? Settings::PictureAspect::Tv : Settings::PictureAspect::Full;
    result.Scaling = integerScaling ? Settings::PictureScaling::Integer : Settings::PictureScaling::Stretch;
    return result;
}

std::vector<std::string> PreferencesDialog::Labels() const
{
    std::vector<std::string> labels;
    for (const Control& c : controls)
        labels.push_back(c.label);
    return labels;
}

SDL_Rect PreferencesDialog::Rect(const Control& c) const
{
    if (c.kind == SLOT_FILE || c.kind == SLOT_RAM || c.kind == SLOT_CLEAR)
        return {static_cast<Sint16>(SLOT_BUTTON_X[c.column]), static_cast<Sint16>(SLOT_TOP + c.row * SLOT_ROW),
                static_cast<Uint16>(SLOT_BUTTON_W[c.column]), SLOT_ROW - 2};
    if (c.kind == BUTTON_OK || c.kind == BUTTON_CANCEL) {
        const int x = c.kind == BUTTON_OK ? BOX_X + BOX_W - 200 : BOX_X + BOX_W - 100;
        return {static_cast<Sint16>(x), BOX_Y + BOX_H - 34, 88, 22};
    }
    const int indent = c.kind == RADIO || c.kind == TAPE_RADIO ? 24 : 0;
    // The left column gets 8 extra pixels from row 4 and 8 more from row 8, which sets its groups
    // apart: row 3 is at 96 + 66 = 162, row 4 at 96 + 88 + 8 = 192, row 9 at 96 + 198 + 16 = 310.
    const int y = TOP + c.row * ROW + (c.column == 0 && c.row >= 4 ? 8 : 0) + (c.column == 0 && c.row >= 8 ? 8 : 0);
    const int w = c.kind == SLIDER ? 72 + SLIDER_W + 40 : 270 - indent;
    return {static_cast<Sint16>(COLUMN_X[c.column] + indent), static_cast<Sint16>(y), static_cast<Uint16>(w), ROW};
}

bool PreferencesDialog::Enabled(const Control& c) const
{
    // While ADFS holds slot 4 its File and RAM buttons are off, but Clear still works there, so a
    // waiting image can be removed.
    if (c.kind == SLOT_FILE || c.kind == SLOT_RAM)
        return !(c.value == 4 && edited.Plus3 && !edited.Rom4OverPlus3);
    if (c.kind == SLOT_CLEAR)
        return !edited.Roms[c.value].empty();
    return c.kind != RADIO || slogger;
}

// Steps over disabled controls and wraps at both ends; adding n keeps the sum from going below
// zero when step is -1 at index 0. OK and Cancel are always enabled, so the search ends within one
// round.
void PreferencesDialog::MoveFocus(int step)
{
    const std::vector<Control>& list = Controls();
    const int n = static_cast<int>(list.size());
    for (int tries = 0; tries < n; ++tries) {
        focus = (focus + step + n) % n;
        if (Enabled(list[focus]))
            return;
    }
}

// x is the click's picture column, or -1 from the keyboard, which falls left of the slider's track
// and so leaves the volume alone. A disabled control neither acts nor takes the focus.
bool PreferencesDialog::Act(int index, int x)
{
    Control& c = Controls()[index];
    if (!Enabled(c))
        return false;
    focus = index;
    switch (c.kind) {
    case CHECK: *c.flag = !*c.flag; return false;
    case RADIO: sloggerMode = c.value; return false;
    case TAPE_RADIO: tapeSpeed = static_cast<Settings::TapeSpeed>(c.value); return false;
    case SLIDER: {
        const SDL_Rect r = Rect(c);
        const int left = r.x + 72;
        // The track is 160 pixels wide and its last one has to give 255, hence the division by
        // 159: a click 80 pixels in gives 80 * 255 / 159 = 128.
        if (x >= left && x < left + SLIDER_W)
            edited.Volume = std::clamp((x - left) * 255 / (SLIDER_W - 1), 0, 255);
        return false;
    }
    case BUTTON_OK: accepted = true; return true;
    case BUTTON_CANCEL: accepted = false; return true;
    // Finishes without touching accepted; fileWanted tells this apart from OK and Cancel.
    case SLOT_FILE: fileWanted = c.value; return true;
    case SLOT_RAM: edited.Roms[c.value] = Settings::IsRamSlot(edited.Roms[c.value]) ? "" : "ram"; return false;
    case SLOT_CLEAR:
        edited.Roms[c.value].clear();
        // Clearing has just disabled this button, so focus moves back to the nearest enabled one,
        // normally RAM of the same slot.
        MoveFocus(-1);
        return false;
    }
    return false;
}

bool PreferencesDialog::Key(const SDL_keysym& key)
{
    if (key.sym == SDLK_PAGEDOWN || key.sym == SDLK_PAGEUP) {
        ShowPage(key.sym == SDLK_PAGEDOWN ? ROM_PAGE : MAIN_PAGE);
        return false;
    }
    std::vector<Control>& list = Controls();
    Control& c = list[focus];
    switch (key.sym) {
    case SDLK_ESCAPE: accepted = false; return true;
    case SDLK_RETURN:
    // Return accepts wherever the focus is, apart from Cancel. Space is what presses the focused
    // control, so Return on "File..." accepts the dialog and opens nothing.
    case SDLK_KP_ENTER: accepted = c.kind != BUTTON_CANCEL; return true;
    case SDLK_TAB: MoveFocus((key.mod & KMOD_SHIFT) ? -1 : 1); return false;
    case SDLK_DOWN: MoveFocus(1); return false;
    case SDLK_UP: MoveFocus(-1); return false;
    case SDLK_SPACE: return Act(focus, -1);
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (c.kind == SLIDER) {
            const int step = (key.mod & KMOD_SHIFT) ? 1 : 16;
            edited.Volume = std::clamp(edited.Volume + (key.sym == SDLK_LEFT ? -step : step), 0, 255);
        }
        return false;
    default: break;
    }
    // The range keeps tolower's argument within ASCII. The ROM page's labels carry no marker, so a
    // letter finds nothing there.
    if (key.sym >= SDLK_SPACE && key.sym <= SDLK_z) {
        const char letter = static_cast<char>(std::tolower(key.sym));
        for (int i = 0; i < static_cast<int>(list.size()); ++i)
            if (Menu::KeyLetter(list[i].label) == letter)
                return Act(i, -1);
    }
    return false;
}

bool PreferencesDialog::MouseDown(int x, int y, int button)
{
    if (button != SDL_BUTTON_LEFT)
        return false;
    const std::vector<Control>& list = Controls();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const SDL_Rect r = Rect(list[i]);
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
            return Act(i, x);
    }
    return false;
}

void PreferencesDialog::DrawRomPage(Canvas& canvas) const
{
    DrawFrame(canvas, {BOX_X, BOX_Y, BOX_W, BOX_H}, "Ombrix Preferences: ROM slots");
    for (int slot = 0; slot < Settings::ROM_PAGES; ++slot) {
        const int y = SLOT_TOP + slot * SLOT_ROW;
        const uint32_t colour = UserSlot(slot) ? Canvas::TEXT : Canvas::GREYED;
        canvas.Text(BOX_X + 16, y + 1, "ROM " + std::to_string(slot), colour);
        canvas.Text(BOX_X + 80, y + 1, Canvas::CutMiddle(SlotText(slot), 36), colour);
    }
    for (int i = 0; i < static_cast<int>(romControls.size()); ++i) {
        const Control& c = romControls[i];
        SDL_Rect r = Rect(c);
        if (c.kind == BUTTON_OK || c.kind == BUTTON_CANCEL) {
            DrawButton(canvas, {r, c.label}, i == focus);
            continue;
        }
        const bool on = c.kind == SLOT_RAM && Settings::IsRamSlot(edited.Roms[c.value]);
        if (i == focus)
            canvas.Fill(r.x - 2, r.y, r.w + 4, r.h, 0xF0204080);
        canvas.Box(r.x, r.y, r.w, r.h, on ? Canvas::HIGHLIGHT : Canvas::PANEL, Enabled(c) ? Canvas::TEXT : Canvas::GREYED);
        canvas.Text(r.x + 6, r.y + 1, c.label, Enabled(c) ? Canvas::TEXT : Canvas::GREYED);
    }
    canvas.Text(BOX_X + 16, BOX_Y + BOX_H - 30, "Page Up: the other preferences", Canvas::GREYED);
}

void PreferencesDialog::Draw(Canvas& canvas) const
{
    if (page == ROM_PAGE) {
        DrawRomPage(canvas);
        return;
    }
    DrawFrame(canvas, {BOX_X, BOX_Y, BOX_W, BOX_H}, "Ombrix Preferences");
    canvas.Text(COLUMN_X[0], TOP - 24, "Emulator", 0xFFFFFF80);
    canvas.Text(COLUMN_X[1], TOP - 24, "Hardware", 0xFFFFFF80);
    // The 16 repeats the two gaps Rect has added by row 8 in this column, and the 3 matches the
    // offset of the controls' own text.
    canvas.Text(COLUMN_X[0], TOP + 8 * ROW + 16 + 3, "Tape loading", 0xFFFFFF80);
    canvas.Text(COLUMN_X[1], TOP + 9 * ROW + 5, "Picture", 0xFFFFFF80);
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const Control& c = controls[i];
        const SDL_Rect r = Rect(c);
        const bool focused = i == focus;
        if (c.kind == BUTTON_OK || c.kind == BUTTON_CANCEL) {
            DrawButton(canvas, {r, c.label}, focused);
            continue;
        }
        const uint32_t colour = Enabled(c) ? Canvas::TEXT : Canvas::GREYED;
        if (focused)
            canvas.Fill(r.x - 2, r.y, r.w, r.h, 0xF0204080);
        const int ty = r.y + 3;
        if (c.kind == SLIDER) {
            canvas.Text(r.x, ty, c.label, colour);
            const int left = r.x + 72;
            canvas.Box(left, ty + 6, SLIDER_W, 4, Canvas::GREYED, Canvas::GREYED);
            // The inverse of the click in Act, also rounded down: 255 lands on the track's last
            // pixel, 159 along, and 128 on 79.
            const int knob = left + edited.Volume * (SLIDER_W - 1) / 255;
            canvas.Box(knob - 3, ty, 7, 16, Canvas::HIGHLIGHT);
            canvas.Text(left + SLIDER_W + 8, ty, std::to_string(edited.Volume), colour);
            continue;
        }
        // Only check boxes have a flag to follow; for the others it is null. The Slogger modes
        // show their dot even while greyed, so the remembered mode stays visible.
        const bool on = c.kind == CHECK        ? *c.flag
                        : c.kind == TAPE_RADIO ? static_cast<int>(tapeSpeed) == c.value
                                               : sloggerMode == c.value;
        canvas.Box(r.x, ty, 16, 16, 0xFF000000, colour);
        if (on) {
            if (c.kind == CHECK)
                canvas.Text(r.x + 4, ty, "x", colour);
            else
                canvas.Fill(r.x + 5, ty + 5, 6, 6, colour);
        }
        Menu::DrawMarked(canvas, r.x + 24, ty, c.label, colour);
    }
}
