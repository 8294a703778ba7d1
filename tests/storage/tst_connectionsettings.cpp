// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "common/AppError.h"
#include "storage/ConnectionSettings.h"

#include <QTest>

#include <array>
#include <memory>

// Checks how ConnectionSettings are read from and written to a profile's home.ini, mostly with one
// data row per kind of input. Small builder functions make the settings a row needs by changing a
// few fields of a default object; the metatype declaration lets such objects travel through the
// data tables, and the toString specialisation prints them when a comparison fails. A new scratch
// directory is made before each run, data rows included, so no row sees another's file. The
// saveRefuses tests write a known file, expect an AppError, then compare the file's bytes to show
// that the refused save changed nothing.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace QTest {
// A key follows its channel after an equals sign, and a channel without one is written bare:
// {"#one", ""} and {"#club", "s3cret"} give "#one #club=s3cret " with a space at the end.
inline QByteArray channels(const ConnectionSettings &s)
{
    QByteArray out;
    for (const ChannelEntry &channel : s.Channels)
        out += channel.Name + (channel.Key.isEmpty() ? "" : "=" + channel.Key) + ' ';
    return out;
}

// QCOMPARE calls this to describe both sides of a failed comparison. It has to stand before the
// first QCOMPARE of two ConnectionSettings, because a template cannot be specialised once it has
// been instantiated. The returned array passes to the caller, and QtTest frees it.
template <>
inline char *toString(const ConnectionSettings &s)
{
    // Flags go through QByteArray::number and show as 1 or 0, so ConnectionSettings{"TvBot2",
    // false, false} begins with "{TvBot2, pace 0, reconnect 0". The mechanism shows as the number
    // of its enumerator.
    return QTest::toString(QByteArray("{" + s.AltNick + ", pace " + QByteArray::number(s.PaceOutput) + ", reconnect "
                                      + QByteArray::number(s.Reconnect) + ", log " + QByteArray::number(s.KeepLog) + ", server password "
                                      + QByteArray::number(s.UseServerPassword) + " over plain "
                                      + QByteArray::number(s.PasswordOverPlain) + ", login "
                                      + QByteArray::number(int(s.Mechanism)) + " " + s.Account + " "
                                      + s.CertificateFile.toUtf8() + " " + s.KeyFile.toUtf8() + " required "
                                      + QByteArray::number(s.RequireLogin) + " channels " + channels(s)
                                      + " guard " + QByteArray::number(s.Guard.floodCommands) + "/"
                                      + QByteArray::number(s.Guard.floodSeconds) + " ignore "
                                      + QByteArray::number(s.Guard.ignoreSeconds) + " repeat "
                                      + QByteArray::number(s.Guard.repeatSeconds) + " masks " + s.Guard.masks.join(' ') + " owners "
                                      + s.Owners.join(' ') + "}"));
}
} // namespace QTest

namespace {
// Leaves the other fields at their defaults, so a row that expects this also checks that loading
// changed nothing besides the two flags.
ConnectionSettings ServerPassword(bool use, bool overPlain)
{
    ConnectionSettings settings;
    settings.UseServerPassword = use;
    settings.PasswordOverPlain = overPlain;
    return settings;
}

// The numbers go by position: {5, 30, 0, 2} sets floodCommands to 5, floodSeconds to 30,
// ignoreSeconds to 0 and repeatSeconds to 2. A swapped order compiles just as well, so keep
// callers in step with the assignments below.
ConnectionSettings Guard(QList<ChannelEntry> channels, std::array<int, 4> numbers, QByteArrayList masks = {})
{
    ConnectionSettings settings;
    settings.Channels = std::move(channels);
    settings.Guard.floodCommands = numbers[0];
    settings.Guard.floodSeconds = numbers[1];
    settings.Guard.ignoreSeconds = numbers[2];
    settings.Guard.repeatSeconds = numbers[3];
    settings.Guard.masks = std::move(masks);
    return settings;
}

// Stores the pin as given, without normalising it, so that the refusal test can hand over
// malformed pins and a load row can expect a damaged one unchanged.
ConnectionSettings Pinned(const QByteArray &pin)
{
    ConnectionSettings settings;
    settings.CertificatePin = pin;
    return settings;
}

// The normal form of a pin: 64 lower-case hex digits without separators. The load row with colons
// and the last save in saveRefusesBadPin both have to arrive at exactly this.
const QByteArray Pin = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

ConnectionSettings Owners(QByteArrayList owners)
{
    ConnectionSettings settings;
    settings.Owners = std::move(owners);
    return settings;
}

// The account is a byte array because it is kept as UTF-8, while the two file paths are QString.
// Arguments left out give empty paths and a login that is not required.
ConnectionSettings Login(LoginMechanism mechanism, const QByteArray &account, const QString &certificate = {},
                         const QString &key = {}, bool required = false)
{
    ConnectionSettings settings;
    settings.Mechanism = mechanism;
    settings.Account = account;
    settings.CertificateFile = certificate;
    settings.KeyFile = key;
    settings.RequireLogin = required;
    return settings;
}
} // namespace

// The settings kept beside a profile: whatever lies in the file, loading gives
// usable settings (the defaults where the file says nothing sound), and saving
// replaces the file whole or says why not.
class TestConnectionSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void load_data();
    void load();
    void saveRoundTrips_data();
    void saveRoundTrips();
    void saveRefusesUnusableNick_data();
    void saveRefusesUnusableNick();
    void saveRefusesUnusableAccount();
    void saveRefusesBadPin();
    void saveRefusesUnusableChannelsAndMasks_data();
    void saveRefusesUnusableChannelsAndMasks();
    void saveFailureSaysWhy();
    void unsafeProfileName();
    void recordFileUntouched();

private:
    // Held by pointer so that init can build a new directory for each run and cleanup can destroy
    // it; a plain member would live as long as the whole test object.
    std::unique_ptr<ScratchDir> m_dir;
};

void TestConnectionSettings::init()
{
    // QtTest calls init before each data row as well as before each plain test function. If a
    // QVERIFY fails here the test function is not run, so the tests can rely on the profile
    // directory being there.
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(ScratchDir::makeProfileDir());
}

void TestConnectionSettings::cleanup()
{
    m_dir.reset();
}

void TestConnectionSettings::load_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<ConnectionSettings>("expected");
    const ConnectionSettings defaults;
    // A null QByteArray tells load() to write no file, whereas the empty but non-null "" of the
    // next row makes it write a file of zero bytes. Both have to give the defaults.
    QTest::newRow("no file") << QByteArray() << defaults;
    QTest::newRow("empty file") << QByteArray("") << defaults;
    // The braces fill the fields by position: nick, PaceOutput, Reconnect, then KeepLog. KeepLog
    // is left out here and so keeps its default.
    QTest::newRow("all set") << QByteArray("[Connection]\nAlternativeNick=TvBot2\nPaceOutput=false\nReconnect=false\n")
                             << ConnectionSettings{"TvBot2", false, false};
    QTest::newRow("flags as numbers") << QByteArray("[Connection]\nPaceOutput=0\nReconnect=1\n")
                                      << ConnectionSettings{"", false, true};
    QTest::newRow("no log file") << QByteArray("[Connection]\nKeepLog=false\n") << ConnectionSettings{"", true, true, false};
    QTest::newRow("log flag not a flag") << QByteArray("[Connection]\nKeepLog=sometimes\n") << defaults;
    QTest::newRow("other section only") << QByteArray("[Else]\nPaceOutput=false\n") << defaults;
    // Neither an unknown word nor an empty value may count as false: both flags are true by
    // default and have to stay so.
    QTest::newRow("flags not flags") << QByteArray("[Connection]\nPaceOutput=maybe\nReconnect=\n") << defaults;
    // One unusable value does not spoil its neighbours: the nick falls back to empty while
    // Reconnect=false still counts.
    QTest::newRow("nick with a space") << QByteArray("[Connection]\nAlternativeNick=two words\nReconnect=false\n")
                                       << ConnectionSettings{"", true, false};
    // 21 characters is one more than the longest nick that the round trip accepts.
    QTest::newRow("nick too long") << QByteArray("[Connection]\nAlternativeNick=" + QByteArray(21, 'n') + "\n")
                                   << defaults;
    // The literal begins with a NUL, at which a QByteArray built from the bare pointer would end.
    // The header "[Connection" has no closing bracket, so the PaceOutput=false below it must not
    // take effect.
    QTest::newRow("binary garbage") << Bytes("\x00\xFF[\n=\x01\x02\n[Connection\nPaceOutput=false") << defaults;
    QTest::newRow("no line end at the end") << QByteArray("[Connection]\nPaceOutput=false")
                                            << ConnectionSettings{"", false, true};
    QTest::newRow("login plain") << QByteArray("[Login]\nMechanism=PLAIN\nAccount=tvbot\nRequired=true\n")
                                 << Login(LoginMechanism::Plain, "tvbot", {}, {}, true);
    // Mechanism names match in any case, and without an Account line the account stays empty.
    QTest::newRow("login external, any case")
        << QByteArray("[Login]\nMechanism=external\nCertificateFile=/k/c.pem\nKeyFile=/k/c.key\n")
        << Login(LoginMechanism::External, "", QStringLiteral("/k/c.pem"), QStringLiteral("/k/c.key"));
    // An unknown mechanism turns into None, yet the account beside it is still read.
    QTest::newRow("login unknown mechanism") << QByteArray("[Login]\nMechanism=SCRAM-SHA-1\nAccount=tvbot\n")
                                             << Login(LoginMechanism::None, "tvbot");
    // Loading strips the colons and lowers the digits, so 9F:86:D0 becomes 9f86d0 and the whole
    // value equals Pin.
    QTest::newRow("pin in upper case with colons")
        << QByteArray("[Connection]\nCertificatePin=9F:86:D0:81:88:4C:7D:65:9A:2F:EA:A0:C5:5A:D0:15:A3:BF:4F:1B:2B:0B:82:"
                      "2C:D1:5D:6C:15:B0:F0:0A:08\n")
        << Pinned(Pin);
    // Kept as it is: the connection refuses to start rather than go without the pin.
    QTest::newRow("pin damaged") << QByteArray("[Connection]\nCertificatePin= 9f86d0 \n") << Pinned("9f86d0");
    QTest::newRow("login scram, any case") << QByteArray("[Login]\nMechanism=scram-sha-256\nAccount=tvbot\n")
                                           << Login(LoginMechanism::ScramSha256, "tvbot");
    // The bad account becomes empty but the mechanism stays Plain, so loading can return a
    // mechanism without an account.
    QTest::newRow("account with a space") << QByteArray("[Login]\nMechanism=PLAIN\nAccount=two words\n")
                                          << Login(LoginMechanism::Plain, "");
    // The account is UTF-8, as SASL carries it: "Tervé€".
    QTest::newRow("account in UTF-8") << QByteArray("[Login]\nMechanism=PLAIN\nAccount=Terv\xC3\xA9\xE2\x82\xAC\n")
                                      << Login(LoginMechanism::Plain, "Terv\xC3\xA9\xE2\x82\xAC");
    // The limit counts characters, not bytes: \xC3\xA9 is one character in two bytes, so 64 of
    // them take 128 bytes and are accepted, while the 65 of the next row give an empty account.
    QTest::newRow("account of 64 characters, 128 bytes")
        << QByteArray("[Login]\nAccount=" + QByteArray("\xC3\xA9").repeated(64) + "\n")
        << Login(LoginMechanism::None, QByteArray("\xC3\xA9").repeated(64));
    QTest::newRow("account of 65 characters") << QByteArray("[Login]\nAccount=" + QByteArray("\xC3\xA9").repeated(65) + "\n")
                                              << Login(LoginMechanism::None, "");
    // Written out as numbers and not taken from a default object, so the rows that expect them
    // also pin down the default values. The order is that of Guard().
    const std::array<int, 4> guardDefaults{12, 60, 300, 10};
    // A comma parts the entries and a space parts a channel's name from its key, so "#club s3cret"
    // gives the name #club and the key s3cret. IgnoreSeconds=0 must arrive as 0 and not be
    // mistaken for a missing value.
    QTest::newRow("channels, guard and masks")
        << QByteArray("[Channels]\nMore=#one, #club s3cret, &local\n[Guard]\nFloodCommands=5\nFloodSeconds=30\n"
                      "IgnoreSeconds=0\nRepeatSeconds=2\nIgnoreMasks=*!*@spam.example, troll*\n")
        << Guard({{"#one", ""}, {"#club", "s3cret"}, {"&local", ""}}, {5, 30, 0, 2}, {"*!*@spam.example", "troll*"});
    // QSettings hands back a value without a comma as a single string, not as a list, so one entry
    // is a case of its own.
    QTest::newRow("one channel, one mask") << QByteArray("[Channels]\nMore=#one\n[Guard]\nIgnoreMasks=bad!*@*\n")
                                           << Guard({{"#one", ""}}, guardDefaults, {"bad!*@*"});
    // Dropped in turn for: no channel prefix, too many words, a quoted comma in the name, a comma
    // in the key, 51 characters counting the #, and a control character. Damage to one entry
    // leaves the others standing, so #ok remains.
    QTest::newRow("damaged channels left out")
        << QByteArray("[Channels]\nMore=nohash, #two words here, #ok, \"#a,b\", #key \"k,2\", #" + QByteArray(50, 'c')
                      + ", #bell\a\n")
        << Guard({{"#ok", ""}}, guardDefaults);
    // Each number falls back to its own default: one that is no number, one below 0, one just
    // above the limit of 86400, and an empty one.
    QTest::newRow("guard numbers not numbers, negative or too big")
        << QByteArray("[Guard]\nFloodCommands=many\nFloodSeconds=-1\nIgnoreSeconds=86401\nRepeatSeconds=\n")
        << Guard({}, guardDefaults);
    // Both ends of the range, 0 and 86400, are valid, and blanks around a number are ignored.
    QTest::newRow("guard numbers at their bounds")
        << QByteArray("[Guard]\nFloodCommands=0\nFloodSeconds=86400\nIgnoreSeconds= 7 \nRepeatSeconds=0\n")
        << Guard({}, {0, 86400, 7, 0});
    // QSettings uses the @Variant form for values that are not plain strings. Such an entry has to
    // count as no channels, without an error.
    QTest::newRow("channel list of the wrong kind") << QByteArray("[Channels]\nMore=@Variant(\\0\\0\\0\\x7f)\n")
                                                    << Guard({}, guardDefaults);
    QTest::newRow("owners, UTF-8 and trimmed") << QByteArray("[Owners]\nAccounts=ann, \"Terv\xC3\xA9\"\n")
                                               << Owners({"ann", "Terv\xC3\xA9"});
    // A space, an empty name, a control character and a length of 65 characters each rule a name
    // out, which leaves ok alone.
    QTest::newRow("damaged owners left out")
        << QByteArray("[Owners]\nAccounts=two words, ok, \"\", bell\a, " + QByteArray(65, 'o') + "\n")
        << Owners({"ok"});
    QTest::newRow("server password, over plain allowed")
        << QByteArray("[Connection]\nUseServerPassword=true\nPasswordOverPlain=1\n") << ServerPassword(true, true);
    QTest::newRow("server password, TLS only") << QByteArray("[Connection]\nUseServerPassword=true\n")
                                               << ServerPassword(true, false);
    QTest::newRow("server password flags not flags")
        << QByteArray("[Connection]\nUseServerPassword=yes please\nPasswordOverPlain=maybe\n") << defaults;
    // The ServerPassword line leaves no trace: the result equals that of the row with
    // UseServerPassword=true alone.
    QTest::newRow("no server password key is read")
        << QByteArray("[Connection]\nUseServerPassword=true\nServerPassword=secret\n") << ServerPassword(true, false);
    QTest::newRow("no password key is read")
        << QByteArray("[Login]\nMechanism=PLAIN\nAccount=tvbot\nPassword=secret\n")
        << Login(LoginMechanism::Plain, "tvbot");
}

void TestConnectionSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(ConnectionSettings, expected);
    // This asks isNull and not isEmpty, or the empty-file row would write nothing and merely
    // repeat the no-file row.
    if (!content.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), content));
    QCOMPARE(LoadConnectionSettings("home"), expected);
}

void TestConnectionSettings::saveRoundTrips_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::newRow("defaults") << ConnectionSettings();
    QTest::newRow("all changed") << ConnectionSettings{"Tv_2", false, false, false};
    // 0xF6 and 0xE9 stand here as single bytes, which is not valid UTF-8, so the row fails if the
    // nick is decoded as UTF-8 on its way to the file or back.
    QTest::newRow("one-byte characters") << ConnectionSettings{"b\xF6t\xE9", true, false};
    QTest::newRow("longest nick") << ConnectionSettings{QByteArray(20, 'x'), false, true};
    QTest::newRow("login plain required") << Login(LoginMechanism::Plain, "b\xC3\xB6t", {}, {}, true);
    // The euro sign does not exist in Latin-1, so an account stored by way of Latin-1 would not
    // come back.
    QTest::newRow("account beyond Latin-1") << Login(LoginMechanism::Plain, "Terv\xC3\xA9\xE2\x82\xAC\xC3\x9F");
    QTest::newRow("pinned") << Pinned(Pin);
    // The comma separates list entries in the file, so an account holding one has to come back
    // whole and not be split.
    QTest::newRow("login scram required") << Login(LoginMechanism::ScramSha256, "tv=bot,2", {}, {}, true);
    // The backslash is an escape character in the file, and \xE9 and \xFF are single high bytes,
    // so the row shows whether reading undoes exactly what writing did.
    QTest::newRow("channels with keys, guard, masks")
        << Guard({{"#one", ""}, {"#club", "s3cret"}, {"&l\xE9", "k\xFF"}}, {3, 20, 600, 0},
                 {"*!*@spam.example", "n?ck!u*@h", "[x]\\~"});
    QTest::newRow("guard off") << Guard({}, {0, 0, 0, 0});
    QTest::newRow("server password over plain") << ServerPassword(true, true);
    QTest::newRow("server password, TLS only") << ServerPassword(true, false);
    QTest::newRow("owners") << Owners({"ann", "Terv\xC3\xA9\xE2\x82\xAC", QByteArray(64, 'a')});
    QTest::newRow("login external") << Login(LoginMechanism::External, QByteArray(64, 'a'),
                                             QStringLiteral("/home/u/b\u00f6t cert.pem"), QStringLiteral("k.key"));
}

void TestConnectionSettings::saveRoundTrips()
{
    QFETCH(ConnectionSettings, settings);
    // Over a file holding other values, which must all go.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), "[Connection]\nAlternativeNick=old\nStray=1\n"));
    SaveConnectionSettings("home", settings);
    QCOMPARE(LoadConnectionSettings("home"), settings);
    // A save that merged its values into the old file would keep Stray. Comparing the settings
    // could not show that, since the key belongs to none of their fields.
    QVERIFY(!ReadBytes(ProfilePath(QStringLiteral("home.ini"))).contains("Stray"));
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("home.ini.tmp"))));
}

void TestConnectionSettings::saveRefusesUnusableChannelsAndMasks_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<QString>("message");
    const std::array<int, 4> guard{12, 60, 300, 10};
    // %1 takes the name as given, line end included, so the message has to quote the offending
    // text unchanged.
    const QString name = QStringLiteral("\"%1\" is no channel name: it begins with #, &, + or ! and holds no space or "
                                        "comma, at most 50 characters");
    QTest::newRow("no channel prefix") << Guard({{"tervalon", ""}}, guard) << name.arg(u"tervalon");
    QTest::newRow("comma in a channel") << Guard({{"#a,#b", ""}}, guard) << name.arg(u"#a,#b");
    // A line end inside a channel name would end the IRC command that carries it, and QUIT would
    // be read as the next one.
    QTest::newRow("line end in a channel") << Guard({{"#a\r\nQUIT", ""}}, guard) << name.arg(u"#a\r\nQUIT");
    QTest::newRow("channel too long") << Guard({{'#' + QByteArray(50, 'c'), ""}}, guard)
                                      << name.arg(QString(u'#') + QString(50, u'c'));
    QTest::newRow("space in a key") << Guard({{"#a", "two words"}}, guard)
                                    << QStringLiteral("The key of #a cannot hold a space or a comma or be longer than 32 characters");
    // 21 entries with a usable name, so the refusal comes from the count, one above the limit of
    // 20.
    QTest::newRow("too many channels") << Guard(QList<ChannelEntry>(21, {"#a", ""}), guard)
                                       << QStringLiteral("At most 20 further channels");
    QTest::newRow("negative number") << Guard({}, {12, -1, 300, 10}) << QStringLiteral("The guard's numbers go from 0 to 86400");
    QTest::newRow("space in a mask") << Guard({}, guard, {"a b!*@*"})
                                     << QStringLiteral("The mask \"a b!*@*\" cannot hold a space or a comma or be longer "
                                                       "than 200 characters");
}

// Nothing is written, and the message says what is wrong.
void TestConnectionSettings::saveRefusesUnusableChannelsAndMasks()
{
    QFETCH(ConnectionSettings, settings);
    QFETCH(QString, message);
    const QByteArray before("[Channels]\nMore=#kept\n");
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), before));
    // QVERIFY_THROWS_EXCEPTION would check the type but give no access to the message, hence the
    // try block. QFAIL does not throw an AppError, so the handler cannot mistake a save that went
    // through for a refusal.
    try {
        SaveConnectionSettings("home", settings);
        QFAIL("saved");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.ini"))), before);
}

void TestConnectionSettings::saveRefusesUnusableNick_data()
{
    QTest::addColumn<QByteArray>("nick");
    QTest::newRow("space") << QByteArray("a b");
    QTest::newRow("line end") << QByteArray("a\r\nQUIT");
    // In IRC a leading colon marks the last parameter of a message, so a nick cannot begin with
    // one.
    QTest::newRow("colon first") << QByteArray(":x");
    QTest::newRow("too long") << QByteArray(21, 'n');
}

void TestConnectionSettings::saveRefusesUnusableNick()
{
    QFETCH(QByteArray, nick);
    const QByteArray before("[Connection]\nAlternativeNick=kept\n");
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), before));
    QVERIFY_THROWS_EXCEPTION(AppError, SaveConnectionSettings("home", ConnectionSettings{nick, true, true}));
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.ini"))), before);
}

void TestConnectionSettings::saveRefusesUnusableAccount()
{
    const QByteArray before("[Login]\nAccount=kept\n");
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), before));
    // The length 3 is given because the constructor would otherwise stop at the NUL and leave just
    // "a". The 65 two-byte characters fail by the same count of characters that loading uses.
    for (const QByteArray &account : {QByteArray("a b"), QByteArray("a\nb"), QByteArray("a\0b", 3), QByteArray(65, 'a'),
                                      QByteArray("\xC3\xA9").repeated(65), QByteArray("b\xF6t") /* not UTF-8 */}) {
        QVERIFY_THROWS_EXCEPTION(AppError, SaveConnectionSettings("home", Login(LoginMechanism::Plain, account)));
        QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.ini"))), before);
    }
    // An owner's name as well, and one owner too many.
    for (const QByteArrayList &owners : {QByteArrayList{"a,b"}, QByteArrayList{""}, QByteArrayList{"a\x01"},
                                         QByteArrayList{"b\xF6t"}, QByteArrayList(ConnectionSettings::OwnersMax + 1, "o")}) {
        // A comma is refused here although the account "tv=bot,2" may hold one, and an empty name
        // is refused although loading merely drops it.
        QVERIFY_THROWS_EXCEPTION(AppError, SaveConnectionSettings("home", Owners(owners)));
        QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.ini"))), before);
    }
}

void TestConnectionSettings::saveRefusesBadPin()
{
    const QByteArray before("[Connection]\nCertificatePin=" + Pin + "\n");
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")), before));
    // In turn 63 digits, 65 digits, a prefix before the digits, and 64 characters of which the
    // last is no hex digit. Loading keeps a damaged pin, but saving must not write one.
    for (const QByteArray &pin : {Pin.chopped(1), Pin + "a", QByteArray("sha256:") + Pin, Pin.left(63) + "x"}) {
        try {
            SaveConnectionSettings("home", Pinned(pin));
            QFAIL(pin.constData());
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("\"%1\" is no SHA-256 fingerprint of a certificate: it has 64 hex digits, "
                                                 "with or without colons between the pairs")
                                      .arg(QString::fromLatin1(pin)));
        }
        QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.ini"))), before);
    }
    // Any way of writing it is kept as the 64 lower-case digits.
    SaveConnectionSettings("home", Pinned(" " + Pin.toUpper()));
    // Qt writes an .ini file with the system's line ends.
#ifdef Q_OS_WIN
    QVERIFY(ReadBytes(ProfilePath(QStringLiteral("home.ini"))).contains("CertificatePin=" + Pin + "\r\n"));
#else
    QVERIFY(ReadBytes(ProfilePath(QStringLiteral("home.ini"))).contains("CertificatePin=" + Pin + "\n"));
#endif
}

void TestConnectionSettings::saveFailureSaysWhy()
{
    // A directory where the file belongs: nothing can be written there.
    QVERIFY(QDir().mkpath(ProfilePath(QStringLiteral("home.ini"))));
    try {
        SaveConnectionSettings("home", ConnectionSettings{"x", false, false});
        QFAIL("the save reported success");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("home.ini")), qPrintable(e.message()));
    }
    // Loading does not throw where saving does: a directory in place of home.ini gives the
    // defaults.
    QCOMPARE(LoadConnectionSettings("home"), ConnectionSettings());
}

void TestConnectionSettings::unsafeProfileName()
{
    // The profile name becomes part of a file name, so separators, ".." and a line end are refused
    // by loading as well as by saving, unlike damaged content, which loading tolerates.
    for (const QByteArray name : {QByteArray("../x"), QByteArray(".."), QByteArray("a/b"), QByteArray("a\nb")}) {
        QVERIFY_THROWS_EXCEPTION(AppError, LoadConnectionSettings(name));
        QVERIFY_THROWS_EXCEPTION(AppError, SaveConnectionSettings(name, ConnectionSettings()));
    }
    // From a directory just below the current one, "../x" with .ini added would lead here.
    QVERIFY(!QFile::exists(QStringLiteral("x.ini")));
}

void TestConnectionSettings::recordFileUntouched()
{
    // The profile records lie beside home.ini in a binary file of their own, which saving the
    // settings must leave byte for byte.
    const QByteArray records = Record("home", "irc.example", 6667, "bot", "#c");
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), records));
    SaveConnectionSettings("home", ConnectionSettings{"alt", false, true});
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), records);
}

// Runs on a QCoreApplication, without a GUI. The .moc include has to follow because the Q_OBJECT
// class is defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
