// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ScramSha256.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {
// Runs the client's side of one SCRAM login. The constructor builds the first message,
// clientFinal() checks the server's challenge, answers it with a proof and keeps the signature the
// server must send back, and verifyServerFinal() compares that signature with the one received.
// The calls must come in that order, and since a successful clientFinal() wipes the password, each
// login needs its own object. Failures go through fail(), which leaves the reason in m_error.
constexpr auto Sha256 = QCryptographicHash::Sha256;

QByteArray Hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, Sha256);
}

// The saslname of RFC 5802: "=" and "," would end the attribute.
QByteArray SaslName(QByteArray account)
{
    // "=" must be replaced first, or the "=" of a fresh "=2C" would be escaped again: "a=b,c"
    // becomes "a=3Db=2Cc".
    return account.replace('=', "=3D").replace(',', "=2C");
}

// The value of the attribute "x=" at this place of the message; empty when
// the attribute there is another or missing.
bool Attribute(const QByteArrayList &attributes, qsizetype at, char name, QByteArray *value)
{
    // A bare "r=" counts as present with an empty value, so callers check the content themselves.
    // On false, *value stays untouched.
    if (at >= attributes.size() || attributes[at].size() < 2 || attributes[at][0] != name || attributes[at][1] != '=')
        return false;
    *value = attributes[at].mid(2);
    return true;
}

// A nonce of RFC 5802: printable ASCII but ",".
bool PrintableNonce(const QByteArray &nonce)
{
    // Bytes from 0x80 up are refused whether char is signed (negative, below 0x21) or unsigned
    // (above 0x7e).
    for (const char byte : nonce)
        if (byte < 0x21 || byte > 0x7e || byte == ',')
            return false;
    return !nonce.isEmpty();
}

QByteArray Xor(const QByteArray &a, const QByteArray &b)
{
    // b must be at least as long as a; here both are 32-byte SHA-256 results.
    QByteArray result(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        result[i] = char(a[i] ^ b[i]);
    return result;
}

// Takes as long for every wrong signature: a server learns nothing from the time.
bool SameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= char(a[i] ^ b[i]);
    return difference == 0;
}
} // namespace

ScramSha256::ScramSha256(const QByteArray &account, const QByteArray &password, const QByteArray &nonce)
    : m_password(password), m_nonce(nonce.isEmpty() ? RandomNonce() : nonce)
{
    m_clientFirst = "n,,n=" + SaslName(account) + ",r=" + m_nonce;
}

QByteArray ScramSha256::RandomNonce()
{
    QByteArray bytes(24, Qt::Uninitialized);
    // The buffer is filled in 4-byte words, so its size must stay a multiple of 4; 24 bytes make 6
    // words and 32 base64 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64();
}

QByteArray ScramSha256::clientFinal(const QByteArray &serverFirst)
{
    m_error.clear();
    // Cleared before any check, so that after a refused challenge verifyServerFinal() has nothing
    // to accept.
    m_serverSignature.clear();
    const QByteArrayList attributes = serverFirst.split(',');
    QByteArray nonce, salt64, iterationText, ignored;
    if (Attribute(attributes, 0, 'm', &ignored))
        return fail(QStringLiteral("the server asks for a SCRAM extension the bot does not know"));
    if (!Attribute(attributes, 0, 'r', &nonce) || !Attribute(attributes, 1, 's', &salt64)
        || !Attribute(attributes, 2, 'i', &iterationText))
        return fail(QStringLiteral("the server's SCRAM challenge is not of the form r=...,s=...,i=..."));
    // The server adds to the bot's nonce: one that does not is no answer to this login.
    if (!PrintableNonce(nonce) || !nonce.startsWith(m_nonce) || nonce.size() == m_nonce.size())
        return fail(QStringLiteral("the server's SCRAM challenge does not continue the bot's nonce"));
    const auto salt = QByteArray::fromBase64Encoding(salt64, QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.isEmpty())
        return fail(QStringLiteral("the server's SCRAM salt is not base64"));
    bool ok = false;
    // Empty, non-numeric or overflowing text leaves ok false. The limits themselves are accepted:
    // 4096 passes, 4095 does not.
    const int iterations = iterationText.toInt(&ok);
    if (!ok || iterations < MinIterations || iterations > MaxIterations)
        return fail(QStringLiteral("the server asks for %1 SCRAM iterations; the bot takes %2 to %3")
                        .arg(QString::fromLatin1(iterationText.left(16)))
                        .arg(MinIterations)
                        .arg(MaxIterations));

    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(Sha256, m_password, salt.decoded, iterations, 32);
    const QByteArray clientKey = Hmac(salted, "Client Key");
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, Sha256);
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    // Both sides sign these exact bytes, so serverFirst goes in as received, including attributes
    // after "i=" that are not read above. mid(3) drops the leading "n,,".
    const QByteArray authMessage = m_clientFirst.mid(3) + ',' + serverFirst + ',' + withoutProof;
    // A server holding storedKey can compute the same HMAC, XOR it out of the proof and hash the
    // result to check it.
    const QByteArray proof = Xor(clientKey, Hmac(storedKey, authMessage));
    m_serverSignature = Hmac(Hmac(salted, "Server Key"), authMessage);
    m_password.fill('\0'); // from now on only the keys are of use
    m_password.clear();
    return withoutProof + ",p=" + proof.toBase64();
}

bool ScramSha256::verifyServerFinal(const QByteArray &serverFinal)
{
    m_error.clear();
    // Without this check a bare "v=" would decode to nothing and match the empty signature.
    if (m_serverSignature.isEmpty()) {
        fail(QStringLiteral("the server ended SCRAM before the bot's proof"));
        return false;
    }
    const QByteArrayList attributes = serverFinal.split(',');
    QByteArray value;
    if (Attribute(attributes, 0, 'e', &value)) {
        fail(QStringLiteral("the server says \"%1\"").arg(QString::fromLatin1(value.left(200))));
        return false;
    }
    if (!Attribute(attributes, 0, 'v', &value)) {
        fail(QStringLiteral("the server did not sign its answer (no v=), so it may not know the password"));
        return false;
    }
    const auto signature = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || !SameBytes(signature.decoded, m_serverSignature)) {
        fail(QStringLiteral("the server's signature is wrong, so it does not know the password"));
        return false;
    }
    return true;
}

// The empty result lets clientFinal() return the failure directly; verifyServerFinal() discards it
// and returns false.
QByteArray ScramSha256::fail(const QString &why)
{
    m_error = why;
    return {};
}
