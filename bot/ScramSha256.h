// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The client side of SCRAM-SHA-256 (RFC 5802 with RFC 7677), without channel
// binding ("n,,"): the three messages of the client and the check of the
// server's signature. Pure: no socket, no timer; the messages are the SCRAM
// texts themselves, before any base64 of the SASL wire.
//
// A server that cannot show the signature only a holder of the password's
// keys can make has not proven who it is: verifyServerFinal() then says no,
// and the login must be aborted even if the server claims success.
//
// The password is used as given (UTF-8); it is kept only as the derived
// keys once clientFinal() has run, and never appears in an error text.

#include <QByteArray>
#include <QString>

class ScramSha256
{
public:
    // Fewer iterations than RFC 7677 asks for are refused; more than this
    // would hold the event loop for seconds, which a hostile server could ask.
    static constexpr int MinIterations = 4096;
    static constexpr int MaxIterations = 600'000;

    // nonce: printable ASCII without ",", the client's part of the nonce;
    // empty: 24 random bytes in base64, as for every real login.
    ScramSha256(const QByteArray &account, const QByteArray &password, const QByteArray &nonce = {});

    // "n,,n=<account>,r=<nonce>", the account with "=" and "," escaped.
    QByteArray clientFirst() const { return m_clientFirst; }
    // The answer to the server's first message, "c=biws,r=...,p=<proof>";
    // empty with error() set when the server's message is not one to answer.
    QByteArray clientFinal(const QByteArray &serverFirst);
    // Whether the server's last message carries the expected signature; false
    // with error() set otherwise (a server error "e=" is given in its words).
    bool verifyServerFinal(const QByteArray &serverFinal);

    // Why the last step failed, for the user.
    QString error() const { return m_error; }

    static QByteArray RandomNonce();

private:
    QByteArray fail(const QString &why);

    QByteArray m_password;
    QByteArray m_nonce;
    QByteArray m_clientFirst;
    QByteArray m_serverSignature; // expected in the server's last message
    QString m_error;
};
