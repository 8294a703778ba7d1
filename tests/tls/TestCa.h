// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A certificate authority of the test's own, made with the openssl program in a
// temporary folder: its certificate, and server certificates that it signs for
// the names a test asks for. Keys are EC P-256 and stay in the same folder.

#include <QSslCertificate>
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

    QSslCertificate certificate() const;
    QString certFile(const QString &id) const { return m_dir.filePath(id + QStringLiteral(".pem")); }
    QString keyFile(const QString &id) const { return m_dir.filePath(id + QStringLiteral(".key")); }
    QString errorString() const { return m_error; }

private:
    bool run(const QStringList &arguments);
    bool write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    QString m_commonName;
    QString m_error;
    int m_serial = 1;
};
