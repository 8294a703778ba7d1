// SPDX-License-Identifier: GPL-3.0-or-later
// The kill test's child: rewrites storage files in a loop until it is killed,
// telling on stdout before ("b <n>") and after ("e <n>") each operation.
//
//   storage_killchild commands <count>   rewrites "!version" count times
//   storage_killchild profiles <count>   count profile operations (see KillChildContent.h)
//
// Works on PROFILES in the current directory.

#include "KillChildContent.h"

#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

TProfile profile;
ProfileStore store{profile};
CommandStore commands{profile};

// Straight to the pipe: nothing waits in a buffer when the kill comes.
void tell(char what, long n)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%c %ld\n", what, n);
    if (::write(STDOUT_FILENO, text, static_cast<size_t>(length)) != length)
        std::exit(3);
}

int rewriteCommands(long count)
{
    profile.Name = "home";
    const QByteArrayList shown = commands.ShowCommand("!version");
    if (shown.isEmpty() || !shown.first().startsWith("v="))
        return 2;
    long version = shown.first().mid(2).toLong();
    for (long i = 0; i < count; ++i) {
        ++version;
        tell('b', version);
        if (!commands.ReplaceCommand("!version", KillChild::versionLines(int(version))))
            return 2;
        tell('e', version);
    }
    return 0;
}

int changeProfiles(long count)
{
    for (long op = 0; op < count; ++op) {
        tell('b', op);
        bool done = false;
        switch (op % KillChild::ProfileCycle) {
        case 0:
            done = store.CreateProfile("X", [] { return true; });
            break;
        case 1:
            done = store.CreateProfile("Y", [] { return true; });
            break;
        case 2:
            done = store.DeleteProfile("X");
            break;
        case 3:
            done = store.DeleteProfile("Y");
            break;
        }
        if (!done)
            return 2;
        tell('e', op);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 1;
    const long count = std::strtol(argv[2], nullptr, 10);
    try {
        if (std::strcmp(argv[1], "commands") == 0)
            return rewriteCommands(count);
        if (std::strcmp(argv[1], "profiles") == 0)
            return changeProfiles(count);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 1;
}
