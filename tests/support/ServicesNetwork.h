// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small IRC network with services, for login tests: Debian's InspIRCd 3 (an
// InspircdServer with a plain and a TLS client port, ident off) and Anope 2.0
// linked to it, on 127.0.0.1 with free ports and temporary folders, both in
// the foreground and stopped by their PIDs when the fixture goes. Anope rather
// than Atheme: its protocol module inspircd3 is made for this server.
//
// Anope answers SASL PLAIN and EXTERNAL (CAP LS 302 shows
// "sasl=EXTERNAL,PLAIN"). An account is a NickServ registration; the name that
// 900 and WHOIS 330 show is the nick it was registered with, in that spelling,
// whatever case a login gives. No e-mail address or confirmation is asked for.
// NickServ LOGOUT logs a client out again (the server then tells ACCOUNT *).
// The nick TvFixture is the fixture's own, logged in while the network runs.
// Nicks, and so account names, may hold UTF-8 beyond ASCII after their first
// byte: InspIRCd and Anope both take the bytes 128 to 255 in them.
//
// With the services gone (stopServices()), InspIRCd no longer offers the sasl
// capability: CAP LS leaves it out and CAP REQ :sasl gets a NAK. A client that
// had it acknowledged before gets no answer at all to AUTHENTICATE, nor to
// AUTHENTICATE *; it waits until it sends CAP END, and after the welcome the
// server says 906 (aborted), not 904.

#include "tests/support/InspircdServer.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/ServerProcess.h"

#include <QByteArray>
#include <QString>
#include <memory>

class ServicesNetwork
{
public:
    // The TLS port's server certificate and key, as PEM files; modern: the
    // server's InspircdServer::Options::modern.
    ServicesNetwork(const QString &tlsCertFile, const QString &tlsKeyFile, bool modern = false);
    ~ServicesNetwork();
    ServicesNetwork(const ServicesNetwork &) = delete;
    ServicesNetwork &operator=(const ServicesNetwork &) = delete;

    // Starts InspIRCd, then Anope, and waits (bounded) until NickServ takes
    // registrations. False with errorString() set when either does not come up.
    bool start();
    // Both, services first; bounded.
    void stop();
    // Anope alone; true once InspIRCd has dropped it (bounded).
    bool stopServices();

    quint16 port() const { return m_ircd.port(); }
    quint16 tlsPort() const { return m_ircd.tlsPort(); }
    // The IRC server's name, the prefix of its own lines.
    QByteArray name() const { return m_ircd.name(); }
    QString errorString() const { return m_error; }

    // Registers account with NickServ from a client of that nick, which then
    // leaves. The password must be 5 characters or more and differ from it.
    bool registerAccount(const QByteArray &account, const QByteArray &password);
    // Lets the client certificate of this SHA-256 fingerprint (lowercase hex,
    // no colons, as InspIRCd reports it) log in to account with SASL EXTERNAL.
    // Anope 2.0 lets an account add only the certificate it is connected with,
    // so the fixture's own services operator adds it: no password is needed.
    bool addCertificate(const QByteArray &account, const QByteArray &sha256Fingerprint);

private:
    bool startServices();
    bool registerAdmin();
    void writeServicesConfig();
    void failWithNickServ(IrcTestClient &client, const QString &what);

    QByteArray m_servicesName;
    QByteArray m_linkPassword;
    QByteArray m_adminPassword;
    InspircdServer m_ircd;
    ServerProcess m_services;
    // Logged in as the fixture's services operator while the network runs.
    std::unique_ptr<IrcTestClient> m_admin;
    QString m_error;
};
