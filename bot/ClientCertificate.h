// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The client certificate of an EXTERNAL login and its key, read from their PEM
// files when a connection needs them (never kept beyond it), and the
// certificate's fingerprint, which the user registers with the network's
// services.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

struct ClientCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};

// The first certificate of certificateFile and the unencrypted private key of
// keyFile (EC, RSA or DSA). Throws AppError naming the file that is missing,
// unreadable or holds neither, or when the key is not the certificate's.
ClientCertificate ReadClientCertificate(const QString &certificateFile, const QString &keyFile);

// Whether the private key belongs to the certificate: its algorithm, and its
// RSA modulus or EC point, are the certificate's. A DSA key is not looked
// into (true).
bool KeyFitsCertificate(const QSslCertificate &certificate, const QSslKey &key);

// For the connection dialog: throws AppError (as ReadClientCertificate) when
// both files read and the key is not the certificate's. Files that are not
// there yet are Online's business.
void CheckClientKey(const QString &certificateFile, const QString &keyFile);

// The SHA-256 digest of the first certificate in the file, in lowercase hex
// without separators, as services take it (NickServ CERT ADD). Empty when
// there is no file name, or the file cannot be read or holds no PEM
// certificate.
QString CertificateFingerprint(const QString &certificateFile);
