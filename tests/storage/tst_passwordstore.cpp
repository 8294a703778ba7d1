// SPDX-License-Identifier: GPL-3.0-or-later
// The password store against a real keyring (gnome-keyring-daemon on a
// private session bus) and without one. Run through
// tests/support/with-session-bus, which makes the session and a throwaway HOME;
// on Windows the keyring rows only, against the Credential Manager of the
// throwaway Wine prefix that tests/windows/wine-run makes.

#include "storage/PasswordStore.h"
#include "tests/support/FilesHolding.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <optional>

// Plays short lists of writes, reads and removals against a password store and checks the answer
// to each call. run() picks the store call for a step, and answerOf() turns its callback into a
// return value by running the event loop until an answer or a deadline. With a keyring, the steps
// of a row run in order on one store, so a later step sees what earlier ones left. Without one, a
// single operation must come back in time with the missing-keyring status and text. initTestCase()
// comes first and stops everything outside the prepared session.
Q_DECLARE_METATYPE(PasswordResult::Status)

namespace {

// Generous: the machine may be building beside us. A missing keyring must
// still be told long before D-Bus's own 25 s timeout.
constexpr int KeyringAnswerMs = 20000;
constexpr int NoKeyringAnswerMs = 8000;

enum class Op { Write, Read, Remove };

struct Step
{
    Op op;
    QByteArray profile;
    QByteArray password;                    // written, or expected from a read
    QList<PasswordResult::Status> expected; // any of these
    PasswordStore::Entry entry = PasswordStore::Entry::Account;
};
using Steps = QList<Step>;

// The values 0 to 255 in order, with the zero byte first: a store that treats the password as a C
// string or as UTF-8 text would not give the same 256 bytes back.
QByteArray everyByte()
{
    QByteArray bytes;
    // The counter is an int because an 8-bit one would wrap before 256 and the loop would not end.
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// The one answer of a store call, or nothing when none came within ms.
std::optional<PasswordResult> answerOf(const std::function<void(PasswordStore::Done)> &call, int ms)
{
    std::optional<PasswordResult> answer;
    // Counted rather than flagged, so that two answers seen by the end of the wait make the result
    // empty, just as none does.
    int answers = 0;
    call([&](const PasswordResult &result) {
        answer = result;
        ++answers;
    });
    // qWaitFor() tests the condition before it waits, so an answer given inside the call itself is
    // accepted as well.
    if (!QTest::qWaitFor([&] { return answers > 0; }, ms) || answers != 1)
        return std::nullopt;
    return answer;
}

std::optional<PasswordResult> run(PasswordStore &store, const Step &step, int ms)
{
    return answerOf(
        [&](PasswordStore::Done done) {
            switch (step.op) {
            case Op::Write:
                store.write(step.profile, step.password, done, step.entry);
                break;
            case Op::Read:
                store.read(step.profile, done, step.entry);
                break;
            case Op::Remove:
                store.remove(step.profile, done, step.entry);
                break;
            }
        },
        ms);
}

} // namespace

class PasswordStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keyring_data();
    void keyring();
    void noKeyring_data();
    void noKeyring();
};

void PasswordStoreTest::initTestCase()
{
    // Never the user's own keyring and HOME.
    QVERIFY2(qEnvironmentVariableIsSet("TERVALON_TEST_SESSION"),
             "run this through tests/support/with-session-bus (under Wine, tests/windows/wine-run)");
}

void PasswordStoreTest::keyring_data()
{
    using S = PasswordResult;
    const QByteArray first = "first-profile-secret";
    const QByteArray second = "second-profile-secret";
    QTest::addColumn<Steps>("steps");
    QTest::newRow("every byte round-trips") << Steps{{Op::Write, "a", everyByte(), {S::Ok}},
                                                      {Op::Read, "a", everyByte(), {S::Ok}}};
    QTest::newRow("missing entry") << Steps{{Op::Read, "a", {}, {S::NotFound}},
                                             {Op::Remove, "a", {}, {S::Ok, S::NotFound}}};
    QTest::newRow("remove then read") << Steps{{Op::Write, "a", first, {S::Ok}},
                                                {Op::Remove, "a", {}, {S::Ok}},
                                                {Op::Read, "a", {}, {S::NotFound}}};
    QTest::newRow("write replaces") << Steps{{Op::Write, "a", first, {S::Ok}},
                                              {Op::Write, "a", second, {S::Ok}},
                                              {Op::Read, "a", second, {S::Ok}}};
    QTest::newRow("two profiles apart") << Steps{{Op::Write, "a", first, {S::Ok}},
                                                  {Op::Write, "b", second, {S::Ok}},
                                                  {Op::Read, "a", first, {S::Ok}},
                                                  {Op::Remove, "a", {}, {S::Ok}},
                                                  {Op::Read, "b", second, {S::Ok}},
                                                  {Op::Read, "a", {}, {S::NotFound}}};
    // The server password (PASS) is an entry of its own beside the account's.
    constexpr auto Server = PasswordStore::Entry::Server;
    QTest::newRow("server and account passwords apart") << Steps{{Op::Write, "a", first, {S::Ok}},
                                                                  {Op::Write, "a", second, {S::Ok}, Server},
                                                                  {Op::Read, "a", first, {S::Ok}},
                                                                  {Op::Read, "a", second, {S::Ok}, Server},
                                                                  {Op::Remove, "a", {}, {S::Ok}, Server},
                                                                  {Op::Read, "a", {}, {S::NotFound}, Server},
                                                                  {Op::Read, "a", first, {S::Ok}}};
    // As the profile file finds "Home" for "home".
    QTest::newRow("name in any case") << Steps{{Op::Write, "Home\xC9", first, {S::Ok}},
                                                {Op::Read, "HOME\xC9", first, {S::Ok}},
                                                {Op::Remove, "home\xE9", {}, {S::Ok}},
                                                {Op::Read, "Home\xC9", {}, {S::NotFound}}};
}

void PasswordStoreTest::keyring()
{
    QFETCH(Steps, steps);
    PasswordStore store;
    // The rows share the keyring: each one has profiles of its own.
    const QByteArray row = QByteArray(QTest::currentDataTag()) + '/';
    for (const Step &step : steps) {
        const std::optional<PasswordResult> result = run(store, {step.op, row + step.profile, step.password, {}, step.entry}, KeyringAnswerMs);
        QVERIFY2(result, "no single answer from the keyring");
        QVERIFY2(step.expected.contains(result->status), qPrintable(QStringLiteral("status %1: %2").arg(result->status).arg(result->error)));
        QCOMPARE(result->password, step.op == Op::Read ? step.password : QByteArray());
        if (step.op == Op::Write)
            QCOMPARE(FilesHolding(QDir::homePath(), step.password), QStringList());
    }
}

void PasswordStoreTest::noKeyring_data()
{
    QTest::addColumn<Op>("op");
    QTest::newRow("write") << Op::Write;
    QTest::newRow("read") << Op::Read;
    QTest::newRow("remove") << Op::Remove;
}

void PasswordStoreTest::noKeyring()
{
    QFETCH(Op, op);
    const QByteArray password = "never-kept-anywhere";
    PasswordStore store;
    const std::optional<PasswordResult> result = run(store, {op, "a", password, {}}, NoKeyringAnswerMs);
    QVERIFY2(result, "no single answer in time: a missing keyring must be told at once");
    QCOMPARE(result->status, PasswordResult::NoKeyring);
    QCOMPARE(result->error, PasswordStore::noKeyringText());
    QCOMPARE(result->password, QByteArray());
    // Checked for all three operations, though only a write hands the password to the store.
    QCOMPARE(FilesHolding(QDir::homePath(), password), QStringList());
}

QTEST_GUILESS_MAIN(PasswordStoreTest)
#include "tst_passwordstore.moc"
