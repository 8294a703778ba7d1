// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small measuring tools shared by the benchmark programs: a monotonic clock in
// nanoseconds, the resident size of this process, CPU pinning.

#include <cstdint>
#include <string>

#include <sched.h>

namespace Probe {

// CLOCK_MONOTONIC in nanoseconds.
int64_t nowNs();
// CPU time used so far by the given clock (a thread or process CPU clock).
int64_t cpuNs(int clockId);
// The CPU clock of the calling thread, readable from any thread of the process.
int threadCpuClock();

// VmRSS of this process in KiB, from /proc/self/status (0 when unknown).
long residentKb();
// Any "Vm..."/"Rss..." field of /proc/self/status in KiB (0 when unknown).
long statusKb(const std::string &field);
// The same of another process: "self" or its pid.
long statusKbOf(const std::string &process, const std::string &field);
// "VmRSS <kB> RssAnon <kB> RssFile <kB> RssShmem <kB>": what the window
// programs print for the benchmark to read.
std::string memoryLine();

// The calling thread's id (to read its wake-ups from another thread).
int threadId();
// How often a thread of this process has gone to sleep and woken again
// (voluntary_ctxt_switches): its wake-ups, whatever woke it. tid 0: the sum
// over all threads of the process.
long wakeUps(int tid);

// CPUs the process may run on, as it started (the first call takes the
// snapshot: make it before any thread is pinned).
int usableCpus();
// Pins the calling thread to the cpu-th of those CPUs; false when there is no
// such CPU or the call is refused.
bool pinThisThread(int cpu);
// The set of that one CPU alone (for a process about to start); false when there is none.
bool cpuSet(int cpu, cpu_set_t *set);

// The 1-minute load average as /proc/loadavg shows it ("?" when unknown).
std::string loadAverage();

} // namespace Probe
