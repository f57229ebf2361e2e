#pragma once
#include <string>
#include <string_view>

// Text from outside the program, made safe to print or draw. Diagnostic lines
// go to the log (machine/Log.h).
namespace diagnostics {

// Text from outside the program (a file's name above all) as it may be
// printed or drawn: every control character escaped (\n, \r, \t, \xHH, so a
// name can never break a line or reach a terminal as a command) and every
// byte that is not part of valid UTF-8 as \xHH. Backslashes stay as they are:
// this is for people to read, not to be read back.
std::string Shown(std::string_view text);

}  // namespace diagnostics
