// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts and times that the benchmark programs share.

namespace Bench {

constexpr char Nick[] = "BenchBot";
constexpr char Channel[] = "#bench";
constexpr char ProfileName[] = "bench";
constexpr char ReplyOne[] = "Be nice to each other.";
constexpr char ReplyTwo[] = "No flooding: one line a second, please.";

// How long a window program lets its event loop run before it measures.
constexpr int SettleMs = 1000;
// How long a window program may take to get there.
constexpr int ChildTimeoutMs = 10'000;

} // namespace Bench
