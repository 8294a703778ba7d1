// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/StsPolicyFile.h"

#include "common/AppError.h"
#include "storage/FileReplace.h"
#include "storage/ProfileFolder.h"

#include <QFile>

namespace {
// Far beyond Max lines of the longest hosts.
constexpr qint64 MaxFileBytes = 64 * 1024;

QString Shown(const QString &path)
{
    return QStringLiteral("The STS policy file %1").arg(path);
}

// Splits on every single space, so a doubled space makes a fourth, empty field and the line is
// refused. The policy is assigned only after all checks pass; on false it is left as it was.
bool ReadLine(const QByteArray &line, StsPolicy &policy)
{
    const QByteArrayList fields = line.split(' ');
    if (fields.size() != 3 || !PlainStsHost(fields[0]))
        return false;
    bool portOk = false;
    bool expiryOk = false;
    const uint port = fields[1].toUInt(&portOk);
    const qint64 expiry = fields[2].toLongLong(&expiryOk);
    // An expiry already past is still accepted here; only zero, negative or unparsable numbers are
    // refused.
    if (!portOk || port == 0 || port > 65535 || !expiryOk || expiry <= 0)
        return false;
    policy = {fields[0].toLower(), quint16(port), expiry};
    return true;
}
} // namespace

bool PlainStsHost(const QByteArray &host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    // The cast matters where char is signed: without it bytes from 0x80 up would be negative and
    // count as control bytes.
    for (const char byte : host)
        if (uchar(byte) <= 0x20 || byte == 0x7f)
            return false;
    return true;
}

StsPolicies LoadStsPolicies(const QByteArray &profileName)
{
    StsPolicies result;
    QString path;
    try {
        path = StsPolicyFile(profileName);
    } catch (const AppError &) {
        return result; // no file can have such a name
    }
    QFile file(path);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.warning = Shown(path) + QStringLiteral(" cannot be read (%1): no policy is known").arg(file.errorString());
        return result;
    }
    // One byte more than the limit tells a file that is too long from one that fits exactly.
    QByteArray content = file.read(MaxFileBytes + 1);
    QList<int> damaged;
    if (content.size() > MaxFileBytes) {
        content.truncate(MaxFileBytes);
        // Cuts back to the last whole line, since a number broken off at the limit could still
        // parse as a shorter, wrong expiry. With no newline at all, -1 + 1 leaves nothing.
        content.truncate(content.lastIndexOf('\n') + 1);
    }
    const QByteArrayList lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        StsPolicy policy;
        // Once Max policies are held, even a good line counts as damaged: of 101 good lines,
        // number 101 is named in the warning.
        if (!ReadLine(line, policy) || result.policies.size() >= StsPolicies::Max) {
            damaged += int(i + 1);
            continue;
        }
        result.policies += policy;
    }
    if (!damaged.isEmpty()) {
        QStringList numbers;
        // Twelve damaged lines show as the first ten numbers, then "...".
        for (int number : damaged.mid(0, 10))
            numbers += QString::number(number);
        if (damaged.size() > 10)
            numbers += QStringLiteral("...");
        result.warning = Shown(path) + QStringLiteral(" is damaged: line %1 left out").arg(numbers.join(QStringLiteral(", ")));
    }
    return result;
}

void SaveStsPolicies(const QByteArray &profileName, const QList<StsPolicy> &policies)
{
    const QString path = StsPolicyFile(profileName);
    // With nothing to keep, a file that is already absent counts as success.
    if (policies.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw AppError(Shown(path) + QStringLiteral(" cannot be removed: %1").arg(file.errorString()));
        return;
    }
    QByteArray content;
    for (const StsPolicy &policy : policies) {
        // A policy refused here throws before ReplaceFile() is reached, so the file on disk stays
        // untouched.
        if (!PlainStsHost(policy.host) || policy.port == 0)
            throw AppError(QStringLiteral("An STS policy for \"%1\" cannot be kept").arg(QString::fromLatin1(policy.host)));
        content += policy.host + ' ' + QByteArray::number(policy.port) + ' ' + QByteArray::number(policy.expiresAt) + '\n';
    }
    ReplaceFile(path, path + QStringLiteral(".tmp"), content);
}
