#pragma once

// The commands of the in-window menu.
enum Command : int {
    CMD_NONE = 0,
    CMD_OPEN,
    CMD_EJECT_TAPE,
    CMD_EJECT_DISC,
    CMD_EXIT,
    CMD_COPY,
    CMD_PASTE,
    CMD_PAUSE,
    CMD_RESET,
    CMD_PREFERENCES,
    CMD_READ_ME,
    CMD_TECHNICAL_NOTES,
    CMD_WEBSITE,
    CMD_ABOUT,
    CMD_LOAD_SIDEWAYS_RAM,
    CMD_ROM_SLOTS,
    CMD_TURBO,
    CMD_SAVE_STATE,
    CMD_LOAD_STATE,
    CMD_SCREENSHOT,
    CMD_FULL_SCREEN,
    CMD_WINDOW_SIZE,
    CMD_VOLUME_UP,
    CMD_VOLUME_DOWN,
    CMD_MUTE,
    CMD_TAPE_PLAY,
    CMD_TAPE_REWIND,
    CMD_TAPE_CATALOGUE,
    CMD_DEBUGGER,
    CMD_REWIND,
    CMD_STATUS_LINE,
    CMD_SLOT = 80,          // CMD_SLOT + n (1-5) picks quick-save slot n
    CMD_TAPE_FILE = 120,    // CMD_TAPE_FILE + n winds the tape to its n-th file
    CMD_RECENT = 100,  // CMD_RECENT + n opens the n-th recent file
};
