// SPDX-License-Identifier: GPL-3.0-or-later
#include "Probe.h"

#include <dirent.h>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace Probe {

// Reads clocks, memory figures, context switches and CPU sets straight from the kernel, by system
// calls and by parsing text files under /proc. Failures give a fallback value instead of an
// exception, so a caller can't tell an unreadable figure from a real zero. The functions share one
// piece of state, the CPU set taken at the first pinning or counting call, and the indexes passed
// to cpuSet and pinThisThread count within that set.
int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t cpuNs(int clockId)
{
    timespec t{};
    if (clock_gettime(clockid_t(clockId), &t) != 0)
        return 0;
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int threadCpuClock()
{
    clockid_t id{};
    // If the thread's own clock can't be had, the process clock stands in, which also counts the
    // other threads.
    if (pthread_getcpuclockid(pthread_self(), &id) != 0)
        return int(CLOCK_PROCESS_CPUTIME_ID);
    return int(id);
}

long statusKb(const std::string &field)
{
    return statusKbOf("self", field);
}

long statusKbOf(const std::string &process, const std::string &field)
{
    std::ifstream status("/proc/" + process + "/status");
    const std::string key = field + ':';
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        // Dropping the rest of the line makes the next word read the first of a line, so a key
        // can't match inside a value.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

long residentKb()
{
    return statusKb("VmRSS");
}

std::string memoryLine()
{
    std::string line;
    for (const char *field : {"VmRSS", "RssAnon", "RssFile", "RssShmem"})
        line += std::string(line.empty() ? "" : " ") + field + ' ' + std::to_string(statusKb(field));
    return line;
}

int threadId()
{
    return int(::syscall(SYS_gettid));
}

namespace {

long switchesOf(const std::string &statusPath)
{
    std::ifstream status(statusPath);
    std::string word;
    while (status >> word) {
        if (word == "voluntary_ctxt_switches:") {
            long count = 0;
            status >> count;
            return count;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

} // namespace

long wakeUps(int tid)
{
    if (tid != 0)
        return switchesOf("/proc/self/task/" + std::to_string(tid) + "/status");
    long sum = 0;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks)) {
            // The entries "." and ".." are skipped; the others are thread ids.
            if (entry->d_name[0] != '.')
                sum += switchesOf(std::string("/proc/self/task/") + entry->d_name + "/status");
        }
        ::closedir(tasks);
    }
    return sum;
}

namespace {
// The CPUs the process was started with, taken at the first call, before any
// thread narrowed its own set.
const cpu_set_t &startCpus()
{
    // A static local is set up once, so later pinning doesn't shrink the set that indexes refer
    // to.
    static const cpu_set_t set = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            CPU_SET(0, &allowed);
        return allowed;
    }();
    return set;
}
} // namespace

bool cpuSet(int cpu, cpu_set_t *set)
{
    const cpu_set_t &allowed = startCpus();
    // The cpu-th CPU this process may use, whatever its number.
    for (int n = 0, seen = 0; n < CPU_SETSIZE; ++n) {
        // seen advances only on allowed CPUs. With CPUs 2, 3 and 6 allowed and cpu 1, n = 2 raises
        // seen to 1 and n = 3 matches, so CPU 3 is chosen. A negative or too large index matches
        // nothing.
        if (CPU_ISSET(n, &allowed) && seen++ == cpu) {
            CPU_ZERO(set);
            CPU_SET(n, set);
            return true;
        }
    }
    return false;
}

bool pinThisThread(int cpu)
{
    cpu_set_t set;
    return cpuSet(cpu, &set) && pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int usableCpus()
{
    return CPU_COUNT(&startCpus());
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    if (!(file >> one))
        return "?";
    return one;
}

} // namespace Probe
