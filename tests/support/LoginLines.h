// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot's login as a server receives it, and the shortest greeting that
// ends a registration: in one place for all the tests that compare bytes.

#include <QByteArray>

// CAP LS, NICK and USER, as the bot registers as nick on every connection.
QByteArray LoginLines(const QByteArray &nick = "TvBot");
// What the bot sends before NICK and USER, with a login or without.
QByteArray CapLsLine();
// Welcome and end of MOTD to nick, as a scripted server ends the registration.
QByteArray Greeting(const QByteArray &nick = "TvBot");
