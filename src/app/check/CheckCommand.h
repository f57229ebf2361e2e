#pragma once
// `ombrix check [options] PATH...`: runs a whole collection of tapes and
// discs headless, each in a child process of its own, and reports which
// load (JSON Lines on standard output, a summary on standard error, an
// optional HTML report). `ombrix check --merge FILE...` joins the JSON
// Lines of shards into one report.
namespace check {

// argv[0] is "check". Exit status: 0 when every run loaded, 1 otherwise,
// 2 for a malformed command line.
int RunCheckCommand(int argc, char** argv);

}  // namespace check
