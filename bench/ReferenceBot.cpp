// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceBot.h"

#include "Probe.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a blocking IRC client on a thread of its own: it receives into one fixed buffer, cuts out
// complete lines and gathers the answers to each batch for a single sendAll. The constructor
// starts the thread and returns once the thread's CPU clock is known; the destructor joins it. The
// loop in run ends when the peer closes or a socket call fails. sendAll repeats send until the
// bytes are taken, and MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE.
bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

} // namespace

ReferenceBot::ReferenceBot(uint16_t port, std::string statPath, int cpu) : m_statPath(std::move(statPath))
{
    // The thread writes to this local by reference, so the constructor must not return before the
    // value has arrived; -1 means not yet.
    std::atomic<int> clock{-1};
    m_thread = std::thread([this, port, cpu, &clock] {
        if (cpu >= 0)
            Probe::pinThisThread(cpu);
        // Published before run, so the constructor doesn't wait for the connection.
        clock = Probe::threadCpuClock();
        run(port);
    });
    while (clock.load() == -1)
        std::this_thread::yield();
    m_clock = clock.load();
}

ReferenceBot::~ReferenceBot()
{
    m_thread.join();
}

void ReferenceBot::run(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Without a connection the thread simply ends, and nothing is reported to the owner.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sendAll(fd, "NICK BenchBot\r\nUSER Tervalon 0 0 :reference\r\n");

    const std::string_view reply =
        "PRIVMSG #bench :Be nice to each other.\r\nPRIVMSG #bench :No flooding: one line a second, please.\r\n";
    std::string buffer(256 * 1024, '\0');
    // Bytes of an unfinished line at the front of the buffer; the next recv writes behind them.
    size_t kept = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data() + kept, buffer.size() - kept, 0);
        if (got <= 0)
            break;
        const size_t end = kept + size_t(got);
        std::string out;
        size_t start = 0;
        for (;;) {
            const auto *lf = static_cast<const char *>(std::memchr(buffer.data() + start, '\n', end - start));
            if (!lf)
                break;
            std::string_view line(buffer.data() + start, size_t(lf - buffer.data()) - start);
            // Moved past the line before any continue below, so a skipped line isn't found again.
            start = size_t(lf - buffer.data()) + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // A modern server's tags: skipped whole, never read.
            if (!line.empty() && line[0] == '@') {
                const size_t tagsEnd = line.find(' ');
                line = tagsEnd == line.npos ? std::string_view() : line.substr(tagsEnd + 1);
            }
            // ":prefix COMMAND params :text"
            if (line.empty() || line[0] != ':')
                continue;
            const size_t space = line.find(' ');
            const size_t next = space == line.npos ? line.npos : line.find(' ', space + 1);
            if (next == line.npos)
                continue;
            const std::string_view command = line.substr(space + 1, next - space - 1);
            if (command == "376")
                out += "JOIN #bench\r\n";
            if (command != "PRIVMSG")
                continue;
            // Searching from index 1 steps over the colon that opens the prefix.
            const size_t colon = line.find(':', 1);
            const std::string_view text = colon == line.npos ? std::string_view() : line.substr(colon + 1);
            struct stat st{};
            // With a path set, each PRIVMSG costs one stat, whether or not its text is a command,
            // and a failed stat means no answer. An empty path short-circuits the call.
            if (!m_statPath.empty() && ::stat(m_statPath.c_str(), &st) != 0)
                continue;
            if (text == "!rules")
                out += reply;
        }
        if (!out.empty() && !sendAll(fd, out))
            break;
        // With end 100 and start 80, the last 20 bytes move to the front and the next recv writes
        // at 20. The ranges can overlap, hence memmove.
        kept = end - start;
        std::memmove(buffer.data(), buffer.data() + start, kept);
    }
    ::close(fd);
}
