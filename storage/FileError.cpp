// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/FileError.h"

#include <QDir>
#include <QFile>

// Turns failed opens and reads into AppError; OpenForReading tests for a missing file only after
// open() has failed.
void ThrowFileError(const QString &action, const QString &path, const QString &reason)
{
    throw AppError(QStringLiteral("Cannot %1 %2: %3").arg(action, QDir::toNativeSeparators(path), reason));
}

bool OpenForReading(QFile &file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    if (!file.exists())
        return false;
    ThrowFileError(QStringLiteral("open"), file.fileName(), file.errorString());
}

QByteArray ReadToEnd(QFile &file)
{
    QByteArray content = file.readAll();
    // readAll() returns whatever it got, so only error() tells a broken read from a short or empty
    // file.
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("read"), file.fileName(), file.errorString());
    file.close();
    return content;
}
