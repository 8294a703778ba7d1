// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's command line: what it was asked to start with, read before
// anything starts, so that a wrong use ends with exit status 2 and the usage
// while nothing has been touched. No argument at all is the window as always.

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct StartOptions
{
    QString data; // the folder that holds PROFILES; empty: the current directory
    QString profile; // loaded at start; empty: none
    bool online = false; // press Online once the profile is loaded
    bool headless = false; // no window, no display: events on standard error
    bool minimized = false; // the window starts hidden in the tray, or minimized
    // For tests only (hidden from --help): the ident port, and how long a
    // headless bot waits for it to come free before it connects without ident.
    quint16 identPort = 113;
    int identWaitSeconds = 30;
};

struct CommandLine
{
    enum class Action { Run, Help, Version, WrongUse };
    Action action = Action::Run;
    StartOptions options;
    // Help and Version: the text for standard output. WrongUse: the one line
    // saying what is wrong, then the usage, for standard error.
    QString output;
    int exitCode = 0; // Help and Version 0, WrongUse 2

    static constexpr int WrongUseStatus = 2;
};

// arguments: the program's, its name first (as QCoreApplication::arguments()).
// The options Qt's own windows take (-platform, -style, ...) are left to
// Qt, unless the program runs headless.
CommandLine ParseCommandLine(const QStringList &arguments);

// The usage, as the help begins and a wrong use ends.
QString UsageText();

// Makes dir the current directory, creating it (readable by the user alone)
// when missing. An empty text when done, else why not, for the wrong-use line.
QString EnterDataFolder(const QString &dir);

// The text of a wrong use: its line, then the usage.
QString WrongUseText(const QString &line);
