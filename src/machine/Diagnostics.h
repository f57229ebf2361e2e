#pragma once
// The one channel for diagnostic lines: what components would like a curious
// user to see (the video mode chosen, the fast loader's filing-system calls,
// a typed key nobody read). They go to standard error while --verbose is on
// and nowhere otherwise. Any thread; set it before the Machine is built.
namespace diagnostics {

void SetVerbose(bool on);
bool Verbose();
// printf-style; a newline is not added.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);

}  // namespace diagnostics
