// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The floor for the figures: a bot in plain C++ on blocking POSIX sockets, no
// Qt and no event loop, that answers "!rules" the way the real one does (one
// stat of the command file per PRIVMSG, both reply lines in one send). Run in
// the same harness, it shows what the machine itself costs.

#include <cstdint>
#include <string>
#include <thread>

class ReferenceBot
{
public:
    // Connects to 127.0.0.1:port from a thread of its own, pinned to cpu (-1:
    // not pinned). An empty statPath leaves out the stat, to show its price.
    ReferenceBot(uint16_t port, std::string statPath, int cpu);
    ~ReferenceBot(); // waits for the thread, which ends when the server closes
    ReferenceBot(const ReferenceBot &) = delete;
    ReferenceBot &operator=(const ReferenceBot &) = delete;

    // The CPU clock of the bot's thread (valid once the constructor returned).
    int cpuClock() const { return m_clock; }

private:
    void run(uint16_t port);

    std::string m_statPath;
    int m_clock = 0;
    std::thread m_thread;
};
