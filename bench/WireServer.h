// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The benchmark's scripted IRC server: plain blocking POSIX sockets on
// 127.0.0.1 (free port), one connection at a time, driven step by step by the
// thread that owns it. Every wait has a deadline, so a bot that does not
// answer makes the benchmark fail rather than hang. Failures throw
// std::runtime_error with what was expected and what came.

#include <cstdint>
#include <string>
#include <string_view>

class WireServer
{
public:
    static constexpr int TimeoutMs = 10'000;

    WireServer();
    ~WireServer();
    WireServer(const WireServer &) = delete;
    WireServer &operator=(const WireServer &) = delete;

    uint16_t port() const { return m_port; }

    // Waits for the next connection; the one before is closed.
    void accept(int timeoutMs = TimeoutMs);
    // The bot's registration: "NICK nick" and a USER line; answers with the end
    // of the greeting (376) and waits for "JOIN channel".
    void greet(std::string_view nick, std::string_view channel);

    // Sends all bytes (blocking until the system has taken them).
    void send(std::string_view bytes);
    // Reads until exactly expected.size() bytes have come and compares them.
    void expect(std::string_view expected, int timeoutMs = TimeoutMs);
    // Reads one line up to its CR LF (without them); fails on a line without the CR.
    std::string readLine(int timeoutMs = TimeoutMs);
    // Checks that nothing more arrives within the time (a stray reply line).
    void expectSilence(int ms);
    // Waits until the bot closes the connection; what it sends before is returned.
    std::string waitForClose(int timeoutMs = TimeoutMs);
    void close();

private:
    // Reads what is there into m_in (waiting up to the deadline); false at the peer's close.
    bool fill(int64_t deadlineNs);

    int m_listener = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
    std::string m_in;  // bytes read and not yet taken
    std::string m_buf; // read buffer
};
