// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireServer.h"

#include "Probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plays the server side of an IRC conversation for one bot at a time, on a loopback port the
// system picks. A caller takes a connection with accept, usually runs greet, and then alternates
// send with the reading checks. All reading goes through fill, which appends to m_in; expect and
// readLine remove just what they checked, so surplus bytes carry over to the next check. Errors,
// mismatches and missed deadlines all end in fail, which throws.
[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

[[noreturn]] void failErrno(const char *call)
{
    fail(std::string(call) + ": " + std::strerror(errno));
}

// Bytes shown readably in a failure message.
std::string shown(std::string_view bytes)
{
    std::string out;
    // unsigned char keeps bytes from 0x80 up positive, so they print as two hex digits.
    for (unsigned char c : bytes.substr(0, 300)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += char(c);
    }
    if (bytes.size() > 300)
        out += "...";
    return '"' + out + '"';
}

// Rounds up, so 1 ns left gives 1 ms and 0 means the deadline has passed. Rounding down would make
// poll return at once and spin through the last millisecond.
int msLeft(int64_t deadlineNs)
{
    const int64_t left = deadlineNs - Probe::nowNs();
    return left <= 0 ? 0 : int((left + 999'999) / 1'000'000);
}

} // namespace

WireServer::WireServer() : m_buf(256 * 1024, '\0')
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        failErrno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        failErrno("bind");
    if (::listen(m_listener, 4) != 0)
        failErrno("listen");
    socklen_t length = sizeof address;
    if (::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        failErrno("getsockname");
    m_port = ntohs(address.sin_port);
}

WireServer::~WireServer()
{
    close();
    ::close(m_listener);
}

void WireServer::accept(int timeoutMs)
{
    // Drops the former peer and its unread bytes, so they can't be taken for the new bot's.
    close();
    pollfd waiting{m_listener, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready < 0)
        failErrno("poll");
    if (ready == 0)
        fail("the bot did not connect within " + std::to_string(timeoutMs) + " ms");
    m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_peer < 0)
        failErrno("accept");
    // The server's own lines leave at once, as a real server's would.
    const int on = 1;
    ::setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // recv wakes after at most 100 ms without data, so fill can overrun its deadline by about that
    // much.
    const timeval slice{0, 100'000};
    ::setsockopt(m_peer, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    m_in.clear();
}

void WireServer::greet(std::string_view nick, std::string_view channel)
{
    std::string nickLine = readLine();
    // The bot opens the capability negotiation first; this server knows none
    // and registers it at once, as a server without CAP does.
    if (nickLine.rfind("CAP ", 0) == 0)
        nickLine = readLine();
    if (nickLine != "NICK " + std::string(nick))
        fail("expected the NICK line, got " + shown(nickLine));
    const std::string userLine = readLine();
    // Just the command word is checked, since bots may send different user details.
    if (userLine.rfind("USER ", 0) != 0)
        fail("expected the USER line, got " + shown(userLine));
    const std::string n(nick);
    send(":bench.server 001 " + n + " :Welcome\r\n:bench.server 375 " + n + " :- MOTD\r\n:bench.server 376 " + n
         + " :End of /MOTD command.\r\n");
    // A bot joins on seeing 376, so this both checks the channel and shows that the greeting was
    // understood.
    expect("JOIN " + std::string(channel) + "\r\n");
}

void WireServer::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            failErrno("send");
        }
        bytes.remove_prefix(size_t(sent));
    }
}

// Returns true after one successful recv, however few bytes it brought, so callers loop until they
// have enough. False means the peer closed; a timeout or a socket error throws instead.
bool WireServer::fill(int64_t deadlineNs)
{
    // A blocking recv, one call on the measured path; the socket's receive
    // timeout wakes it now and then to look at the deadline.
    for (;;) {
        const ssize_t got = ::recv(m_peer, m_buf.data(), m_buf.size(), 0);
        if (got > 0) {
            m_in.append(m_buf.data(), size_t(got));
            return true;
        }
        if (got == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            failErrno("recv");
        if (msLeft(deadlineNs) == 0)
            fail("timed out");
    }
}

// Compares the front of the stream with the expected bytes, regardless of how they were split into
// packets.
void WireServer::expect(std::string_view expected, int timeoutMs)
{
    const int64_t deadline = Probe::nowNs() + int64_t(timeoutMs) * 1'000'000;
    try {
        while (m_in.size() < expected.size()) {
            if (!fill(deadline))
                fail("the bot closed the connection");
        }
    } catch (const std::runtime_error &e) {
        // Catches the close reported inside the try as well as fill's own errors, and adds what
        // was awaited and what had come.
        fail(std::string(e.what()) + " waiting for " + shown(expected) + "; got " + shown(m_in));
    }
    if (std::string_view(m_in).substr(0, expected.size()) != expected)
        fail("expected " + shown(expected) + ", got " + shown(std::string_view(m_in).substr(0, expected.size())));
    // Bytes beyond the expected ones stay in m_in, where a following expectSilence would report
    // them.
    m_in.erase(0, expected.size());
}

std::string WireServer::readLine(int timeoutMs)
{
    const int64_t deadline = Probe::nowNs() + int64_t(timeoutMs) * 1'000'000;
    size_t lf;
    while ((lf = m_in.find('\n')) == std::string::npos) {
        try {
            if (!fill(deadline))
                fail("the bot closed the connection");
        } catch (const std::runtime_error &e) {
            fail(std::string(e.what()) + " waiting for a line; got " + shown(m_in));
        }
    }
    // The bot ends its lines with CR LF; a bare LF is a fault, shown as it came.
    if (lf == 0 || m_in[lf - 1] != '\r')
        fail("expected a line ended by CR LF, got " + shown(m_in.substr(0, lf + 1)));
    // For "JOIN #a\r\n" lf is 8: the line is the first 7 bytes, and 9 are removed.
    std::string line = m_in.substr(0, lf - 1);
    m_in.erase(0, lf + 1);
    return line;
}

void WireServer::expectSilence(int ms)
{
    const int64_t deadline = Probe::nowNs() + int64_t(ms) * 1'000'000;
    // Bytes left over from an earlier check count too, and then there is no wait at all.
    while (m_in.empty() && msLeft(deadline) > 0) {
        pollfd waiting{m_peer, POLLIN, 0};
        // poll does the waiting because fill would throw at the deadline, which is the good
        // outcome here. If the peer closes, the wait ends early and only received bytes count as a
        // failure.
        if (::poll(&waiting, 1, msLeft(deadline)) > 0 && !fill(deadline))
            break;
    }
    if (!m_in.empty())
        fail("unexpected bytes from the bot: " + shown(m_in));
}

std::string WireServer::waitForClose(int timeoutMs)
{
    const int64_t deadline = Probe::nowNs() + int64_t(timeoutMs) * 1'000'000;
    try {
        // The body is empty because fill itself collects the bytes in m_in until the peer closes.
        while (fill(deadline)) {
        }
    } catch (const std::runtime_error &e) {
        fail(std::string(e.what()) + " waiting for the bot to close; got " + shown(m_in));
    }
    std::string rest;
    // Taken out before close(), which clears m_in.
    rest.swap(m_in);
    close();
    return rest;
}

void WireServer::close()
{
    if (m_peer >= 0)
        ::close(m_peer);
    // The -1 makes a repeated close harmless; accept, waitForClose and the destructor all call it
    // without checking.
    m_peer = -1;
    m_in.clear();
}
