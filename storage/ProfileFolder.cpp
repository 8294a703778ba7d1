// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ProfileFolder.h"

#include "common/AppError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstring>

namespace {

// The folder's name, under the current directory.
const QString Folder = QStringLiteral("PROFILES");

QString describeByte(char c)
{
    // Two hex digits padded with a zero: a line feed gives \x0a. The cast keeps bytes from 0x80 up
    // from turning negative.
    return QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
}

// Why name cannot be a plain file name in ProfileDir(), or an empty text when it can.
QString unsafeNameReason(const QByteArray &name)
{
    // Only the whole name counts here; a name such as "..a" passes.
    if (name == "." || name == "..")
        return QStringLiteral("it names a directory");
    for (char c : name) {
        // Plain char may be signed: 0xE9 would then be -23 and count as a control character below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\')
            return QStringLiteral("it holds \"%1\"").arg(QLatin1Char(c));
        if (byte < 0x20 || byte == 0x7F)
            return QStringLiteral("it holds the control character %1").arg(describeByte(c));
#ifdef Q_OS_WIN
        // strchr also finds the closing NUL of its list, but a zero byte has already been refused
        // above as a control character.
        if (std::strchr(":*?\"<>|", c))
            return QStringLiteral("it holds \"%1\"").arg(QLatin1Char(c));
#endif
    }
#ifdef Q_OS_WIN
    // Device names reach a device, not a file, whatever extension follows.
    static const QStringList devices = {
        QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"), QStringLiteral("nul"),
        QStringLiteral("com1"), QStringLiteral("com2"), QStringLiteral("com3"), QStringLiteral("com4"),
        QStringLiteral("com5"), QStringLiteral("com6"), QStringLiteral("com7"), QStringLiteral("com8"),
        QStringLiteral("com9"), QStringLiteral("lpt1"), QStringLiteral("lpt2"), QStringLiteral("lpt3"),
        QStringLiteral("lpt4"), QStringLiteral("lpt5"), QStringLiteral("lpt6"), QStringLiteral("lpt7"),
        QStringLiteral("lpt8"), QStringLiteral("lpt9")};
    // Only the part before the first dot decides, without case or outer spaces: "NUL.old" gives
    // "nul" and is refused, "console" passes.
    const QString stem = QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0).trimmed().toLower();
    if (devices.contains(stem))
        return QStringLiteral("it names a device");
#endif
    return {};
}

// The side file's name in the folder: the checked profile name and its extension.
QString sideFileName(const QByteArray &profileName, const char *extension)
{
    // Throws before a path exists, so the side file functions below cannot return one that leaves
    // the folder.
    CheckProfileName(profileName);
    return QString::fromLatin1(profileName) + QLatin1String(extension);
}

} // namespace

QString ProfileDir()
{
    // Worked out at each call, so the folder follows a change of the current directory. The
    // closing slash lets callers append a file name directly.
    return QDir::currentPath() + QLatin1Char('/') + Folder + QLatin1Char('/');
}

QString ProfileFile()
{
    return ProfileDir() + QStringLiteral("profiles.dat");
}

void CheckProfileName(const QByteArray &name)
{
    const QString reason = unsafeNameReason(name);
    if (!reason.isEmpty()) {
        // The name is shown in printable form, so a refused control character can be read in the
        // message.
        throw AppError(QStringLiteral("The profile name \"%1\" cannot be used as a file name: %2")
                           .arg(PrintableProfileName(name), reason));
    }
}

QString PrintableProfileName(const QByteArray &name)
{
    QString shown;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // From 0x80 up a byte is its own Latin-1 code point, so 0xE9 shows as one letter; a tab
        // shows as \x09.
        shown += (byte < 0x20 || byte == 0x7F) ? describeByte(c) : QString(QChar(char16_t(byte)));
    }
    return shown;
}

QString CommandFile(const QByteArray &profileName)
{
    return ProfileDir() + sideFileName(profileName, ".mao");
}

QString ConnectionSettingsFile(const QByteArray &profileName)
{
    return ProfileDir() + sideFileName(profileName, ".ini");
}

QString CommandOptionsFile(const QByteArray &profileName)
{
    return ProfileDir() + sideFileName(profileName, ".opt");
}

QString CommandOptionsTempFile(const QByteArray &profileName)
{
    return ProfileDir() + sideFileName(profileName, ".opt.tmp");
}

QString CommandTempFile(const QByteArray &profileName)
{
    // In the same folder as CommandFile(), so a rename between the two stays on one file system.
    return ProfileDir() + sideFileName(profileName, ".tmp");
}

QString StsPolicyFile(const QByteArray &profileName)
{
    return ProfileDir() + sideFileName(profileName, ".sts");
}

QString EventLogFile(const QByteArray &profileName, int generation)
{
    const QString file = ProfileDir() + sideFileName(profileName, ".log");
    return generation > 0 ? file + QLatin1Char('.') + QString::number(generation) : file;
}

QByteArray CommandStatPath(const QByteArray &profileName)
{
    // Relative to the current directory, unlike the other paths here, and in the system's file
    // name encoding: "home" gives PROFILES/home.mao.
    return QFile::encodeName(Folder + QLatin1Char('/') + sideFileName(profileName, ".mao"));
}
