// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Per-profile connection settings, kept beside the profile record in
// ConnectionSettingsFile() (storage/ProfileFolder.h, INI format), so the record's
// layout never changes.

#include "storage/ProfileFolder.h"

#include <QByteArray>
#include <QString>

// How the bot logs in to its account: not at all, SASL PLAIN (account and
// password, only over TLS) or SASL EXTERNAL (a client certificate).
enum class LoginMechanism { None, Plain, External };

struct ConnectionSettings
{
    // Longer account names (in characters) are refused; services keep theirs far shorter.
    static constexpr int AccountMax = 64;

    // Tried first when the server refuses the profile's nickname; empty: derived ones only.
    QByteArray AltNick;
    // Pace the bot's output to what flood-limited servers accept.
    bool PaceOutput = true;
    // Connect again on its own after a connection ended without the user asking.
    bool Reconnect = true;
    // Write what the bot does to the profile's log file (EventLogFile()).
    bool KeepLog = true;

    // The account login. The password is never here: it lives in the keyring.
    LoginMechanism Mechanism = LoginMechanism::None;
    // UTF-8, as SASL carries it (the IRC texts elsewhere are one byte a character).
    QByteArray Account;
    // PEM files of the client certificate and its key, for EXTERNAL; read at
    // each connection, never copied.
    QString CertificateFile;
    QString KeyFile;
    // A login that fails ends the connection instead of going on unauthenticated.
    bool RequireLogin = false;

    friend bool operator==(const ConnectionSettings &, const ConnectionSettings &) = default;
};

// The stored settings; the defaults for a missing, unreadable or damaged file
// or for a value that is not of its kind.
ConnectionSettings LoadConnectionSettings(const QByteArray &profileName);

// Replaces the file in one step. Throws AppError when it cannot be written.
void SaveConnectionSettings(const QByteArray &profileName, const ConnectionSettings &settings);

