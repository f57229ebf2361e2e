#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The debugger's remote monitor: one TCP port on 127.0.0.1 (never any other
// address), one client at a time, one command per line. Each reply is the
// command's output followed by the prompt line "(ombrix)", so a script
// reads up to the prompt; a new connection is greeted with the prompt alone.
class MonitorServer {
public:
    // Runs a command line and returns its output (lines ending in '\n', or
    // nothing). Called on the server's own thread.
    using Handler = std::function<std::string(const std::string& line)>;

    static constexpr const char* PROMPT = "(ombrix)\n";
    // A longer line is answered with an error and otherwise ignored.
    static constexpr size_t MAX_LINE = 4096;

    MonitorServer() = default;
    ~MonitorServer() { Stop(); }
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system chooses). False
    // with `error` set when the port cannot be had.
    bool Start(int port, Handler handler, std::string& error);
    // The port listened on; 0 before Start.
    int Port() const { return port; }
    // Closes the port and any client, and joins the thread.
    void Stop();

private:
    void Serve();
    void ServeClient(int client);

    Handler handler;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;  // Stop's signal to the thread
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
