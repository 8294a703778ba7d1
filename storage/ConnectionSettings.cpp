// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ConnectionSettings.h"

#include "storage/CertificatePin.h"
#include "storage/FileError.h"
#include "storage/FileReplace.h"
#include "storage/Profile.h"

#include <QFile>
#include <QSettings>

namespace {
// Keeps a profile's connection settings in an INI file through QSettings, with the same keys for
// reading and writing. Loading is lenient: a missing or unusable file gives the defaults, and most
// values that do not fit fall back or are left out one by one. Saving is strict: it checks the
// settings first and throws before the file is touched. The same small predicates serve both
// directions, so what is saved also loads. Texts are mostly kept one byte a character by way of
// Latin-1, while account names are UTF-8.
const QString AltNickKey = QStringLiteral("Connection/AlternativeNick");
const QString PaceKey = QStringLiteral("Connection/PaceOutput");
const QString ReconnectKey = QStringLiteral("Connection/Reconnect");
const QString KeepLogKey = QStringLiteral("Connection/KeepLog");
const QString ServerPasswordKey = QStringLiteral("Connection/UseServerPassword");
const QString OverPlainKey = QStringLiteral("Connection/PasswordOverPlain");
const QString PinKey = QStringLiteral("Connection/CertificatePin");
const QString MechanismKey = QStringLiteral("Login/Mechanism");
const QString AccountKey = QStringLiteral("Login/Account");
const QString CertificateKey = QStringLiteral("Login/CertificateFile");
const QString KeyKey = QStringLiteral("Login/KeyFile");
const QString RequireKey = QStringLiteral("Login/Required");
const QString ChannelsKey = QStringLiteral("Channels/More");
const QString FloodCommandsKey = QStringLiteral("Guard/FloodCommands");
const QString FloodSecondsKey = QStringLiteral("Guard/FloodSeconds");
const QString IgnoreSecondsKey = QStringLiteral("Guard/IgnoreSeconds");
const QString RepeatSecondsKey = QStringLiteral("Guard/RepeatSeconds");
const QString MasksKey = QStringLiteral("Guard/IgnoreMasks");
const QString OwnersKey = QStringLiteral("Owners/Accounts");

// As stored: words a reader of the file understands.
const QString MechanismNames[] = {QStringLiteral("none"), QStringLiteral("PLAIN"), QStringLiteral("EXTERNAL"),
                                  QStringLiteral("SCRAM-SHA-256")};

// A stored flag; the default for anything that is not clearly true or false.
bool flag(const QSettings &settings, const QString &key, bool fallback)
{
    // Read as text and not as a bool, so that a word such as "maybe" gives the fallback instead of
    // being forced to true or false.
    const QString value = settings.value(key).toString().trimmed().toLower();
    if (value == u"true" || value == u"1")
        return true;
    if (value == u"false" || value == u"0")
        return false;
    return fallback;
}

// A nickname the NICK line carries whole: no byte that would split or end it.
bool plainNick(const QByteArray &nick)
{
    // An empty nickname passes, as the setting may be left blank. A leading ":" is refused because
    // in an IRC line it marks the last parameter and would not be part of the name.
    return nick.size() <= TProfile::NickMax && !nick.contains(' ') && !nick.contains('\r') && !nick.contains('\n')
           && !nick.contains('\0') && !nick.startsWith(':');
}

// An account name services accept: UTF-8, and no space, line end or NUL,
// which would split the PLAIN credentials or a line that names it.
bool plainAccount(const QByteArray &account)
{
    const QString text = QString::fromUtf8(account);
    // Bytes that are not UTF-8 decode to replacement characters and encode to something else, so
    // the round trip finds them. The size counts UTF-16 units, not bytes. An empty account passes.
    return text.toUtf8() == account && text.size() <= ConnectionSettings::AccountMax && !account.contains(' ')
           && !account.contains('\r') && !account.contains('\n') && !account.contains('\0');
}

// A stored number of the guard; the default for anything else than 0 to the most.
int number(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    // A text that is no number, or too large for an int, clears ok and gives the fallback. 0 is a
    // valid value here, not a sign of failure.
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok && value >= 0 && value <= ConnectionSettings::GuardNumberMax ? value : fallback;
}

// No byte that would end the word in a JOIN line or a mask.
bool plainWord(const QByteArray &word, int max)
{
    // A comma separates the channels of a JOIN, and the bell character is barred from channel
    // names. Unlike plainNick this refuses an empty word, on which PlainChannelName relies.
    return !word.isEmpty() && word.size() <= max && !word.contains(' ') && !word.contains(',') && !word.contains('\r')
           && !word.contains('\n') && !word.contains('\0') && !word.contains('\a');
}

// A list stored one entry an item, one byte a character; an item that is not
// of its kind is left out.
QByteArrayList byteList(const QSettings &settings, const QString &key)
{
    QByteArrayList result;
    const QVariant stored = settings.value(key);
    // QSettings gives a list of one item back as a plain string, so that case is wrapped into a
    // list by hand.
    const QStringList items = stored.typeId() == QMetaType::QString ? QStringList{stored.toString()} : stored.toStringList();
    for (const QString &item : items) {
        const QByteArray bytes = item.toLatin1();
        // toLatin1 puts a substitute for a character beyond U+00FF, so the way back no longer
        // gives the same text and the item is dropped, not stored altered.
        if (QString::fromLatin1(bytes) == item)
            result += bytes;
    }
    return result;
}

QStringList stringList(const QByteArrayList &items)
{
    QStringList result;
    for (const QByteArray &item : items)
        result += QString::fromLatin1(item);
    return result;
}

// A text stored one byte a character; empty when something else was put there.
QByteArray bytes(const QSettings &settings, const QString &key)
{
    const QString stored = settings.value(key).toString();
    const QByteArray result = stored.toLatin1();
    // The same round trip as in byteList, with an empty text in place of one that would be
    // altered.
    return QString::fromLatin1(result) == stored ? result : QByteArray();
}
} // namespace

bool PlainChannelName(const QByteArray &name)
{
    // plainWord must come first: it refuses an empty name, without which name[0] would read past
    // the end.
    return plainWord(name, ChannelEntry::NameMax) && QByteArrayView("#&+!").contains(name[0]);
}

bool PlainChannelKey(const QByteArray &key)
{
    // Empty means that the channel has no key.
    return key.isEmpty() || plainWord(key, ChannelEntry::KeyMax);
}

bool PlainMask(const QByteArray &mask)
{
    return plainWord(mask, ConnectionSettings::MaskMax);
}

bool PlainOwnerAccount(const QByteArray &account)
{
    if (account.isEmpty() || !plainAccount(account))
        return false;
    for (const char byte : account)
        if (uchar(byte) < 0x20 || byte == 0x7f || byte == ',')
            return false;
    return true;
}

ConnectionSettings LoadConnectionSettings(const QByteArray &profileName)
{
    // Starts with the defaults; the readers below hand back the value already in here when the
    // stored one does not fit.
    ConnectionSettings result;
    const QString path = ConnectionSettingsFile(profileName);
    if (!QFile::exists(path))
        return result;
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return result;
    // One byte a character, as everywhere; anything else was not written by us.
    if (const QByteArray altNick = bytes(settings, AltNickKey); plainNick(altNick))
        result.AltNick = altNick;
    result.PaceOutput = flag(settings, PaceKey, result.PaceOutput);
    result.Reconnect = flag(settings, ReconnectKey, result.Reconnect);
    result.KeepLog = flag(settings, KeepLogKey, result.KeepLog);
    result.UseServerPassword = flag(settings, ServerPasswordKey, result.UseServerPassword);
    result.PasswordOverPlain = flag(settings, OverPlainKey, result.PasswordOverPlain);
    // The length is capped before parsing because a text that fails to parse is kept and may be
    // shown to the user. 200 leaves ample room for the 95 characters of the colon form.
    const QByteArray pin = settings.value(PinKey).toString().toLatin1().left(200);
    // A text that is no fingerprint is kept as it stands and not emptied. Empty means no pin, so a
    // damaged entry would quietly turn pinning off; kept, it makes SaveConnectionSettings refuse
    // it with a message.
    result.CertificatePin = ParseCertificatePin(pin).value_or(pin.trimmed());

    const QString mechanism = settings.value(MechanismKey).toString().trimmed();
    // The position in MechanismNames is the enum value, so the array must follow the order of
    // LoginMechanism. An unknown word leaves the default.
    for (int i = 0; i < int(std::size(MechanismNames)); ++i)
        if (mechanism.compare(MechanismNames[i], Qt::CaseInsensitive) == 0)
            result.Mechanism = LoginMechanism(i);
    // The account is the one text kept as UTF-8: SASL carries it so.
    if (const QByteArray account = settings.value(AccountKey).toString().toUtf8(); plainAccount(account))
        result.Account = account;
    result.CertificateFile = settings.value(CertificateKey).toString();
    result.KeyFile = settings.value(KeyKey).toString();
    result.RequireLogin = flag(settings, RequireKey, result.RequireLogin);

    // "#channel" or "#channel key", an item each.
    for (const QByteArray &item : byteList(settings, ChannelsKey)) {
        // Splitting gives at least one word, even for an empty item, so words[0] exists. Two
        // spaces between name and key give three words, and the item is left out.
        const QByteArrayList words = item.trimmed().split(' ');
        if (words.size() > 2 || !PlainChannelName(words[0]) || (words.size() == 2 && !PlainChannelKey(words[1])))
            continue;
        // Counts accepted entries only: the first ChannelsMax good ones are kept and later ones
        // ignored. For a channel without a key, value(1) gives an empty one.
        if (result.Channels.size() < ConnectionSettings::ChannelsMax)
            result.Channels += ChannelEntry{words[0], words.value(1)};
    }
    result.Guard.floodCommands = number(settings, FloodCommandsKey, result.Guard.floodCommands);
    result.Guard.floodSeconds = number(settings, FloodSecondsKey, result.Guard.floodSeconds);
    result.Guard.ignoreSeconds = number(settings, IgnoreSecondsKey, result.Guard.ignoreSeconds);
    result.Guard.repeatSeconds = number(settings, RepeatSecondsKey, result.Guard.repeatSeconds);
    for (const QByteArray &mask : byteList(settings, MasksKey))
        if (PlainMask(mask.trimmed()) && result.Guard.masks.size() < ConnectionSettings::MasksMax)
            result.Guard.masks += mask.trimmed();
    // Account names are UTF-8, as the server tells them.
    const QVariant owners = settings.value(OwnersKey);
    // As in byteList, a single owner comes back as a plain string. The items are not passed
    // through byteList because its Latin-1 test would drop names with characters beyond U+00FF.
    for (const QString &owner : owners.typeId() == QMetaType::QString ? QStringList{owners.toString()} : owners.toStringList())
        if (const QByteArray name = owner.trimmed().toUtf8();
            PlainOwnerAccount(name) && result.Owners.size() < ConnectionSettings::OwnersMax)
            result.Owners += name;
    return result;
}

// The checks come before the first write, so a throw from one of them leaves the stored file as it
// was. A limit changed here has to be changed in the loading code as well, or a saved value could
// be dropped at the next load.
void SaveConnectionSettings(const QByteArray &profileName, const ConnectionSettings &settings)
{
    const QString path = ConnectionSettingsFile(profileName);
    if (!plainNick(settings.AltNick)) {
        throw AppError(QStringLiteral("The alternative nickname cannot hold a space or a line end, start with \":\" "
                                      "or be longer than %1 characters")
                           .arg(TProfile::NickMax));
    }
    if (!plainAccount(settings.Account)) {
        throw AppError(QStringLiteral("The account name must be UTF-8 and cannot hold a space or a line end or be "
                                      "longer than %1 characters")
                           .arg(ConnectionSettings::AccountMax));
    }
    // Gives the spelling that is written: 64 lower-case digits, whatever form the caller held. A
    // damaged pin kept by LoadConnectionSettings fails here and stops the whole save until it is
    // corrected or cleared.
    const std::optional<QByteArray> pin = ParseCertificatePin(settings.CertificatePin);
    if (!pin)
        throw AppError(BadCertificatePinText(settings.CertificatePin));
    if (settings.Channels.size() > ConnectionSettings::ChannelsMax)
        throw AppError(QStringLiteral("At most %1 further channels").arg(ConnectionSettings::ChannelsMax));
    for (const ChannelEntry &channel : settings.Channels) {
        if (!PlainChannelName(channel.Name))
            throw AppError(QStringLiteral("\"%1\" is no channel name: it begins with #, &, + or ! and holds no space "
                                          "or comma, at most %2 characters")
                               .arg(QString::fromLatin1(channel.Name))
                               .arg(ChannelEntry::NameMax));
        if (!PlainChannelKey(channel.Key))
            throw AppError(QStringLiteral("The key of %1 cannot hold a space or a comma or be longer than %2 characters")
                               .arg(QString::fromLatin1(channel.Name))
                               .arg(ChannelEntry::KeyMax));
    }
    const GuardRules &guard = settings.Guard;
    // The same range as number() accepts on loading, so a saved value is not replaced by its
    // default later.
    for (int value : {guard.floodCommands, guard.floodSeconds, guard.ignoreSeconds, guard.repeatSeconds})
        if (value < 0 || value > ConnectionSettings::GuardNumberMax)
            throw AppError(QStringLiteral("The guard's numbers go from 0 to %1").arg(ConnectionSettings::GuardNumberMax));
    if (settings.Guard.masks.size() > ConnectionSettings::MasksMax)
        throw AppError(QStringLiteral("At most %1 masks in the ignore list").arg(ConnectionSettings::MasksMax));
    for (const QByteArray &mask : settings.Guard.masks)
        if (!PlainMask(mask))
            throw AppError(QStringLiteral("The mask \"%1\" cannot hold a space or a comma or be longer than %2 characters")
                               .arg(QString::fromLatin1(mask))
                               .arg(ConnectionSettings::MaskMax));
    if (settings.Owners.size() > ConnectionSettings::OwnersMax)
        throw AppError(QStringLiteral("At most %1 owner accounts").arg(ConnectionSettings::OwnersMax));
    for (const QByteArray &owner : settings.Owners)
        if (!PlainOwnerAccount(owner))
            throw AppError(QStringLiteral("The owner account \"%1\" must be UTF-8 and cannot hold a space, a comma or a "
                                          "control character or be longer than %2 characters")
                               .arg(QString::fromUtf8(owner))
                               .arg(ConnectionSettings::AccountMax));
    // Written whole and renamed over the old file by QSettings itself.
    const auto write = [&](QSettings &file) {
        // Removes the old keys, those not known here included. The pin and the owners are written
        // only when set, so without this a cleared one would stay in the file.
        file.clear();
        file.setValue(AltNickKey, QString::fromLatin1(settings.AltNick));
        file.setValue(PaceKey, settings.PaceOutput);
        file.setValue(ReconnectKey, settings.Reconnect);
        file.setValue(KeepLogKey, settings.KeepLog);
        file.setValue(ServerPasswordKey, settings.UseServerPassword);
        file.setValue(OverPlainKey, settings.PasswordOverPlain);
        if (!pin->isEmpty())
            file.setValue(PinKey, QString::fromLatin1(*pin));
        // The reverse of the search in LoadConnectionSettings: the enum value picks the word.
        file.setValue(MechanismKey, MechanismNames[int(settings.Mechanism)]);
        file.setValue(AccountKey, QString::fromUtf8(settings.Account));
        file.setValue(CertificateKey, settings.CertificateFile);
        file.setValue(KeyKey, settings.KeyFile);
        file.setValue(RequireKey, settings.RequireLogin);
        QByteArrayList channels;
        // A channel "#ops" with the key "tea" is stored as "#ops tea" and split at the space on
        // loading. This works because neither part can hold a space after the checks above.
        for (const ChannelEntry &channel : settings.Channels)
            channels += channel.Key.isEmpty() ? channel.Name : channel.Name + ' ' + channel.Key;
        file.setValue(ChannelsKey, stringList(channels));
        file.setValue(FloodCommandsKey, settings.Guard.floodCommands);
        file.setValue(FloodSecondsKey, settings.Guard.floodSeconds);
        file.setValue(IgnoreSecondsKey, settings.Guard.ignoreSeconds);
        file.setValue(RepeatSecondsKey, settings.Guard.repeatSeconds);
        file.setValue(MasksKey, stringList(settings.Guard.masks));
        if (!settings.Owners.isEmpty())
            file.setValue(OwnersKey, [&] {
                QStringList names;
                // Nothing is lost in this conversion, as PlainOwnerAccount has already made sure
                // that the bytes are UTF-8.
                for (const QByteArray &owner : settings.Owners)
                    names += QString::fromUtf8(owner);
                return names;
            }());
    };
    QSettings file(path, QSettings::IniFormat);
    write(file);
    // Writes now and settles the status. Left to the destructor, a failed write would go
    // unnoticed.
    file.sync();
    // Only a refused access is tried again; a format error goes on to the throw below. The retry
    // needs a new QSettings because status() keeps reporting the first error an object met.
    if (file.status() == QSettings::AccessError && TryAgainAfterRefusal([&] {
            QSettings again(path, QSettings::IniFormat);
            write(again);
            again.sync();
            return again.status() == QSettings::NoError;
        }))
        return;
    // Reached with the status of the first try, so a retry that failed as well ends in this throw.
    if (file.status() != QSettings::NoError)
        ThrowFileError(QStringLiteral("write"), path, QStringLiteral("the settings could not be saved"));
}
