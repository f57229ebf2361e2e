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
// turbo RAM, 2 "Shadow": shadow RAM; 0 when the board is off). OK (Return) accepts, Cancel (Escape) leaves the record
// as it was; Space or a click toggles, Left and Right set the volume.
class PreferencesDialog final : public Dialog {
public:
    explicit PreferencesDialog(const Settings& current);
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

private:
    enum Kind { CHECK, RADIO, TAPE_RADIO, SLIDER, BUTTON_OK, BUTTON_CANCEL };
    struct Control {
        Kind kind;
        std::string label;
        bool* flag;  // CHECK
        int value;   // RADIO: the Slogger mode it selects; TAPE_RADIO: the tape speed
        int column, row;
    };
    SDL_Rect Rect(const Control& c) const;
    bool Enabled(const Control& c) const;
    bool Act(int index, int x);  // true when the dialog is finished
    void MoveFocus(int step);

    Settings edited;
    Settings::TapeSpeed tapeSpeed = Settings::TapeSpeed::Accelerated;
    bool slogger = false;
    int sloggerMode = 1;
    std::vector<Control> controls;
    int focus = 0;
    bool accepted = false;
};
