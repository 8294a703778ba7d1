// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/FileReplace.h"

#include "storage/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_WIN
#include <chrono>
#include <io.h>
#include <thread>
#else
#include <unistd.h>
#endif

namespace {

// Replaces a file by filling a temporary one, forcing it to the disk and renaming it over the
// target. ReplaceFile takes the armed failure step out of this variable, lets writeAndRename do
// the steps in order, and removes the temporary file if one throws. A rename refused for lack of
// permission goes through TryAgainAfterRefusal before it counts as failed.
std::optional<ReplaceStep> failAt;

QString injectedFailure()
{
    return QString::fromStdString(std::make_error_code(std::errc::io_error).message());
}

// The written bytes on the disk, not only in the system's cache, before the
// rename makes them the file.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// An empty inject equals no step, so an ordinary run passes every injected branch by.
void writeAndRename(QFile &tmp, const QString &path, const QByteArray &content, std::optional<ReplaceStep> inject)
{
    const QString tmpPath = tmp.fileName();
    if (inject == ReplaceStep::Open)
        ThrowFileError(QStringLiteral("create"), tmpPath, injectedFailure());
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        ThrowFileError(QStringLiteral("create"), tmpPath, tmp.errorString());

    if (inject == ReplaceStep::Write) {
        tmp.write(content.left(content.size() / 2));
        ThrowFileError(QStringLiteral("write"), tmpPath, injectedFailure());
    }
    // A short count is a failure too: the rename must never put a partly written file in place.
    if (tmp.write(content) != content.size())
        ThrowFileError(QStringLiteral("write"), tmpPath, tmp.errorString());

    if (inject == ReplaceStep::Flush)
        ThrowFileError(QStringLiteral("flush"), tmpPath, injectedFailure());
    if (!tmp.flush())
        ThrowFileError(QStringLiteral("flush"), tmpPath, tmp.errorString());
    // fsync() and _commit() report through errno, not through the QFile, so the text is made from
    // errno here.
    if (!syncToDisk(tmp))
        ThrowFileError(QStringLiteral("flush"), tmpPath, QString::fromStdString(std::error_code(errno, std::generic_category()).message()));

    tmp.close();
    if (inject == ReplaceStep::Close)
        ThrowFileError(QStringLiteral("close"), tmpPath, injectedFailure());
    // close() returns nothing, so error() is the only sign that it failed.
    if (tmp.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("close"), tmpPath, tmp.errorString());

    // The new file keeps the access rights the user gave the old one.
    if (QFileInfo::exists(path))
        QFile::setPermissions(tmpPath, QFile::permissions(path));

    // With an error_code the rename does not throw, so the refusal can be examined and tried
    // again.
    std::error_code error;
    if (inject == ReplaceStep::Rename)
        error = std::make_error_code(std::errc::io_error);
    else
        std::filesystem::rename(QFileInfo(tmpPath).filesystemFilePath(), QFileInfo(path).filesystemFilePath(), error);
    if (inject != ReplaceStep::Rename && error == std::errc::permission_denied) {
        // Each attempt overwrites error, so afterwards it holds the last outcome, or the first
        // refusal where nothing is retried.
        TryAgainAfterRefusal([&] {
            error.clear();
            std::filesystem::rename(QFileInfo(tmpPath).filesystemFilePath(), QFileInfo(path).filesystemFilePath(), error);
            return !error;
        });
    }
    if (error)
        ThrowFileError(QStringLiteral("rename %1 to").arg(QDir::toNativeSeparators(tmpPath)), path, QString::fromStdString(error.message()));
}

} // namespace

bool TryAgainAfterRefusal(const std::function<bool()> &attempt)
{
#ifdef Q_OS_WIN
    // The caller has just been refused, so each round waits first; ten rounds block the thread for
    // about 200 ms at least.
    for (int retry = 0; retry < 10; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (attempt())
            return true;
    }
#else
    Q_UNUSED(attempt);
#endif
    return false;
}

void FailNextReplaceAt(std::optional<ReplaceStep> step)
{
    failAt = step;
}

void ReplaceFile(const QString &path, const QString &tmpPath, const QByteArray &content)
{
    // Disarmed before any work, so an injected failure hits one call only, even though that call
    // throws.
    const std::optional<ReplaceStep> inject = std::exchange(failAt, std::nullopt);
    QFile tmp(tmpPath);
    try {
        writeAndRename(tmp, path, content, inject);
    } catch (...) {
        // Closed first, because Windows does not delete a file that is still open here.
        tmp.close();
        QFile::remove(tmpPath);
        throw;
    }
}
