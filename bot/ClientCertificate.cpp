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
    if (path.isEmpty())
        throw AppError(QStringLiteral("No %1 file given for the login").arg(what));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read the %1 file %2: %3").arg(what, path, file.errorString()));
    return file.readAll();
}

// An unencrypted PEM private key of any kind the bot takes; a null one otherwise.
QSslKey PrivateKeyOf(const QByteArray &pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa})
        if (QSslKey key(pem, algorithm); !key.isNull())
            return key;
    return {};
}

QString NotItsKey(const QString &keyFile, const QString &certificateFile)
{
    return QStringLiteral("The key file %1 is not the key of the certificate in %2").arg(keyFile, certificateFile);
}

// One DER element (tag, length, content) at the start of der; false when
// der does not begin with a whole one.
struct Element
{
    quint8 tag = 0;
    QByteArrayView content;
    QByteArrayView whole;
};

bool ReadElement(QByteArrayView der, Element &element)
{
    if (der.size() < 2)
        return false;
    element.tag = quint8(der[0]);
    qsizetype length = quint8(der[1]);
    qsizetype at = 2;
    if (length & 0x80) {
        const int bytes = length & 0x7F;
        if (bytes < 1 || bytes > 4 || der.size() < 2 + bytes)
            return false;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | quint8(der[at++]);
    }
    if (length > der.size() - at)
        return false;
    element.content = der.sliced(at, length);
    element.whole = der.first(at + length);
    return true;
}

// The key that a certificate names, as its private key's DER holds it too:
// for RSA the modulus (the first INTEGER of the subject's public key), for
// EC the public point. Empty when the public key reads otherwise (DSA).
QByteArray PublicPart(const QSslKey &publicKey)
{
    const QByteArray spki = publicKey.toDer();
    Element info, algorithm, bits;
    if (!ReadElement(spki, info) || info.tag != 0x30 || !ReadElement(info.content, algorithm)
        || !ReadElement(info.content.sliced(algorithm.whole.size()), bits) || bits.tag != 0x03
        || bits.content.isEmpty())
        return {};
    const QByteArrayView key = bits.content.sliced(1); // after the count of unused bits
    if (publicKey.algorithm() == QSsl::Ec)
        return key.toByteArray();
    Element sequence, modulus;
    if (publicKey.algorithm() == QSsl::Rsa && ReadElement(key, sequence) && sequence.tag == 0x30
        && ReadElement(sequence.content, modulus) && modulus.tag == 0x02)
        return modulus.whole.toByteArray();
    return {};
}
} // namespace

bool KeyFitsCertificate(const QSslCertificate &certificate, const QSslKey &key)
{
    const QSslKey publicKey = certificate.publicKey();
    if (publicKey.algorithm() != key.algorithm())
        return false;
    const QByteArray part = PublicPart(publicKey);
    // What cannot be read here is left to the handshake, as before.
    return part.isEmpty() || key.toDer().contains(part);
}

ClientCertificate ReadClientCertificate(const QString &certificateFile, const QString &keyFile)
{
    ClientCertificate result;
    result.certificate = FirstCertificate(ReadWhole(certificateFile, QLatin1StringView("certificate")));
    if (result.certificate.isNull())
        throw AppError(QStringLiteral("The certificate file %1 holds no PEM certificate").arg(certificateFile));
    result.key = PrivateKeyOf(ReadWhole(keyFile, QLatin1StringView("key")));
    if (result.key.isNull())
        throw AppError(QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(keyFile));
    // A key of another certificate would fail only in the handshake, as a refusal by the server.
    if (!KeyFitsCertificate(result.certificate, result.key))
        throw AppError(NotItsKey(keyFile, certificateFile));
    return result;
}

void CheckClientKey(const QString &certificateFile, const QString &keyFile)
{
    QSslCertificate certificate;
    QSslKey key;
    try {
        certificate = FirstCertificate(ReadWhole(certificateFile, QLatin1StringView("certificate")));
        key = PrivateKeyOf(ReadWhole(keyFile, QLatin1StringView("key")));
    } catch (const AppError &) {
        return;
    }
    if (!certificate.isNull() && !key.isNull() && !KeyFitsCertificate(certificate, key))
        throw AppError(NotItsKey(keyFile, certificateFile));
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
