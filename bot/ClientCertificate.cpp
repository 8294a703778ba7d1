// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ClientCertificate.h"

#include "common/AppError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

namespace {
// The first certificate of a PEM text; a null one when it holds none.
QSslCertificate FirstCertificate(const QByteArray &pem)
{
    // fromData() assumes PEM unless told otherwise and keeps the file's order, so from a file with
    // a whole chain only the leading certificate is used.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem);
    return certificates.isEmpty() ? QSslCertificate() : certificates.first();
}

// Throws AppError.
QByteArray ReadWhole(const QString &path, QLatin1StringView what)
{
    // Checked before opening, so that a login without a configured file is told apart from one
    // whose file cannot be read.
    if (path.isEmpty())
        throw AppError(QStringLiteral("No %1 file given for the login").arg(what));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read the %1 file %2: %3").arg(what, path, file.errorString()));
    return file.readAll();
}
} // namespace

// The certificate is read and checked before the key file is touched: when both are bad, the error
// names the certificate.
ClientCertificate ReadClientCertificate(const QString &certificateFile, const QString &keyFile)
{
    ClientCertificate result;
    result.certificate = FirstCertificate(ReadWhole(certificateFile, QLatin1StringView("certificate")));
    if (result.certificate.isNull())
        throw AppError(QStringLiteral("The certificate file %1 holds no PEM certificate").arg(certificateFile));
    const QByteArray keyBytes = ReadWhole(keyFile, QLatin1StringView("key"));
    // QSslKey must be told the algorithm and stays null when the bytes do not parse as that kind,
    // so each is tried in turn. An RSA file fails as Ec, succeeds as Rsa and ends the loop before
    // Dsa.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        result.key = QSslKey(keyBytes, algorithm);
        if (!result.key.isNull())
            break;
    }
    if (result.key.isNull())
        throw AppError(QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(keyFile));
    return result;
}

// Unlike ReadClientCertificate, this reports failure by an empty string and throws nothing. The
// digest covers the certificate's binary form, not the PEM text, so line wrapping does not change
// it; its 32 bytes become 64 hex digits.
QString CertificateFingerprint(const QString &certificateFile)
{
    QFile file(certificateFile);
    if (certificateFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QSslCertificate certificate = FirstCertificate(file.readAll());
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}
