#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/debug/MonitorServer.h"

namespace {

int Connect(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Everything up to and including the next prompt line (at most 5 s).
std::string ReadReply(int s)
{
    std::string got;
    char buffer[256];
    while (got.size() < 9 || got.compare(got.size() - 9, 9, MonitorServer::PROMPT) != 0) {
        pollfd wait = {s, POLLIN, 0};
        if (::poll(&wait, 1, 5000) <= 0)
            return got + "<timeout>";
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return got + "<closed>";
        got.append(buffer, size_t(n));
    }
    return got;
}

void Send(int s, const std::string& text) { ASSERT_EQ(::send(s, text.data(), text.size(), 0), ssize_t(text.size())); }

}  // namespace

TEST(MonitorServer, RepliesToEachLineWithItsOutputAndThePrompt)
{
    MonitorServer server;
    std::string error;
    ASSERT_TRUE(server.Start(0, [](const std::string& line) { return line.empty() ? "" : "ran " + line + "\n"; },
                             error))
        << error;
    ASSERT_GT(server.Port(), 0);
    const int s = Connect(server.Port());
    ASSERT_GE(s, 0);
    EXPECT_EQ(ReadReply(s), "(ombrix)\n");
    Send(s, "regs\r\n");
    EXPECT_EQ(ReadReply(s), "ran regs\n(ombrix)\n");
    // Two lines in one packet, and a line in two.
    Send(s, "step\nm &70\nd &20");
    EXPECT_EQ(ReadReply(s), "ran step\n(ombrix)\n");
    EXPECT_EQ(ReadReply(s), "ran m &70\n(ombrix)\n");
    Send(s, "00\n\n");
    EXPECT_EQ(ReadReply(s), "ran d &2000\n(ombrix)\n");
    EXPECT_EQ(ReadReply(s), "(ombrix)\n");
    // A line too long to take is refused once, and the next line runs.
    Send(s, std::string(10000, 'x'));
    EXPECT_EQ(ReadReply(s), "error: a line of more than 4096 characters\n(ombrix)\n");
    Send(s, std::string(10000, 'x') + "\nregs\n");
    EXPECT_EQ(ReadReply(s), "ran regs\n(ombrix)\n");
    ::close(s);

    // The next client is served after the first has gone.
    const int t = Connect(server.Port());
    ASSERT_GE(t, 0);
    EXPECT_EQ(ReadReply(t), "(ombrix)\n");
    // Stop ends the session of a client still connected.
    server.Stop();
    EXPECT_EQ(ReadReply(t), "<closed>");
    ::close(t);
    EXPECT_LT(Connect(server.Port() ? server.Port() : 1), 0);
}

TEST(MonitorServer, ListensOnTheLoopbackAddressOnly)
{
    MonitorServer server;
    std::string error;
    ASSERT_TRUE(server.Start(0, [](const std::string&) { return std::string(); }, error)) << error;
    // The kernel's table of listening sockets: the local address of ours.
    std::ifstream table("/proc/net/tcp");
    std::string line, local;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", server.Port());
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address;
        fields >> slot >> address;
        if (address.size() > 5 && address.substr(address.size() - 5) == wanted)
            local = address;
    }
    EXPECT_EQ(local, std::string("0100007F") + wanted);

    // A port already taken is refused with a reason.
    MonitorServer second;
    EXPECT_FALSE(second.Start(server.Port(), [](const std::string&) { return std::string(); }, error));
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
    EXPECT_FALSE(second.Start(70000, [](const std::string&) { return std::string(); }, error));
}
