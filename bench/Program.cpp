// SPDX-License-Identifier: GPL-3.0-or-later
#include "Program.h"

#include "Probe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts a child process with its standard output on a pipe and its standard error in a file, then
// observes it from the parent. The constructor forks and keeps the pid, the read end of the pipe
// and the child's CPU clock, which the other methods use. readLine gathers pipe data in a buffer
// that lasts between calls, while memory is looked up by pid under /proc. Once wait has reaped the
// child, the destructor no longer kills it.
Program::Program(const std::vector<std::string> &argv, const std::string &stderrPath, int cpu)
{
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only plain system calls are safe.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // execv needs a null pointer at the end. The others point into argv's strings, which outlive
    // the call.
    args.push_back(nullptr);
    cpu_set_t set;
    const bool pin = cpu >= 0 && Probe::cpuSet(cpu, &set);
    int out[2];
    // Close-on-exec keeps these descriptors out of the new program; the copies dup2 makes on
    // stdout and stderr lack the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0)
        throw std::runtime_error("cannot write " + stderrPath + ": " + std::strerror(errno));
    m_pid = ::fork();
    if (m_pid == 0) {
        if (pin)
            ::sched_setaffinity(0, sizeof set, &set);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err);
    if (m_pid < 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // The parent keeps just the read end. Its copy of the write end is closed above, or read would
    // not report the end of output when the child exits.
    m_out = out[0];
    clockid_t clock{};
    if (::clock_getcpuclockid(m_pid, &clock) == 0)
        m_clock = int(clock);
}

Program::~Program()
{
    // The kill comes first so that waitpid, which has no deadline here, returns; it also reaps the
    // child.
    if (!m_ended && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

std::string Program::readLine(int timeoutMs)
{
    const int64_t deadline = Probe::nowNs() + int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        // One read may bring several lines, so the buffer is searched before the pipe is touched.
        // What follows the line end stays for the next call.
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        const int64_t left = (deadline - Probe::nowNs()) / 1'000'000;
        if (left <= 0)
            throw std::runtime_error("no line from the program within " + std::to_string(timeoutMs) + " ms");
        pollfd p{m_out, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above decides
        // whether to give up.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the program ended before its line");
        m_buffer.append(chunk, size_t(n));
    }
}

std::string Program::memoryLine() const
{
    std::string line;
    for (const char *field : {"VmRSS", "RssAnon", "RssFile", "RssShmem"})
        line += std::string(line.empty() ? "" : " ") + field + ' ' + std::to_string(Probe::statusKbOf(std::to_string(m_pid), field));
    return line;
}

long Program::residentKb() const
{
    return Probe::statusKbOf(std::to_string(m_pid), "VmRSS");
}

int64_t Program::cpuNs() const
{
    return Probe::cpuNs(m_clock);
}

void Program::signal(int number)
{
    ::kill(m_pid, number);
}

int Program::wait(int timeoutMs)
{
    const int64_t deadline = Probe::nowNs() + int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        int status = 0;
        const int got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            // After reaping, the pid may belong to another process, so the destructor must not
            // signal it.
            m_ended = true;
            // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Probe::nowNs() > deadline)
            throw std::runtime_error("the program did not end within " + std::to_string(timeoutMs) + " ms");
        ::usleep(5'000);
    }
}
