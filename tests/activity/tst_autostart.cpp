// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "storage/Autostart.h"
#include "tests/support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The autostart entry of a profile: whatever the profile's name, the file is
// one of ours in the autostart folder, desktop-file-validate accepts it, and
// its Exec line, read as a desktop session reads it, runs the launcher with
// exactly the profile's arguments.
class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void entry_data();
    void entry();
    void configHome_data();
    void configHome();
    void refusesMissingLauncher();
    void builtProgramHasItsLauncher();

private:
    // XDG_CONFIG_HOME points here for the run, so entries are written below this folder and not
    // into the user's own autostart folder; it is removed together with the test object.
    QTemporaryDir m_config;
    // Set by initTestCase() and used by each row of entry(). The file must exist, since
    // WriteAutostart() throws for a launcher that is not there.
    QString m_launcher;
};

namespace {
// The Exec value split as the Desktop Entry rules say: first the
// string escapes of the file (\s \n \t \r \\), then the quoting of the
// arguments (a backslash inside quotes escapes " ` $ \), then %% as %.
// Null on anything those rules do not allow.
std::optional<QStringList> SplitExec(const QString &value)
{
    // The two passes must stay in this order. A literal dollar stands in the file as "\\$" inside
    // quotes: this pass makes it "\$", and the quoting pass below makes that "$".
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // The increment steps onto the escaped character, so the loop never reads it a second time
        // as plain text. A backslash at the very end has nothing to escape.
        if (++i == value.size())
            return std::nullopt;
        const QChar c = value[i];
        unescaped += c == u's' ? QChar(u' ') : c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
        if (c != u's' && c != u'n' && c != u't' && c != u'r' && c != u'\\')
            return std::nullopt;
    }
    QStringList arguments;
    QString current;
    // Kept apart from current being empty: "" in quotes is an argument with no text, while several
    // spaces in a row add no argument.
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u' ') {
            if (inArgument)
                arguments += current;
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            inArgument = true;
            // Stops on the closing quote, which the outer loop then steps over. Text touching the
            // quotes stays in the same argument: a"b c"d gives the one argument ab cd.
            for (++i; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
                if (unescaped[i] == u'\\') {
                    // The end is tested first, so a backslash as the last character is refused
                    // before anything is read past the string.
                    if (++i == unescaped.size() || !QStringLiteral("\"`$\\").contains(unescaped[i]))
                        return std::nullopt;
                }
                current += unescaped[i];
            }
            if (i == unescaped.size())
                return std::nullopt; // no closing quote
        } else if (QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            inArgument = true;
            current += c;
        }
    }
    // Arguments are otherwise added at a space, and the last one has none after it.
    if (inArgument)
        arguments += current;
    for (QString &argument : arguments) {
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] == u'%') {
                if (i + 1 == argument.size() || argument[i + 1] != u'%')
                    return std::nullopt; // a field code: not ours
                // Skips the first of the pair and lets the second be copied below. The loop then
                // goes on behind both, so "%%f" gives "%f" and is not taken for a field code.
                ++i;
            }
            plain += argument[i];
        }
        argument = plain;
    }
    return arguments;
}

// The first line that starts with the key, without its five characters "Exec=". With no such line
// the result is a null string, which SplitExec() turns into an empty list and not into nullopt, so
// the callers' comparison of arguments is what fails.
QString ExecLine(const QByteArray &entry)
{
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}
} // namespace

// Runs once, before the other slots: they all rely on the environment set here.
void TestAutostart::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty(),
             "desktop-file-validate is missing (Debian desktop-file-utils)");
    // A launcher in a folder with awkward characters of its own.
    const QString bin = m_config.path() + QStringLiteral("/my bin $HOME \"q\" 100%");
    // Space, dollar, quotes and percent in the folder's name put the program's own path through
    // the same escaping as the profile's name.
    QVERIFY(QDir().mkpath(bin));
    m_launcher = bin + QStringLiteral("/tervalon-launch");
    QVERIFY(WriteBytes(m_launcher, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(m_launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The file names expected here keep letters, digits and dashes, with capitals made small, and
// write any other byte as an underscore and two hex digits: the space in "my bot" is 0x20, so it
// becomes "my_20bot".
void TestAutostart::entry_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << QByteArray("home") << QStringLiteral("tervalon-home.desktop");
    QTest::newRow("space") << QByteArray("my bot") << QStringLiteral("tervalon-my_20bot.desktop");
    QTest::newRow("double quote") << QByteArray("say \"hi\"") << QStringLiteral("tervalon-say_20_22hi_22.desktop");
    QTest::newRow("single quote") << QByteArray("it's") << QStringLiteral("tervalon-it_27s.desktop");
    QTest::newRow("percent, field code") << QByteArray("100% %f %U") << QStringLiteral("tervalon-100_25_20_25f_20_25u.desktop");
    QTest::newRow("dollar") << QByteArray("$HOME ${PATH}") << QStringLiteral("tervalon-_24home_20_24_7Bpath_7D.desktop");
    QTest::newRow("backslash") << QByteArray("a\\b\\\\") << QStringLiteral("tervalon-a_5Cb_5C_5C.desktop");
    QTest::newRow("backtick") << QByteArray("`rm -rf ~`") << QStringLiteral("tervalon-_60rm_20-rf_20_7E_60.desktop");
    QTest::newRow("shell characters") << QByteArray("a;b|c&d<e>f*g?h#i(j)") << QStringLiteral("tervalon-a_3Bb_7Cc_26d_3Ce_3Ef_2Ag_3Fh_23i_28j_29.desktop");
    QTest::newRow("leading dash") << QByteArray("--online") << QStringLiteral("tervalon---online.desktop");
    QTest::newRow("dots") << QByteArray("..x") << QStringLiteral("tervalon-_2E_2Ex.desktop");
    // The underscore is escaped too (0x5F). Otherwise this name would get the same file as a
    // profile called "a b", whose space gives "_20".
    QTest::newRow("underscore kept apart") << QByteArray("a_20b") << QStringLiteral("tervalon-a_5F20b.desktop");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9") << QStringLiteral("tervalon-caf_E9.desktop");
    // The literal is in two parts because the B would otherwise be read as one more hex digit of
    // \xC9. The capital 0xC9 becomes the small 0xE9 before it is escaped.
    QTest::newRow("capitals, as profiles match") << QByteArray("My\xC9" "Bot") << QStringLiteral("tervalon-my_E9bot.desktop");
    QTest::newRow("equals and brackets") << QByteArray("a=b [c]") << QStringLiteral("tervalon-a_3Db_20_5Bc_5D.desktop");
}

void TestAutostart::entry()
{
    QFETCH(QByteArray, profile);
    QFETCH(QString, fileName);
    const QString path = AutostartFile(profile);
    QCOMPARE(path, m_config.path() + QStringLiteral("/autostart/") + fileName);
    // Shows that the entry found after WriteAutostart() is not one left by an earlier row.
    QVERIFY(!HasAutostart(profile));
    WriteAutostart(m_launcher, profile);
    QVERIFY(HasAutostart(profile));

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    QVERIFY(validate.waitForFinished(30'000));
    const QByteArray report = validate.readAllStandardOutput() + validate.readAllStandardError();
    // Any output fails the row, so a warning that leaves the exit code at 0 is caught as well.
    QVERIFY2(validate.exitCode() == 0 && report.isEmpty(), report.constData());

    const QByteArray entry = ReadBytes(path);
    QCOMPARE(entry, AutostartEntry(m_launcher, profile));
    const std::optional<QStringList> arguments = SplitExec(ExecLine(entry));
    QVERIFY2(arguments.has_value(), qPrintable(ExecLine(entry)));
    // Profile names are Latin-1 bytes while the entry is read as UTF-8, so 0xE9 has to come back
    // as the same letter. In the "leading dash" row "--online" is expected twice: as the value of
    // --profile and as the flag.
    QCOMPARE(*arguments, (QStringList{m_launcher, QStringLiteral("--profile"), QString::fromLatin1(profile),
                                      QStringLiteral("--online"), QStringLiteral("--minimized")}));

    RemoveAutostart(profile);
    QVERIFY(!QFile::exists(path));
    RemoveAutostart(profile); // nothing there: nothing to do
    // Looks at the whole folder, so a file left under another name shows up too.
    QCOMPARE(QDir(m_config.path() + QStringLiteral("/autostart")).entryList(QDir::Files), QStringList());
}

void TestAutostart::configHome_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << QByteArray("/x/config") << QStringLiteral("/x/config/autostart/");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + QStringLiteral("/.config/autostart/");
    QTest::newRow("relative: ignored") << QByteArray("config") << QDir::homePath() + QStringLiteral("/.config/autostart/");
}

void TestAutostart::configHome()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, folder);
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Null, not merely empty, marks the "unset" row.
    if (value.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", value);
    // Taken before the comparison, because a failing QCOMPARE returns at once and would leave the
    // changed variable to the slots that follow.
    const QString seen = AutostartDir();
    qputenv("XDG_CONFIG_HOME", old);
    QCOMPARE(seen, folder);
}

void TestAutostart::refusesMissingLauncher()
{
    const QString missing = m_config.path() + QStringLiteral("/nowhere/tervalon-launch");
    try {
        WriteAutostart(missing, "home");
        QFAIL("no error for a launcher that is not there");
    } catch (const AppError &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot start with the desktop session: the launcher %1 is not there "
                                                 "(it comes with the installed program)")
                                      .arg(missing));
    }
    // The refusal must leave no entry behind. The "plain" row of entry() uses this profile name
    // too, but removes its file.
    QVERIFY(!HasAutostart("home"));
}

// The program scripts/run starts, from the build tree: its launcher sits
// beside it, as the installed one does, so the entry Apply writes can start
// it; the launcher is the source tree's and starts the program beside it.
void TestAutostart::builtProgramHasItsLauncher()
{
    const QString program = qEnvironmentVariable("TERVALON_PROGRAM");
    QVERIFY2(!program.isEmpty(), "TERVALON_PROGRAM names no program");
    const QString launcher = QFileInfo(program).absolutePath() + QStringLiteral("/tervalon-launch");
    QVERIFY2(QFileInfo(launcher).isExecutable(), qPrintable(launcher));
    QFile built(launcher);
    QFile source(qEnvironmentVariable("TERVALON_LAUNCHER_SOURCE"));
    // Both opens are checked, since two failed reads would give equal, empty contents.
    QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QCOMPARE(built.readAll(), source.readAll());

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With HOME in a temporary folder and XDG_DATA_HOME unset, a data folder derived from them
    // lies in there and not in the user's home.
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(launcher, {QStringLiteral("--version")});
    QVERIFY(run.waitForFinished(10'000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.readAllStandardOutput(), QByteArray("tervalon 1.00\n"));

    WriteAutostart(launcher, "built");
    QVERIFY(HasAutostart("built"));
    // Read as a desktop session reads it: the launcher beside the program.
    QCOMPARE(SplitExec(ExecLine(ReadBytes(AutostartFile("built")))),
             std::optional<QStringList>(QStringList{launcher} + AutostartArguments("built")));
    // The folder is shared with entry(), which expects it to be empty after its own removal.
    RemoveAutostart("built");
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
