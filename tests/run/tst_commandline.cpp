// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CommandLine.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Checks the command line in two ways. The program and noDisplay rows start the real program as a
// child process and compare its exit status and output, while the window rows parse the arguments
// in this process, start an Application and read the state of its widgets. The child processes
// share one temporary folder, and the rows write its path as @TMP@, which the test replaces before
// use. initTestCase has to run first, because some rows need the plain file it puts there. Each
// window row has its own scratch folder and local server, so nothing carries over from one row to
// the next.
Q_DECLARE_METATYPE(MessageBox::Shown)

// The command line, each case a row: the real program's exit status and
// first line (standard output for --help and --version, standard error for
// every wrong use, which the usage follows), and the state the window
// starts in.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void program_data();
    void program();
    void dataFolderMade();
    void noDisplay_data();
    void noDisplay();
    void window_data();
    void window();

private:
    // Shared by the tests that start the real program and deleted with the test object. The rows
    // use "file" and "data" in it and dataFolderMade uses "made", so they stay out of each other's
    // way.
    QTemporaryDir m_tmp;
};

namespace {
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// An empty word stays in the list as an argument of its own, which the rows with an empty name or
// folder need.
QStringList Args(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list += S(word);
    return list;
}

// Text that ends in a line feed splits into one empty piece too many, which is dropped: "a\nb\n"
// gives "a" and "b". No output at all gives an empty list, so isEmpty() on the result means the
// program was silent.
QStringList Lines(const QByteArray &bytes)
{
    QStringList lines = QString::fromLocal8Bit(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

void TestCommandLine::initTestCase()
{
    // A failure here makes Qt Test skip the other tests of the class, so a missing program shows
    // up once and not in each row.
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    // Stands in the way of two --data rows: one names it as the folder itself, the other asks for
    // a folder below it, and neither can be made.
    QVERIFY(WriteBytes(m_tmp.filePath(QStringLiteral("file")), "not a folder"));
}

void TestCommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments"); // @TMP@ is a temporary folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the first line of standard output
    QTest::addColumn<QString>("err"); // the first line of standard error (time stamp left out)
    const QString none;
    QTest::newRow("--version") << Args({"--version"}) << 0 << S("tervalon 1.00") << none;
    QTest::newRow("-v") << Args({"-v"}) << 0 << S("tervalon 1.00") << none;
    const QString usage = QStringLiteral("Usage: tervalon [--data DIR] [--profile NAME [--online | --headless]] [--minimized]");
    QTest::newRow("--help") << Args({"--help"}) << 0 << usage << none;
    QTest::newRow("-h") << Args({"-h"}) << 0 << usage << none;
    // Help is printed with status 0 although the profile x exists nowhere.
    QTest::newRow("help beside others") << Args({"--profile", "x", "--help"}) << 0 << usage << none;
    // Wrong uses: one line, then the usage, on standard error; status 2.
    QTest::newRow("unknown option") << Args({"--bogus"}) << 2 << none << S("tervalon: Unknown option 'bogus'.");
    QTest::newRow("unknown short option") << Args({"-x"}) << 2 << none << S("tervalon: Unknown option 'x'.");
    QTest::newRow("argument") << Args({"stray"}) << 2 << none << S("tervalon: unexpected argument \"stray\"");
    QTest::newRow("--profile without its name")
        << Args({"--profile"}) << 2 << none << S("tervalon: Missing value after '--profile'.");
    // An empty value counts as given, so its message differs from that of a --profile with nothing
    // after it.
    QTest::newRow("--profile empty") << Args({"--profile", ""}) << 2 << none << S("tervalon: --profile needs a name");
    QTest::newRow("--profile twice")
        << Args({"--profile", "a", "--profile", "b"}) << 2 << none << S("tervalon: --profile given more than once");
    QTest::newRow("--data without its folder")
        << Args({"--data"}) << 2 << none << S("tervalon: Missing value after '--data'.");
    QTest::newRow("--data empty") << Args({"--data", ""}) << 2 << none << S("tervalon: --data needs a folder");
    // The rest of the line is a well-formed headless use, so the expected message can only come
    // from the folder.
    QTest::newRow("--data a file")
        << Args({"--data", "@TMP@/file", "--profile", "x", "--headless"}) << 2 << none
        << S("tervalon: --data @TMP@/file: not a folder that can be made or used");
    QTest::newRow("--data under a file")
        << Args({"--data", "@TMP@/file/below", "--profile", "x", "--headless"}) << 2 << none
        << S("tervalon: --data @TMP@/file/below: not a folder that can be made or used");
    QTest::newRow("--online without a profile")
        << Args({"--online"}) << 2 << none << S("tervalon: --online needs --profile");
    QTest::newRow("--headless without a profile")
        << Args({"--headless"}) << 2 << none << S("tervalon: --headless needs --profile");
    QTest::newRow("--headless --minimized")
        << Args({"--headless", "--profile", "x", "--minimized"}) << 2 << none
        << S("tervalon: --minimized needs the window: not with --headless");
    // Without a window Qt's own options are unknown ones; the window rows further down accept
    // -style and -reverse.
    QTest::newRow("Qt's option headless")
        << Args({"--headless", "--profile", "x", "-platform", "offscreen"}) << 2 << none
        << S("tervalon: Unknown option 'platform'.");
    // 65536 is one above the highest port number, the nearest value that has to be refused.
    QTest::newRow("--ident-port out of range")
        << Args({"--ident-port", "65536"}) << 2 << none << S("tervalon: --ident-port needs a port from 0 to 65535");
    // Headless, an unknown profile: status 2 as well, with the name and the folder looked in.
    QTest::newRow("headless, unknown profile")
        << Args({"--data", "@TMP@/data", "--headless", "--profile", "nowhere"}) << 2 << none
        << S("Profile not found: \"nowhere\" is not in @TMP@/data/PROFILES");
}

void TestCommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // The messages repeat the path they were given, so arguments and expected text get the same
    // real folder.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("@TMP@"), m_tmp.path());
    err.replace(QLatin1String("@TMP@"), m_tmp.path());

    QProcess process;
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    // Several rows come without --headless. The offscreen platform keeps their result independent
    // of whether the machine has a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(HeadlessProcess::program(), arguments);
    QVERIFY(process.waitForFinished(10'000));
    // Checked before the status, since exitCode() means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QStringList output = Lines(process.readAllStandardOutput());
    QStringList errors = Lines(process.readAllStandardError());
    // value(0) gives an empty string when there is no line, so a row that expects nothing passes
    // on silence.
    QCOMPARE(output.value(0), out);
    // This message is an event line and starts with a time stamp ending in Z. Keeping everything
    // after the first space turns "2027-01-02T08:30:00.123Z Profile not found: ..." into "Profile
    // not found: ...".
    if (!errors.isEmpty() && errors.first().contains(QLatin1String("Z Profile not found")))
        errors.first() = errors.first().section(u' ', 1);
    QCOMPARE(errors.value(0), err);
    // An unknown profile also ends with status 2, but its line lacks this prefix, so no usage is
    // demanded after it.
    if (err.startsWith(QLatin1String("tervalon: "))) {
        // The usage follows the line of a wrong use, and nothing else.
        QCOMPARE(errors.size(), 3);
        QVERIFY(errors[1].startsWith(QLatin1String("Usage: tervalon ")));
    }
    if (!out.isEmpty())
        QVERIFY(errors.isEmpty());
}

// --data makes its folder, parents included, readable by the user alone,
// and a wrong use makes nothing.
void TestCommandLine::dataFolderMade()
{
    // Neither "made" nor "below" exists yet, so the second run has to create a parent as well.
    const QString data = m_tmp.filePath(QStringLiteral("made/below"));
    QProcess process;
    process.setProcessEnvironment(HeadlessProcess::cleanEnvironment());
    // The wrong use has to come first: after a run that makes the folder, its absence could no
    // longer be checked.
    process.start(HeadlessProcess::program(), {QStringLiteral("--data"), data, QStringLiteral("--bogus")});
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("made"))));

    // The profile x does not exist, so the program ends by itself with status 2, but only after it
    // has made the folder.
    process.start(HeadlessProcess::program(),
                  {QStringLiteral("--data"), data, QStringLiteral("--headless"), QStringLiteral("--profile"), QStringLiteral("x")});
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitCode(), 2);
    for (const QString &folder : {m_tmp.filePath(QStringLiteral("made")), data}) {
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // The mask drops the file type bits and leaves the permissions: 0700 lets the owner alone
        // read, write and enter.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }
}

void TestCommandLine::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY, or none
    QTest::newRow("no argument, no display") << Args({}) << QString();
    QTest::newRow("--profile --online, no display") << Args({"--profile", "home", "--online"}) << QString();
    QTest::newRow("a display that is not there") << Args({}) << S(":9999");
}

// The window from a terminal with no display (an ssh session, a service):
// one line that says what to do instead, and a wrong use's status, not
// Qt's abort.
void TestCommandLine::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QProcess process;
    // QT_QPA_PLATFORM is not set here, unlike in program(): the offscreen platform needs no
    // display and would hide the case under test.
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_tmp.path());
    process.start(HeadlessProcess::program(), arguments);
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // The whole list is compared, so any further line on standard error fails the row too.
    QCOMPARE(Lines(process.readAllStandardError()), QStringList{S("no display: use --headless --profile NAME, see --help")});
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestCommandLine::window_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<bool>("enabled"); // Options and Online
    QTest::addColumn<bool>("online"); // an attempt started
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<QList<MessageBox::Shown>>("boxes");
    const QString none = QStringLiteral("Profile: [none]");
    const QString home = QStringLiteral("Profile: home");
    const QList<MessageBox::Shown> noBox;
    QTest::newRow("no argument: as always") << Args({}) << none << false << false << false << noBox;
    QTest::newRow("--profile") << Args({"--profile", "home"}) << home << true << false << false << noBox;
    QTest::newRow("--profile --online") << Args({"--profile", "home", "--online"}) << home << false << true
                                        << false << noBox;
    // --online has no effect without a known profile: the window opens as with no argument, shows
    // one box and starts no attempt.
    QTest::newRow("--profile unknown")
        << Args({"--profile", "nowhere", "--online"}) << none << false << false << false
        << QList<MessageBox::Shown>{{QStringLiteral("Profile not found."), QStringLiteral("ERROR"),
                                     MessageBox::Icon::Error, MessageBox::Buttons::Ok}};
    // "Windows" is the value of -style, so it must not be refused as a stray argument.
    QTest::newRow("Qt's own options left to Qt")
        << Args({"-style", "Windows", "--profile", "home", "-reverse"}) << home << true << false << false << noBox;
    QTest::newRow("--minimized") << Args({"--minimized"}) << none << false << false << true << noBox;
    QTest::newRow("--minimized --profile") << Args({"--minimized", "--profile", "home"}) << home << true << false
                                           << true << noBox;
}

void TestCommandLine::window()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, panel1);
    QFETCH(bool, enabled);
    QFETCH(bool, online);
    QFETCH(bool, minimized);
    QFETCH(QList<MessageBox::Shown>, boxes);

    // Declared before the Application, as is the server, so both are still there when the
    // Application is destroyed.
    ScratchDir scratch(ScratchDir::WithProfileDir);
    QVERIFY(scratch.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The profile points at the port the system chose for this server, so an attempt to go online
    // arrives here and nowhere else.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")),
                       Record("home", "127.0.0.1", server.serverPort(), "TvWindow", "#window")));
    MessageBox::ResetForTest();
    // The list starts with the program's name, as argv does.
    const CommandLine command = ParseCommandLine(QStringList{QStringLiteral("tervalon")} + arguments);
    QCOMPARE(command.action, CommandLine::Action::Run);

    Application tervalon(0);
    tervalon.start(command.options);
    TMainForm *window = tervalon.mainForm();
    // A minimized window may never be exposed, so the result of the wait does not count for those
    // rows.
    QVERIFY(QTest::qWaitForWindowExposed(window) || minimized);
    if (online)
        QVERIFY(server.waitForNewConnection(5'000));
    else
        QVERIFY(!server.hasPendingConnections());
    // The widgets are found by object name. findChild returns null for a name that is gone, so
    // renaming a widget means changing these lines.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("StatusPanel1"))->text(), panel1);
    // Options is usable during an attempt while OnlineButton is not: the "--profile --online" row
    // has enabled false and online true, which expects Options on, Online off and Offline on.
    QCOMPARE(window->findChild<QMenu *>(QStringLiteral("Options1"))->menuAction()->isEnabled(), enabled || online);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("OnlineButton"))->isEnabled(), enabled);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("OfflineButton"))->isEnabled(), online);
    QCOMPARE(window->isMinimized(), minimized);
    QVERIFY(window->isVisible() || minimized);
    QCOMPARE(MessageBox::TakeShown(), boxes);
    // Ends the attempt while the session and the server it is connected to still exist.
    if (online)
        tervalon.session().OfflineButtonClick();
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
