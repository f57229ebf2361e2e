#pragma once
// The debugger as the desktop program runs it (--debug, --debug-port): the
// debugger's core, its command language, and the monitors that feed it,
// the terminal's and the remote one. Made once the machine exists and
// ended, with the run loop stopped, before the machine goes.
#include <memory>
#include <string>

class Debugger;
class Machine;
class Monitor;
class MonitorServer;
class TerminalMonitor;

class DebugSession {
public:
    explicit DebugSession(Machine& machine);
    ~DebugSession();
    DebugSession(const DebugSession&) = delete;
    DebugSession& operator=(const DebugSession&) = delete;

    // The terminal monitor on standard input and output (again, once an
    // earlier one has ended).
    void StartTerminal();
    bool TerminalRunning() const;
    // The remote monitor on 127.0.0.1:port; false with `error` set when
    // the port cannot be had.
    bool StartRemote(int port, std::string& error);
    int RemotePort() const;
    Debugger& GetDebugger() const { return *debugger; }

private:
    struct Gate;
    std::shared_ptr<Gate> gate;  // shared with the monitors' threads
    std::unique_ptr<Debugger> debugger;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MonitorServer> server;
    std::unique_ptr<TerminalMonitor> terminal;
};
