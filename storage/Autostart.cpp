// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/Autostart.h"

#include "storage/AnsiText.h"
#include "storage/FileError.h"
#include "storage/FileReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {
// Characters that make an Exec argument need quotes.
const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Characters escaped by a backslash inside the quotes.
const QString EscapedInQuotes = QStringLiteral("\"`$\\");

// A value of the type string, as the file holds it.
QString desktopString(const QString &value)
{
    QString result;
    for (const QChar c : value) {
        if (c == u'\\')
            result += QLatin1String("\\\\");
        else if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\t')
            result += QLatin1String("\\t");
        else if (c == u'\r')
            result += QLatin1String("\\r");
        else
            result += c;
    }
    return result;
}

// The name as the file name spells it: letters, digits and "-" as they are,
// any other byte as _ and two hex digits, so two names never meet.
QString safeStem(const QByteArray &name)
{
    QString stem;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-')
            stem += QLatin1Char(c);
        else
            stem += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return stem;
}
} // namespace

QString AutostartDir()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative or empty: ignored, as the XDG rules say.
    const QString base = QDir::isAbsolutePath(config) ? config : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/");
}

QString AutostartFile(const QByteArray &profileName)
{
    // Lower-cased as profile names are matched, so "Home" and "home" share it.
    return AutostartDir() + QStringLiteral("tervalon-") + safeStem(AnsiLower(profileName)) + QStringLiteral(".desktop");
}

QString DefaultLauncherPath()
{
#ifdef Q_OS_WIN
    // No launcher on Windows: the entry names the data folder itself.
    return QCoreApplication::applicationFilePath();
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tervalon-launch");
#endif
}

QString DesktopExecArgument(const QString &argument)
{
    QString quoted;
    const bool quote = argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) {
                           return Reserved.contains(c);
                       });
    for (const QChar c : argument) {
        if (quote && EscapedInQuotes.contains(c))
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    return quote ? u'"' + quoted + u'"' : quoted;
}

QString DesktopExecValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted += DesktopExecArgument(argument);
    return desktopString(quoted.join(u' '));
}

QStringList AutostartArguments(const QByteArray &profileName)
{
    // One byte a character, as the profile name is everywhere; the file is UTF-8.
    return {QStringLiteral("--profile"), QString::fromLatin1(profileName), QStringLiteral("--online"),
            QStringLiteral("--minimized")};
}

QByteArray AutostartEntry(const QString &launcher, const QByteArray &profileName)
{
    const QString name = QString::fromLatin1(profileName);
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tervalon: %1\n"
                                         "Comment=Starts the bot of the profile %1 and goes online\n"
                                         "Exec=%2\n"
                                         "Icon=tervalon\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopString(name), DesktopExecValue(QStringList{launcher} + AutostartArguments(profileName)));
    return entry.toUtf8();
}

QString WindowsCommandArgument(const QString &argument)
{
    if (!argument.isEmpty() && std::none_of(argument.cbegin(), argument.cend(), [](QChar c) {
            return c == u' ' || c == u'\t' || c == u'"';
        }))
        return argument;
    // As the C runtime splits a command line: backslashes are literal except
    // before a quote, where each one is doubled, as are those before the closing quote.
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        quoted += QString(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, u'\\');
    return quoted + u'"';
}

QString WindowsRunCommand(const QString &program, const QString &dataFolder, const QByteArray &profileName)
{
    QStringList arguments{QDir::toNativeSeparators(program), QStringLiteral("--data"),
                          QDir::toNativeSeparators(dataFolder)};
    arguments += AutostartArguments(profileName);
    for (QString &argument : arguments)
        argument = WindowsCommandArgument(argument);
    return arguments.join(u' ');
}

#ifdef Q_OS_WIN
namespace {
// The user's own list of programs Windows starts at sign-in; one value a profile.
QSettings runKey()
{
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                     QSettings::NativeFormat);
}

QString runValueName(const QByteArray &profileName)
{
    return QStringLiteral("Tervalon-") + safeStem(AnsiLower(profileName));
}

void throwUnlessWritten(QSettings &key, const QString &what)
{
    key.sync();
    if (key.status() != QSettings::NoError)
        ThrowFileError(what, key.fileName(), QStringLiteral("the registry refused it"));
}
} // namespace

bool HasAutostart(const QByteArray &profileName)
{
    return runKey().contains(runValueName(profileName));
}

void WriteAutostart(const QString &launcher, const QByteArray &profileName)
{
    QSettings key = runKey();
    key.setValue(runValueName(profileName), WindowsRunCommand(launcher, QDir::currentPath(), profileName));
    throwUnlessWritten(key, QStringLiteral("write"));
}

void RemoveAutostart(const QByteArray &profileName)
{
    QSettings key = runKey();
    key.remove(runValueName(profileName));
    throwUnlessWritten(key, QStringLiteral("remove"));
}
#else
bool HasAutostart(const QByteArray &profileName)
{
    return QFileInfo::exists(AutostartFile(profileName));
}

void WriteAutostart(const QString &launcher, const QByteArray &profileName)
{
    if (!QFileInfo(launcher).isExecutable()) {
        throw AppError(QStringLiteral("Cannot start with the desktop session: the launcher %1 is not there (it comes "
                                      "with the installed program)")
                           .arg(QDir::toNativeSeparators(launcher)));
    }
    const QString path = AutostartFile(profileName);
    if (!QDir().mkpath(AutostartDir()))
        ThrowFileError(QStringLiteral("create"), AutostartDir(), QStringLiteral("the folder could not be made"));
    ReplaceFile(path, path + QStringLiteral(".tmp"), AutostartEntry(launcher, profileName));
}

void RemoveAutostart(const QByteArray &profileName)
{
    QFile file(AutostartFile(profileName));
    if (file.exists() && !file.remove())
        ThrowFileError(QStringLiteral("remove"), file.fileName(), file.errorString());
}
#endif
