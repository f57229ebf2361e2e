/*
 * Start opens the listening socket and a wake pipe, then runs Serve on a thread. Serve hands an
 * accepted connection to ServeClient and stays there until it ends, so further clients wait in the
 * listen queue. ServeClient cuts the byte stream into lines, passes them to the handler and sends
 * back the replies. Both loops poll the pipe beside their socket, which lets Stop end a thread
 * that is blocked waiting.
 */
#include "app/debug/MonitorServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A send may take part of the text, hence the loop. MSG_NOSIGNAL makes a vanished client a false
// return; SIGPIPE would by default end the program.
bool SendAll(int socket, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

bool MonitorServer::Start(int wanted, Handler run, std::string& error)
{
    if (listener >= 0) {
        error = "the monitor is already listening";
        return false;
    }
    if (wanted < 0 || wanted > 65535) {
        error = "the port must be 0 to 65535";
        return false;
    }
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(wanted));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    socklen_t length = sizeof address;
    int pipe[2];
    // pipe2 comes last, so a failure at any step leaves just the listener to close. getsockname
    // puts the bound address in place of the wanted one, so port 0 becomes the number the system
    // chose.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(pipe, O_CLOEXEC) != 0) {
        error = "port " + std::to_string(wanted) + " on 127.0.0.1: " + std::strerror(errno);
        ::close(listener);
        listener = -1;
        return false;
    }
    wakeRead = pipe[0];
    wakeWrite = pipe[1];
    port = ntohs(address.sin_port);
    handler = std::move(run);
    // Reset before the thread exists: a true left by an earlier Stop would make Serve return at
    // once.
    stopping = false;
    thread = std::thread([this] { Serve(); });
    return true;
}

void MonitorServer::Stop()
{
    if (listener < 0)
        return;
    stopping = true;
    const char wake = 1;
    // The byte is never read, so the pipe stays readable for whichever poll comes next. The join
    // precedes the closes because the thread still uses these descriptors.
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite, &wake, 1);
    if (thread.joinable())
        thread.join();
    ::close(listener);
    ::close(wakeRead);
    ::close(wakeWrite);
    listener = wakeRead = wakeWrite = -1;
    port = 0;
}

void MonitorServer::Serve()
{
    while (!stopping) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (stopping || (waits[1].revents & POLLIN))
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ServeClient(client);
        ::close(client);
    }
}

void MonitorServer::ServeClient(int client)
{
    if (!SendAll(client, PROMPT))
        return;
    std::string pending;
    bool overlong = false;  // within a line too long to take, until its end
    char buffer[1024];
    while (!stopping) {
        pollfd waits[2] = {{client, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents & POLLIN)
            return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, size_t(n));
        size_t end;
        // One recv may bring several commands or part of one: whole lines run in order, the
        // remainder waits in pending.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string reply;
            if (overlong) {
                overlong = false;
                continue;  // the rest of a line already refused
            }
            if (line.size() > MAX_LINE)
                reply = "error: a line of more than " + std::to_string(MAX_LINE) + " characters\n";
            else
                reply = handler(line);
            if (!SendAll(client, reply + PROMPT))
                return;
        }
        // Refused before its end arrives, so pending stays bounded. A 6000-character line read in
        // full buffers passes 4096 at the fifth (5120 bytes) and gets its error here; the last 880
        // are dropped at the '\n' with no second reply.
        if (pending.size() > MAX_LINE) {
            pending.clear();
            if (!overlong && !SendAll(client, "error: a line of more than " + std::to_string(MAX_LINE) +
                                                  " characters\n" + PROMPT))
                return;
            overlong = true;
        }
    }
}
