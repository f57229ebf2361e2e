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
    CMD_RECENT = 100,  // CMD_RECENT + n opens the n-th recent file
};
