// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program the benchmark runs as a process of its own (the window program,
// the headless program, the plain Qt bot): started on the bot's CPU, its
// standard output read line by line, its standard error into a file, its
// memory and CPU time read from outside, and an end that is waited for with
// a deadline.

#include <cstdint>
#include <string>
#include <vector>

class Program
{
public:
    // cpu: the index among the usable CPUs to run on, -1 for any.
    Program(const std::vector<std::string> &argv, const std::string &stderrPath, int cpu);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    int pid() const { return m_pid; }
    // The next line of its standard output without the line end; throws at
    // its end or after the deadline.
    std::string readLine(int timeoutMs);
    // VmRSS, RssAnon, RssFile as memoryLine() prints them, read from /proc.
    std::string memoryLine() const;
    long residentKb() const;
    // The CPU time of all its threads so far.
    int64_t cpuNs() const;
    // Sends a signal.
    void signal(int number);
    // Waits for the end; its exit status, or throws after the deadline (and kills it).
    int wait(int timeoutMs);

private:
    int m_pid = -1;
    int m_out = -1;
    int m_clock = 0;
    bool m_ended = false;
    std::string m_buffer;
};
