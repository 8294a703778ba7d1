// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Starting a profile with the desktop session. On Windows a value of the
// user's Run key (HKEY_CURRENT_USER\...\CurrentVersion\Run) named
// "Tervalon-<profile>", that runs the program itself with the current data
// folder and the same arguments. Elsewhere an XDG autostart entry,
// ${XDG_CONFIG_HOME:-~/.config}/autostart/tervalon-<profile>.desktop, that runs
// the launcher with "--profile <name> --online --minimized". The file name
// spells the lower-cased profile name safely (any byte outside [A-Za-z0-9-] as _XX), so
// no name can reach another file; the Exec line quotes each argument as the
// freedesktop.org Desktop Entry rules ask, so no name can add an argument or a
// field code.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute
// path, else ~/.config/autostart.
QString AutostartDir();
// AutostartDir() + "tervalon-" + the name, lower-cased as profile names are
// matched and spelled safely, + ".desktop".
QString AutostartFile(const QByteArray &profileName);

// The launcher next to the running program (the installed tervalon-launch).
QString DefaultLauncherPath();

// One argument of an Exec key as the Desktop Entry quoting rules have it
// (before the string escapes of the file): quoted when it holds a reserved
// character, with ", `, $ and \ escaped inside the quotes, and % as %%.
QString DesktopExecArgument(const QString &argument);
// The Exec value as it is written in the file: the arguments quoted, joined
// by spaces, and the string escapes of a desktop file applied (\ as \\).
QString DesktopExecValue(const QStringList &arguments);

// The whole entry for the profile and the launcher.
QByteArray AutostartEntry(const QString &launcher, const QByteArray &profileName);
// The arguments the entry runs the launcher with.
QStringList AutostartArguments(const QByteArray &profileName);

// One argument of a Windows command line, quoted as the C runtime splits it.
QString WindowsCommandArgument(const QString &argument);
// The command the Run key holds for the profile.
QString WindowsRunCommand(const QString &program, const QString &dataFolder, const QByteArray &profileName);

bool HasAutostart(const QByteArray &profileName);
// Writes the entry in one step (making the folder if needed). Throws AppError.
// Refuses a launcher that is not an executable file.
void WriteAutostart(const QString &launcher, const QByteArray &profileName);
// Removes the entry if there is one. Throws AppError when it stays.
void RemoveAutostart(const QByteArray &profileName);
