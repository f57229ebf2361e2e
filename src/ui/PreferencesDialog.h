#pragma once
#include <string>
#include <vector>

#include "machine/Settings.h"
#include "ui/Dialog.h"

// The Preferences dialog: every field of the Settings record. "Emulator":
// fast tape loading, multiplexed display, volume, autoload, autoconfigure,
// start in full screen, allow overlay. "Hardware": First Byte, Plus 1, disc
// support (Plus 3), the two drives' write protection, and the Slogger board
// with its three modes (SloggerMRB 3 "4 MHz": no memory waits, 1 "Turbo":
// turbo RAM, 2 "Shadow": shadow RAM; 0 when the board is off). "Picture":
// the TV shape (Aspect tv) and integer scaling (Scaling integer). OK
// (Return) accepts, Cancel (Escape) leaves the record as it was; Space or a
// click toggles, Left and Right set the volume.
//
// The ROM page (Page Down from the first, Page Up back; or Tools > ROM
// slots): the sixteen sideways slots, what each holds (the keyboard and
// BASIC in pages 8-11, the Plus 3's ADFS in 4 and the DFS that
// auto-configuration fits in 3, a ROM image or sideways RAM the user
// chose), and for each slot the user may fill "File..." (the dialog
// finishes with FileWanted() set; the interface opens the Open box and
// gives the file back with SetRom), "RAM" on or off and "Clear".
class PreferencesDialog final : public Dialog {
public:
    static constexpr int MAIN_PAGE = 0, ROM_PAGE = 1;
    explicit PreferencesDialog(const Settings& current, int page = MAIN_PAGE);
    PreferencesDialog(const PreferencesDialog&) = delete;  // the controls point into it
    PreferencesDialog& operator=(const PreferencesDialog&) = delete;

    void Draw(Canvas& canvas) const override;
    bool Key(const SDL_keysym& key) override;
    bool MouseDown(int x, int y, int button) override;

    bool Accepted() const { return accepted; }
    // The edited record (the original fields where the dialog has none).
    Settings Result() const;

    // The controls, for tests: their labels in focus order.
    std::vector<std::string> Labels() const;
    int Focus() const { return focus; }
    int Page() const { return page; }

    // The ROM page's file chooser: the slot it is for (-1: none asked).
    int FileWanted() const { return fileWanted; }
    void ClearFileWanted() { fileWanted = -1; }
    void SetRom(int slot, const std::string& value);
    // What slot n holds, as the ROM page says it.
    std::string SlotText(int slot) const;

private:
    enum Kind { CHECK, RADIO, TAPE_RADIO, SLIDER, BUTTON_OK, BUTTON_CANCEL, SLOT_FILE, SLOT_RAM, SLOT_CLEAR };
    struct Control {
        Kind kind;
        std::string label;
        bool* flag;  // CHECK
        int value;   // RADIO: the Slogger mode it selects; TAPE_RADIO: the tape speed; SLOT_*: the slot
        int column, row;
    };
    SDL_Rect Rect(const Control& c) const;
    bool Enabled(const Control& c) const;
    bool Act(int index, int x);  // true when the dialog is finished
    void MoveFocus(int step);
    void ShowPage(int next);
    std::vector<Control>& Controls() { return page == ROM_PAGE ? romControls : controls; }
    const std::vector<Control>& Controls() const { return page == ROM_PAGE ? romControls : controls; }
    void DrawRomPage(Canvas& canvas) const;

    Settings edited;
    Settings::TapeSpeed tapeSpeed = Settings::TapeSpeed::Accelerated;
    bool slogger = false;
    bool tvShape = false, integerScaling = false;
    int sloggerMode = 1;
    std::vector<Control> controls;
    std::vector<Control> romControls;
    int page = MAIN_PAGE;
    int fileWanted = -1;
    int focus = 0;
    bool accepted = false;
};
