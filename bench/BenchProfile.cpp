// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchProfile.h"

#include "BenchText.h"

#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "storage/ProfileFile.h"

#include <cstdio>

namespace Bench {

// Writes the profile, its one command and its connection settings, each through its own store. The
// profile is created and saved before the command is added to it and before the settings are saved
// under the same name. An AppError from a step is printed and becomes false; what earlier steps
// wrote is not undone.
bool WriteProfile(uint16_t port)
{
    try {
        TProfile profile;
        ProfileStore profiles(profile);
        profiles.LoadProfileList();
        profiles.CreateProfile(ProfileName, [] { return true; });
        profile.Server = "127.0.0.1";
        profile.Port = port;
        profile.Nick = Nick;
        profile.Channel = Channel;
        profiles.SaveProfile();
        CommandStore(profile).AddCommand("!rules", {ReplyOne, ReplyTwo});
        ConnectionSettings settings;
        settings.PaceOutput = false;
        settings.Guard.floodCommands = 0;
        settings.Guard.repeatSeconds = 0;
        SaveConnectionSettings(ProfileName, settings);
    } catch (const AppError &e) {
        std::fprintf(stderr, "cannot write the benchmark's profile: %s\n", e.message().toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace Bench
