// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CertificatePin.h"

// Checks a fingerprint text character by character and brings it to a single spelling, so that
// later code need not care how the user typed it. A refused text is quoted back to the user, cut
// to 120 bytes.
std::optional<QByteArray> ParseCertificatePin(QByteArrayView text)
{
    const QByteArrayView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QByteArray();
    // Either no colon at all or one after every pair but the last.
    const bool colons = trimmed.contains(':');
    // 64 digits and 31 colons make 95 characters. With the length settled, the loop only has to
    // find a colon at indexes 2, 5 and so on up to 92.
    if (colons && trimmed.size() != CertificatePinDigits + CertificatePinDigits / 2 - 1)
        return std::nullopt;
    QByteArray digits;
    digits.reserve(CertificatePinDigits);
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (colons && i % 3 == 2) {
            if (c != ':')
                return std::nullopt;
            continue;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
        digits += char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    if (digits.size() != CertificatePinDigits)
        return std::nullopt;
    return digits;
}

QString BadCertificatePinText(QByteArrayView text)
{
    return QStringLiteral("\"%1\" is no SHA-256 fingerprint of a certificate: it has 64 hex digits, with or without "
                          "colons between the pairs")
        .arg(QString::fromLatin1(text.trimmed().first(qMin<qsizetype>(text.trimmed().size(), 120))));
}
