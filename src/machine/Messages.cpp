/*
 * Turns message and request codes into the spelling of their enumerators through two independent
 * switch lookups, which share no state and return string literals that the caller must not free.
 */
#include "machine/Messages.h"

const char* MessageName(uint32_t kind)
{
    switch (kind) {
    case MSG_IOMAP: return "MSG_IOMAP";
    case MSG_IRQ_LINE: return "MSG_IRQ_LINE";
    case MSG_LINE2: return "MSG_LINE2";
    case MSG_RESET_LINE: return "MSG_RESET_LINE";
    case MSG_STOPPED: return "MSG_STOPPED";
    case MSG_STARTING: return "MSG_STARTING";
    case MSG_RESET: return "MSG_RESET";
    case MSG_RESET_ALT: return "MSG_RESET_ALT";
    case MSG_FAST_TAPE: return "MSG_FAST_TAPE";
    case MSG_PRIVATE: return "MSG_PRIVATE";
    // A code with no enumerator, such as 4, gives null, so test the result before printing it.
    default: return nullptr;
    }
}

const char* RequestName(int kind)
{
    switch (kind) {
    case REQ_PUSH_256: return "REQ_PUSH_256";
    case REQ_FAST_ON: return "REQ_FAST_ON";
    case REQ_FAST_OFF: return "REQ_FAST_OFF";
    case REQ_QUIT: return "REQ_QUIT";
    case REQ_RESET: return "REQ_RESET";
    case REQ_TOGGLE_FULL_SCREEN: return "REQ_TOGGLE_FULL_SCREEN";
    case REQ_F11: return "REQ_F11";
    default: return nullptr;
    }
}
