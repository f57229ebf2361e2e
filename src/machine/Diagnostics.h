#pragma once
#include <string>
#include <string_view>

// The one channel for diagnostic lines: what components would like a curious
// user to see (the video mode chosen, the fast loader's filing-system calls,
// a typed key nobody read). They go to standard error while --verbose is on
// and nowhere otherwise. Any thread; set it before the Machine is built.
namespace diagnostics {

void SetVerbose(bool on);
bool Verbose();
// printf-style; a newline is not added. Control characters other than the
// line ends of the format are shown escaped, as Shown does.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);

// Text from outside the program (a file's name above all) as it may be
// printed or drawn: every control character escaped (\n, \r, \t, \xHH, so a
// name can never break a line or reach a terminal as a command) and every
// byte that is not part of valid UTF-8 as \xHH. Backslashes stay as they are:
// this is for people to read, not to be read back.
std::string Shown(std::string_view text);

}  // namespace diagnostics
