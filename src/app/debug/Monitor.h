#pragma once
// The debugger's command language, shared by the terminal monitor and the
// remote one: a line in, its reply out. Each command takes the machine's
// exclusive lock for the state it reads or changes; the commands that run
// the machine (step, next, finish, until, wait) let go of it while they wait
// for the stop. Files (label files, memory ranges, traces, states) are read
// and written here, the writes through the one atomic writer.
#include <string>
#include <vector>

class Debugger;
class Machine;

class Monitor {
public:
    Monitor(Machine& machine, Debugger& debugger) : machine(machine), debugger(debugger) {}
    ~Monitor();

    // Runs one command line; returns its reply (lines ending in '\n').
    std::string Execute(const std::string& line);
    // Completions of the word being typed: commands first, then labels.
    std::vector<std::string> Complete(const std::string& line, const std::string& begun) const;
    // How long a step, next, finish or until waits for its stop.
    int waitMilliseconds = 5000;

private:
    std::string Run(const std::vector<std::string>& words);
    std::string Where();
    std::string AfterRun(const char* what);
    bool Number(const std::string& text, uint32_t& value, std::string& error) const;
    std::string WriteTrace();

    Machine& machine;
    Debugger& debugger;
    std::string traceFile;
};
