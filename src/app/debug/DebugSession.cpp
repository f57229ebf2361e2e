/*
 * Joins the terminal and the remote monitor to one Monitor, through callbacks that pass the gate.
 * Each callback holds its own share of the gate and keeps its mutex for the whole of a command, so
 * commands from the two run one at a time, and the gate outlives the session for a thread that
 * still has it.
 */
#include "app/debug/DebugSession.h"

#include <cstdlib>
#include <mutex>

#include "app/debug/Monitor.h"
#include "app/debug/MonitorServer.h"
#include "app/debug/TerminalMonitor.h"
#include "debug/Debugger.h"

// The monitors' way in: a terminal thread may still be blocked reading a
// line when the session ends, and must then find nobody to run it.
struct DebugSession::Gate {
    std::mutex mutex;
    Monitor* monitor = nullptr;
};

DebugSession::DebugSession(Machine& machine)
    : gate(std::make_shared<Gate>()),
      debugger(std::make_unique<Debugger>(machine)),
      monitor(std::make_unique<Monitor>(machine, *debugger))
{
    gate->monitor = monitor.get();
}

DebugSession::~DebugSession()
{
    // Comes before the mutex is taken below: a command sitting in WaitForStop holds it through
    // Execute, and the destructor would have to wait that out.
    debugger->EndWaits();
    if (server)
        server->Stop();
    {
        // From here on a callback finds no monitor. Taking the mutex also lets a command already
        // running finish before the monitor is destroyed.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->monitor = nullptr;
    }
    terminal.reset();  // joined, or left blocked on the terminal until exit
}

bool DebugSession::TerminalRunning() const { return terminal && !terminal->Ended(); }

void DebugSession::StartTerminal()
{
    if (TerminalRunning())
        return;
    terminal = std::make_unique<TerminalMonitor>();
    std::shared_ptr<Gate> g = gate;
    std::string history;
    // A variable that is set but empty counts as unset. With only HOME=/home/u the file is
    // /home/u/.local/share/ombrix/debugger_history.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        history = std::string(data) + "/ombrix/debugger_history";
    else if (const char* home = std::getenv("HOME"); home && *home)
        history = std::string(home) + "/.local/share/ombrix/debugger_history";
    terminal->Start(
        [g](const std::string& line, bool& quit) {
            std::lock_guard<std::mutex> lock(g->mutex);
            if (!g->monitor || line == "quit") {
                quit = true;
                return std::string();
            }
            return g->monitor->Execute(line);
        },
        [g](const std::string& line, const std::string& begun) {
            std::lock_guard<std::mutex> lock(g->mutex);
            return g->monitor ? g->monitor->Complete(line, begun) : std::vector<std::string>();
        },
        history);
}

bool DebugSession::StartRemote(int port, std::string& error)
{
    server = std::make_unique<MonitorServer>();
    std::shared_ptr<Gate> g = gate;
    return server->Start(
        port,
        [g](const std::string& line) {
            std::lock_guard<std::mutex> lock(g->mutex);
            return g->monitor ? g->monitor->Execute(line) : std::string();
        },
        error);
}

int DebugSession::RemotePort() const { return server ? server->Port() : 0; }
