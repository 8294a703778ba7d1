// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the profiles live: the folder PROFILES in the current directory,
// worked out anew on every call so that it follows a change of directory.
// It holds the profile file, profiles.dat, and beside it the side files of
// each profile: <name>.mao (its commands), <name>.opt (their options),
// <name>.ini (its connection
// settings), <name>.tmp (a command file's replacement while it is
// written) and <name>.log with its older <name>.log.1 to .log.3 (what the
// bot did). A side file's path is given only for a name that is a plain file
// name in the folder; any other name throws AppError.

#include <QByteArray>
#include <QString>

// The current directory + /PROFILES/, worked out anew on every call.
QString ProfileDir();
// ProfileDir() + "profiles.dat".
QString ProfileFile();

// Throws AppError when name cannot be a plain file name inside ProfileDir()
// ("/" or "\", "." or "..", a control character; on Windows also : * ? " < > |).
void CheckProfileName(const QByteArray &name);
// The name as an error message shows it: control bytes spelled out as \xNN.
QString PrintableProfileName(const QByteArray &name);

// ProfileDir() + name + ".mao".
QString CommandFile(const QByteArray &profileName);
// ProfileDir() + name + ".ini".
QString ConnectionSettingsFile(const QByteArray &profileName);
// ProfileDir() + name + ".opt": the options of its commands.
QString CommandOptionsFile(const QByteArray &profileName);
// ProfileDir() + name + ".opt.tmp": its replacement while it is written.
QString CommandOptionsTempFile(const QByteArray &profileName);
// ProfileDir() + name + ".tmp".
QString CommandTempFile(const QByteArray &profileName);
// "<name>.sts": the servers' STS policies the profile keeps (StsPolicyFile),
// and "<name>.sts.tmp" while it is replaced.
QString StsPolicyFile(const QByteArray &profileName);
// ProfileDir() + name + ".log", or for an older generation (1 to 3) the
// file it was renamed to: name + ".log.1" ...
QString EventLogFile(const QByteArray &profileName, int generation = 0);
// The command file's path relative to the current directory, as the file
// system spells it (PROFILES/<name>.mao): a stat() on it follows the current
// directory without asking for it. Worked out once per name by callers that
// stat the file for every line they answer.
QByteArray CommandStatPath(const QByteArray &profileName);
