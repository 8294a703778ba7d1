// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Per-profile connection settings, kept beside the profile record in
// ConnectionSettingsFile() (storage/ProfileFolder.h, INI format), so the record's
// layout never changes.

#include "common/GuardRules.h"
#include "storage/ProfileFolder.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

// A channel beyond the profile's own, with the key it may need (empty: none).
struct ChannelEntry
{
    // As servers commonly take them (CHANNELLEN 50; keys of 23 or 32).
    static constexpr int NameMax = 50;
    static constexpr int KeyMax = 32;

    QByteArray Name;
    QByteArray Key;

    friend bool operator==(const ChannelEntry &, const ChannelEntry &) = default;
};

// How the bot logs in to its account: not at all, SASL PLAIN (account and
// password, only over TLS), SASL EXTERNAL (a client certificate) or SASL
// SCRAM-SHA-256 (account and password; the password itself never leaves).
enum class LoginMechanism { None, Plain, External, ScramSha256 };

// Whether the login needs the account's password.
inline bool NeedsPassword(LoginMechanism mechanism)
{
    return mechanism == LoginMechanism::Plain || mechanism == LoginMechanism::ScramSha256;
}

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
    // The server asks for a password (PASS) before registration; the password
    // itself is never here but in the keyring or the service's credential.
    bool UseServerPassword = false;
    // The user's one-time permission to send that password over plain TCP,
    // where anyone on the way can read it. Without it, TLS only.
    bool PasswordOverPlain = false;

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

    // The SHA-256 fingerprint of the one server certificate accepted
    // (storage/CertificatePin.h), 64 lower-case hex digits; empty: none, the
    // certificate is verified as usual. A stored text that is no fingerprint
    // is kept as it was, so the connection is refused with a clear error
    // rather than made without the pin.
    QByteArray CertificatePin;

    // More channels after the profile's own, joined with it.
    static constexpr int ChannelsMax = 20;
    QList<ChannelEntry> Channels;

    // The guard against abuse: its numbers and the ignore list ([Guard]).
    static constexpr int GuardNumberMax = GuardRules::NumberMax;
    static constexpr int MasksMax = GuardRules::MasksMax;
    static constexpr int MaskMax = GuardRules::MaskMax;
    GuardRules Guard;

    // The services accounts of the bot's owners ([Owners]); empty: nobody is
    // an owner, and no command is kept for owners alone.
    static constexpr int OwnersMax = 20;
    QByteArrayList Owners;

    friend bool operator==(const ConnectionSettings &, const ConnectionSettings &) = default;
};

// The stored settings; the defaults for a missing, unreadable or damaged file
// or for a value that is not of its kind.
ConnectionSettings LoadConnectionSettings(const QByteArray &profileName);

// Whether the text is a channel name the JOIN line carries whole, a key
// likewise, and a mask of the ignore list: none holds a space, a comma, a line
// end or a NUL, and each keeps to its length.
bool PlainChannelName(const QByteArray &name);
bool PlainChannelKey(const QByteArray &key);
bool PlainMask(const QByteArray &mask);
// An owner's account name: UTF-8, no space, comma or control byte, at most AccountMax.
bool PlainOwnerAccount(const QByteArray &account);

// Replaces the file in one step. Throws AppError when it cannot be written.
void SaveConnectionSettings(const QByteArray &profileName, const ConnectionSettings &settings);

