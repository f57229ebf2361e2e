#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The debugger's monitor on the terminal: lines read from standard input
// with editing, history and Tab completion (libedit's readline interface),
// each run by the same handler as the remote monitor's, its output written
// to standard output. Runs on a thread of its own until standard input ends
// or the handler asks to quit.
class TerminalMonitor {
public:
    // Runs a line; returns its output. Sets `quit` to end the monitor.
    using Handler = std::function<std::string(const std::string& line, bool& quit)>;
    // The completions of the word being typed (`begun`), given the line so far.
    using Completer = std::function<std::vector<std::string>(const std::string& line, const std::string& begun)>;

    TerminalMonitor() = default;
    ~TerminalMonitor();
    TerminalMonitor(const TerminalMonitor&) = delete;
    TerminalMonitor& operator=(const TerminalMonitor&) = delete;

    // `historyFile` (may be empty) keeps the history between runs.
    void Start(Handler handler, Completer completer, const std::string& historyFile);
    // True once the monitor has ended (end of input, or quit).
    bool Ended() const { return ended; }
    // Joins the thread; call after Ended() or at exit (standard input is
    // then no longer read: the thread is left blocked only until exit).
    void Join();

private:
    void Run();

    Handler handler;
    Completer completer;
    std::string historyFile;
    std::atomic<bool> ended{false};
    std::thread thread;
};
