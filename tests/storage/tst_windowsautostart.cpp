// SPDX-License-Identifier: GPL-3.0-or-later
// The command that the Run key holds for "Start with my desktop session" on
// Windows: each argument quoted as the C runtime and CommandLineToArgvW split a
// command line, so that no profile name or folder can add or cut an argument.
// The quoting is plain text and tested everywhere; on Windows (under Wine
// here) the system's own CommandLineToArgvW also splits each built command
// back, which is the real check.
#include "storage/Autostart.h"

#include <QDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

// Two data-driven tests, one for WindowsCommandArgument on a single argument and one for
// WindowsRunCommand on the whole line. Qt Test runs the _data slot of the same name first, then
// the test once per row, so column names and types there must match the QFETCH lines. Each row
// pairs an input with the exact text expected. On Windows the text is also split back and compared
// with the inputs, so a wrong expectation in a row shows up too.
class TestWindowsAutostart : public QObject
{
    Q_OBJECT
private slots:
    void argument_data();
    void argument();
    void runCommand_data();
    void runCommand();
};

namespace {

#ifdef Q_OS_WIN
// The arguments Windows reads from the command line.
QStringList splitByWindows(const QString &command)
{
    int count = 0;
    // The cast holds because wchar_t has 16 bits on Windows, and utf16() ends its text with a
    // null. The first argument is split by simpler rules, in which a backslash escapes nothing, so
    // callers must put a program in front of what they check.
    LPWSTR *arguments = ::CommandLineToArgvW(reinterpret_cast<LPCWSTR>(command.utf16()), &count);
    // A failure becomes a one-entry list, which equals none of the expected lists and so fails the
    // comparison with a readable reason.
    if (!arguments)
        return {QStringLiteral("<CommandLineToArgvW failed>")};
    QStringList split;
    // Pointers and texts share one block, so every text is copied before the single LocalFree
    // below.
    for (int i = 0; i < count; ++i)
        split += QString::fromWCharArray(arguments[i]);
    ::LocalFree(arguments);
    return split;
}
#endif

} // namespace

void TestWindowsAutostart::argument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("plain") << QStringLiteral("--online") << QStringLiteral("--online");
    // Without the pair of quotes an empty argument would vanish between two blanks, and the one
    // after it would move up a place.
    QTest::newRow("empty") << QString() << QStringLiteral(R"("")");
    QTest::newRow("a space") << QStringLiteral("my bot") << QStringLiteral(R"("my bot")");
    // A tab separates arguments just as a space does. This is an ordinary literal, since \t in a
    // raw one would be a backslash and a t.
    QTest::newRow("a tab") << QStringLiteral("my\tbot") << QStringLiteral("\"my\tbot\"");
    QTest::newRow("a quote") << QStringLiteral(R"(say"hi)") << QStringLiteral(R"("say\"hi")");
    QTest::newRow("only a quote") << QStringLiteral(R"(")") << QStringLiteral(R"("\"")");
    // Quotes already in the argument are content: both are escaped and a new pair goes around
    // them, so 6 characters become 10.
    QTest::newRow("quotes around") << QStringLiteral(R"("home")") << QStringLiteral(R"("\"home\"")");
    // Backslashes are literal unless a quote follows them.
    QTest::newRow("backslashes, no blank") << QStringLiteral(R"(C:\Bots\home)") << QStringLiteral(R"(C:\Bots\home)");
    // With no quotes added, the final backslash is followed by a blank or the end of the line, so
    // it stays single.
    QTest::newRow("trailing backslash, no blank") << QStringLiteral(R"(C:\Bots\)") << QStringLiteral(R"(C:\Bots\)");
    QTest::newRow("backslashes inside quotes") << QStringLiteral(R"(C:\My Bots\home)")
                                               << QStringLiteral(R"("C:\My Bots\home")");
    // Before the closing quote each one is doubled.
    QTest::newRow("trailing backslash") << QStringLiteral(R"(C:\My Bots\)") << QStringLiteral(R"("C:\My Bots\\")");
    // Two become four: the splitter halves them to two and takes the quote after them as the
    // closing one.
    QTest::newRow("two trailing backslashes") << QStringLiteral(R"(C:\My Bots\\)")
                                              << QStringLiteral(R"("C:\My Bots\\\\")");
    // Before a quote: doubled, and one more for the quote itself.
    QTest::newRow("backslash before a quote") << QStringLiteral(R"(a\"b)") << QStringLiteral(R"("a\\\"b")");
    // A run of n backslashes before a quote becomes 2n+1, here 2 to 5: four give back the two, and
    // the fifth escapes the quote.
    QTest::newRow("two backslashes before a quote") << QStringLiteral(R"(a\\"b)") << QStringLiteral(R"("a\\\\\"b")");
    // Both rules in one argument: the first backslash stands before a quote and becomes three, the
    // last stands before the closing quote and becomes two.
    QTest::newRow("backslash, quote, backslash at the end") << QStringLiteral(R"(\"\)")
                                                            << QStringLiteral(R"("\\\"\\")");
    // Letters beyond ASCII alone call for no quotes. In such literals the character after a \x
    // escape must not be a hex digit, or it would be read as part of the escape.
    QTest::newRow("Latin-1") << QString::fromLatin1("Caf\xE9-\xC5ngstr\xF6m") << QString::fromLatin1("Caf\xE9-\xC5ngstr\xF6m");
    QTest::newRow("Latin-1 with a space") << QString::fromLatin1("\xE9t\xE9 \xE0 Paris")
                                          << QString::fromLatin1("\"\xE9t\xE9 \xE0 Paris\"");
}

void TestWindowsAutostart::argument()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(WindowsCommandArgument(argument), quoted);
#ifdef Q_OS_WIN
    // After a program and before another argument, as in the Run key.
    const QString program = QStringLiteral(R"(C:\Tervalon\tervalon.exe)");
    QCOMPARE(splitByWindows(program + u' ' + WindowsCommandArgument(argument) + QStringLiteral(" --online")),
             (QStringList{program, argument, QStringLiteral("--online")}));
#endif
}

void TestWindowsAutostart::runCommand_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("dataFolder");
    // Bytes rather than text: runCommand() reads the name as Latin-1 when it compares the split
    // arguments.
    QTest::addColumn<QByteArray>("profileName");
    QTest::addColumn<QString>("command");

    // This path has a blank and the next has none, so the rows that use both show that each
    // argument is quoted on its own need.
    const QString installed = QStringLiteral(R"(C:\Program Files\Tervalon\bin\tervalon.exe)");
    const QString roaming = QStringLiteral(R"(C:\Users\Me\AppData\Roaming\Tervalon)");
    QTest::newRow("installed, a plain name")
        << installed << roaming << QByteArray("home")
        << QStringLiteral(R"("C:\Program Files\Tervalon\bin\tervalon.exe" --data C:\Users\Me\AppData\Roaming\Tervalon)"
                          R"( --profile home --online --minimized)");
    // The folder is followed by more options here, so a single backslash before its closing quote
    // would pull --profile into the folder.
    QTest::newRow("folder with a blank and a trailing backslash")
        << QStringLiteral(R"(D:\Bots\tervalon.exe)") << QStringLiteral(R"(D:\My Bots\)") << QByteArray("home")
        << QStringLiteral(R"(D:\Bots\tervalon.exe --data "D:\My Bots\\" --profile home --online --minimized)");
    QTest::newRow("name with blanks and quotes")
        << installed << roaming << QByteArray(R"(my "best" bot)")
        << QStringLiteral(R"("C:\Program Files\Tervalon\bin\tervalon.exe" --data C:\Users\Me\AppData\Roaming\Tervalon)"
                          R"( --profile "my \"best\" bot" --online --minimized)");
    QTest::newRow("name with a backslash before a quote")
        << installed << roaming << QByteArray(R"(a\"b)")
        << QStringLiteral(R"("C:\Program Files\Tervalon\bin\tervalon.exe" --data C:\Users\Me\AppData\Roaming\Tervalon)"
                          R"( --profile "a\\\"b" --online --minimized)");
    // Unquoted, this name would split into three arguments and the command into nine instead of
    // seven, with a second --profile among them.
    QTest::newRow("name that looks like an option")
        << installed << roaming << QByteArray("--online --profile other")
        << QStringLiteral(R"("C:\Program Files\Tervalon\bin\tervalon.exe" --data C:\Users\Me\AppData\Roaming\Tervalon)"
                          R"( --profile "--online --profile other" --online --minimized)");
    QTest::newRow("Latin-1 name")
        << installed << roaming << QByteArray("Caf\xE9 \xC5se")
        << QStringLiteral(R"("C:\Program Files\Tervalon\bin\tervalon.exe" --data C:\Users\Me\AppData\Roaming\Tervalon)")
               + QString::fromLatin1(" --profile \"Caf\xE9 \xC5se\" --online --minimized");
    // Qt's own paths use '/': Windows is given '\'.
#ifdef Q_OS_WIN
    const QString nativeCommand = QStringLiteral(R"(C:\Tervalon\tervalon.exe --data "C:\Users\Me\Bot Data")");
#else
    // Elsewhere QDir::toNativeSeparators changes nothing, so the slashes stay, while the blank in
    // the folder still calls for quotes.
    const QString nativeCommand = QStringLiteral(R"(C:/Tervalon/tervalon.exe --data "C:/Users/Me/Bot Data")");
#endif
    QTest::newRow("Qt's separators")
        << QStringLiteral("C:/Tervalon/tervalon.exe") << QStringLiteral("C:/Users/Me/Bot Data") << QByteArray("home")
        << nativeCommand + QStringLiteral(" --profile home --online --minimized");
}

void TestWindowsAutostart::runCommand()
{
    QFETCH(QString, program);
    QFETCH(QString, dataFolder);
    QFETCH(QByteArray, profileName);
    QFETCH(QString, command);
    QCOMPARE(WindowsRunCommand(program, dataFolder, profileName), command);
#ifdef Q_OS_WIN
    // A failed QCOMPARE leaves the function, so here the expected text is known to equal the built
    // command. Program and folder are compared with native separators, since that is how they
    // stand in it.
    QCOMPARE(splitByWindows(command),
             (QStringList{QDir::toNativeSeparators(program), QStringLiteral("--data"), QDir::toNativeSeparators(dataFolder),
                          QStringLiteral("--profile"), QString::fromLatin1(profileName), QStringLiteral("--online"),
                          QStringLiteral("--minimized")}));
#endif
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestWindowsAutostart)
#include "tst_windowsautostart.moc"
