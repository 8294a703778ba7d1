// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A certificate authority of the test's own, made with the openssl program in a
// temporary folder: its certificate, and server certificates that it signs for
// the names a test asks for, and client certificates. Keys are EC P-256 and
// stay in the same folder.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCa
{
public:
    // commonName names the authority in its certificate.
    explicit TestCa(const QString &commonName);

    // Makes the authority's key and certificate. False with errorString() set on failure.
    bool create();
    // Signs a server certificate for these subject alternative names
    // ("IP:127.0.0.1", "DNS:localhost"), kept as id.pem and id.key.
    bool issue(const QString &id, const QStringList &altNames);
    // Signs a client certificate for commonName, kept as id.pem and id.key.
    bool issueClient(const QString &id, const QString &commonName);
    // A server certificate signed by its own key, no authority's, for these
    // subject alternative names; kept as id.pem and id.key.
    bool selfSign(const QString &id, const QStringList &altNames);

    // The authority's own certificate, or the one kept as id.
    QSslCertificate certificate(const QString &id = QStringLiteral("ca")) const;
    QSslKey privateKey(const QString &id) const;
    // A TLS server's configuration with the certificate and key kept as id. It
    // asks for a client certificate without judging it, as IRC servers do:
    // services compare its fingerprint.
    QSslConfiguration serverConfiguration(const QString &id) const;
    QString certFile(const QString &id) const { return m_dir.filePath(id + QStringLiteral(".pem")); }
    QString keyFile(const QString &id) const { return m_dir.filePath(id + QStringLiteral(".key")); }
    QString errorString() const { return m_error; }

private:
    // A certificate for commonName with the X.509 extensions given as openssl.cnf lines.
    bool sign(const QString &id, const QString &commonName, const QByteArray &extensions);
    bool run(const QStringList &arguments);
    bool write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    QString m_commonName;
    QString m_error;
    int m_serial = 1;
};
