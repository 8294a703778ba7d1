// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CommandLine.h"

#include "common/Product.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_WIN
#include <string>

#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The options QGuiApplication and QApplication take themselves; the window
// hands them to Qt, so the parser must not call them unknown.
const char *const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                      "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title",
                                      "display", "style", "stylesheet", "session", "name", "visual"};
const char *const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The bare name of an option with one dash or two: "--style=fusion" and "-style" both give
// "style". Without "=" indexOf returns -1, and left(-1) keeps the whole string.
QString OptionName(const QString &argument)
{
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.left(name.indexOf(u'='));
}

// A template, because the two tables are arrays of different lengths.
bool IsIn(const QString &name, const auto &names)
{
    for (const char *known : names)
        if (name == QLatin1String(known))
            return true;
    return false;
}

// Leaves out Qt's own window options (and their values); "--" ends the options.
QStringList WithoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Argument 0 is the program's name, which the parser expects and skips. A lone "-" is no
        // option and stays for the parser to judge.
        if (i == 0 || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
            kept += argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            // From "--" on, everything is kept as it stands, even what looks like one of Qt's
            // options.
            kept += arguments.mid(i);
            break;
        }
        const QString name = OptionName(argument);
        if (IsIn(name, QtFlagOptions))
            continue;
        if (IsIn(name, QtValueOptions)) {
            // "-style=fusion" is one argument, "-style fusion" two; the value must go as well, or
            // the parser would refuse it as an unexpected argument. When the value is missing at
            // the end, the extra step just ends the loop.
            if (!argument.contains(u'='))
                ++i; // its value
            continue;
        }
        kept += argument;
    }
    return kept;
}

QString HelpText()
{
    // Starts with the same synopsis that wrong uses print, so the two cannot differ. The options
    // are described here by hand: one added to ParseCommandLine does not appear by itself.
    return UsageText() + QStringLiteral(
        "\n"
        "A small IRC bot. Without options it opens its window, with the profiles\n"
        "in PROFILES under the current directory.\n"
        "\n"
        "Options:\n"
        "  -h, --help        Show this help and exit.\n"
        "  -v, --version     Show the version and exit.\n"
        "  --data DIR        Keep the profiles in DIR/PROFILES (DIR is made when\n"
        "                    missing, readable by you alone) instead of under the\n"
        "                    current directory.\n"
        "  --profile NAME    Load the profile NAME at start, as Load in the\n"
        "                    profiles dialog does.\n"
        "  --online          Go online once the window is up (needs --profile).\n"
        "  --minimized       Start with the window hidden in the tray, or minimized\n"
        "                    when there is no tray.\n"
        "  --headless        Run without a window or display (needs --profile;\n"
        "                    implies --online): what the window would show is\n"
        "                    written to standard error, one line per event.\n"
        "\n"
        "Exit status: 0 after the window closed or after SIGTERM/SIGINT; 1 when a\n"
        "headless bot stopped for good (a ban, no free nickname, a required login\n"
        "that failed, a refused certificate, a failed attempt without\n"
        "reconnection); 2 for a wrong use or an unknown profile.\n"
        "The window also takes Qt's own options, such as -platform and -style.\n");
}
} // namespace

QString UsageText()
{
    return QStringLiteral("Usage: tervalon [--data DIR] [--profile NAME [--online | --headless]] [--minimized]\n"
                          "       tervalon --help | --version\n");
}

// Also used by main for the lines EnterDataFolder returns, so both kinds of failure read alike.
QString WrongUseText(const QString &line)
{
    return QStringLiteral("tervalon: ") + line + u'\n' + UsageText();
}

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    // Fills in result and returns a copy for the caller to return at once. Options read before the
    // failure may stay set in it, so the action has to be looked at first.
    const auto wrong = [&result](const QString &line) {
        result.action = CommandLine::Action::WrongUse;
        result.exitCode = CommandLine::WrongUseStatus;
        result.output = WrongUseText(line);
        return result;
    };

    QCommandLineParser parser;
    // Without this mode the parser would take "-online" as the run of one-letter options o, n, l
    // and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show the help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version."));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The folder of PROFILES."), QStringLiteral("DIR"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("The profile."), QStringLiteral("NAME"));
    const QCommandLineOption online(QStringLiteral("online"), QStringLiteral("Go online."));
    const QCommandLineOption minimized(QStringLiteral("minimized"), QStringLiteral("Start minimized."));
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("No window."));
    QCommandLineOption identPort(QStringLiteral("ident-port"), QStringLiteral("Tests: the ident port."), QStringLiteral("PORT"));
    QCommandLineOption identWait(QStringLiteral("ident-wait"), QStringLiteral("Tests: seconds to wait for it."),
                                 QStringLiteral("SECONDS"));
    // The two ident options must be known to the parser or it would refuse them; HelpText does not
    // list them.
    identPort.setFlags(QCommandLineOption::HiddenFromHelp);
    identWait.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, data, profile, online, minimized, headless, identPort, identWait});

    const bool isHeadless = arguments.contains(QStringLiteral("--headless"));
    // With --headless, Qt's window options are left in, so the parser reports them as unknown:
    // there is no window to take them.
    if (!parser.parse(isHeadless ? arguments : WithoutQtOptions(arguments)))
        return wrong(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    // value() gives the last of several values, so a repeated option would silently lose the
    // earlier ones. The casts give the list's pointers one type, as the ident options are not
    // const.
    for (const QCommandLineOption *once : {&data, &profile, static_cast<const QCommandLineOption *>(&identPort), static_cast<const QCommandLineOption *>(&identWait)})
        if (parser.values(*once).size() > 1)
            return wrong(QStringLiteral("--%1 given more than once").arg(once->names().first()));
    // Help, then version, come before the checks of how options fit together: "--online --help"
    // shows the help although --profile is missing. Unknown options, stray arguments and repeated
    // values have been refused by now.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        result.output = HelpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        // "Version 1.00" in the about box: its number.
        result.output = QStringLiteral("tervalon %1\n").arg(QString::fromLatin1(Product::Version).split(u' ').last());
        return result;
    }

    StartOptions &options = result.options;
    options.data = parser.value(data);
    options.profile = parser.value(profile);
    options.online = parser.isSet(online);
    options.headless = parser.isSet(headless);
    options.minimized = parser.isSet(minimized);
    // An option left out and one given an empty value both read as an empty string; isSet tells
    // them apart.
    if (parser.isSet(data) && options.data.isEmpty())
        return wrong(QStringLiteral("--data needs a folder"));
    if (parser.isSet(profile) && options.profile.isEmpty())
        return wrong(QStringLiteral("--profile needs a name"));
    if (options.online && options.profile.isEmpty())
        return wrong(QStringLiteral("--online needs --profile"));
    if (options.headless && options.profile.isEmpty())
        return wrong(QStringLiteral("--headless needs --profile"));
    if (options.headless && options.minimized)
        return wrong(QStringLiteral("--minimized needs the window: not with --headless"));
    // Set only after the checks above, so that "--headless" alone is told that --headless needs a
    // profile, not --online, which the user never typed.
    if (options.headless)
        options.online = true;
    if (parser.isSet(identPort)) {
        bool ok = false;
        const uint port = parser.value(identPort).toUInt(&ok);
        // The range is checked on the wider number, so the cast below loses nothing: 70000 is
        // refused, not wrapped to 4464. 0 is accepted.
        if (!ok || port > 65535)
            return wrong(QStringLiteral("--ident-port needs a port from 0 to 65535"));
        options.identPort = quint16(port);
    }
    if (parser.isSet(identWait)) {
        bool ok = false;
        options.identWaitSeconds = parser.value(identWait).toInt(&ok);
        // 0 is accepted; text that is no number fails through ok.
        if (!ok || options.identWaitSeconds < 0)
            return wrong(QStringLiteral("--ident-wait needs a number of seconds"));
    }
    return result;
}

// Makes the folder if needed and makes it the current directory of the whole process, so relative
// paths used afterwards start there. Returns an empty string on success, else the line for the
// user. A folder made here stays even when a later step fails.
QString EnterDataFolder(const QString &dir)
{
#ifdef Q_OS_WIN
    // The user's own folders are the user's alone already; a path is kept
    // in UTF-16 all the way, and %NAME% in it is the environment's (the
    // Start-menu shortcut names %APPDATA%).
    const auto *given = reinterpret_cast<const wchar_t *>(dir.utf16());
    // The first call only asks for the size, its closing null included; 0 means failure and leaves
    // the string empty.
    std::wstring expanded(::ExpandEnvironmentStringsW(given, nullptr, 0), L'\0');
    const DWORD n = expanded.empty() ? 0 : ::ExpandEnvironmentStringsW(given, expanded.data(), DWORD(expanded.size()));
    // n counts the closing null, hence the - 1. If either call failed, or the text no longer fits
    // the size asked for, the path is used as given, unexpanded.
    const QString folder = n > 0 && n <= expanded.size() ? QString::fromWCharArray(expanded.data(), int(n) - 1) : dir;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("--data %1: not a folder that can be made or used").arg(folder);
    if (!QDir::setCurrent(folder))
        return QStringLiteral("--data %1: cannot be entered").arg(folder);
    // Tested as "." after entering, so the check is on the very folder the program will use.
    const QFileInfo here(QStringLiteral("."));
    if (!here.isReadable() || !here.isWritable())
        return QStringLiteral("--data %1: not readable and writable by this user").arg(folder);
    return {};
#else
    // chdir takes bytes, so the name is encoded the way Qt encodes file names for the system.
    const QByteArray path = QFile::encodeName(dir);
    // Made with the user's rights alone, parents included, as the XDG rules
    // ask of a data folder.
    const mode_t old = ::umask(077);
    // The umask belongs to the whole process, so it is put back before any return; otherwise files
    // made later would get it too. Under 077 new folders get no rights for group or others; one
    // that already exists keeps its mode.
    const bool made = QDir().mkpath(dir);
    ::umask(old);
    if (!made || !QFileInfo(dir).isDir())
        return QStringLiteral("--data %1: not a folder that can be made or used").arg(dir);
    // Entering can still fail after the check above, for instance for lack of search permission;
    // errno supplies the reason shown.
    if (::chdir(path.constData()) != 0)
        return QStringLiteral("--data %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    // On a folder, X is the right to reach the files in it, so reading and writing alone would not
    // be enough.
    if (::access(".", R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("--data %1: not readable and writable by this user").arg(dir);
    return {};
#endif
}
