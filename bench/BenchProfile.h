// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The benchmark's profile as a user leaves it on disk: PROFILES/profiles.dat
// with the profile "bench" (the scripted server on 127.0.0.1, its nick and
// channel), its command "!rules" and its connection settings: unpaced and
// the guard off, as the bench measures the bot's own work; everything else
// (the log file included) at its default.

#include <cstdint>

namespace Bench {

// In the current directory. False when a file cannot be written.
bool WriteProfile(uint16_t port);

} // namespace Bench
