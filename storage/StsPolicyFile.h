// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The STS policies a profile keeps: StsPolicyFile() (PROFILES/<name>.sts),
// plain text, one policy a line: the host as the profile names it (lower
// case), the TLS port and the expiry in UTC seconds since 1970, apart by a
// space ("irc.example.net 6697 1798920000"). A server sets them over TLS;
// the bot reads them before each connection.

#include <QByteArray>
#include <QList>
#include <QString>

struct StsPolicy
{
    QByteArray host;
    quint16 port = 0;
    qint64 expiresAt = 0; // UTC seconds

    friend bool operator==(const StsPolicy &, const StsPolicy &) = default;
};

struct StsPolicies
{
    // The most a file holds; more lines are left out.
    static constexpr int Max = 100;

    QList<StsPolicy> policies;
    // What was wrong with the file, for the user; empty when nothing. The
    // policies that could be read are there all the same.
    QString warning;
};

// A host a policy line can hold: no space, no control byte, at most 255 bytes.
bool PlainStsHost(const QByteArray &host);

// The policies of the file; none for a missing file. Damaged lines are left
// out and named in the warning; never throws.
StsPolicies LoadStsPolicies(const QByteArray &profileName);
// Replaces the file in one step; no policy removes it. Throws AppError.
void SaveStsPolicies(const QByteArray &profileName, const QList<StsPolicy> &policies);
