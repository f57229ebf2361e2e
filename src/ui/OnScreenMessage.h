#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Short messages shown over the picture for a few seconds: what the user
// just did ("Paused", "Tape inserted: NAME") or what went wrong ("Unable to
// open NAME"). Callable from any thread; the main thread draws them (an
// EVENT_INTERFACE user event wakes it). Headless runs keep them too. Names
// in the text may hold any byte: control characters are kept escaped, as
// diagnostics::Shown gives them.
void ShowOnScreenMessage(const std::string& text);

// How long a message stays, in milliseconds.
constexpr uint32_t ON_SCREEN_MESSAGE_MS = 3000;

// The messages on show at `now` (SDL ticks), oldest first, at most the last
// three; expired ones are dropped.
std::vector<std::string> OnScreenMessages(uint32_t now);
// When the next message on show expires (SDL ticks); 0 when none is on show.
uint32_t NextOnScreenMessageExpiry();
