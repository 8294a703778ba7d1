// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ConnectionSettings.h"

#include "storage/FileError.h"
#include "storage/Profile.h"

#include <QFile>
#include <QSettings>

namespace {
const QString AltNickKey = QStringLiteral("Connection/AlternativeNick");
const QString PaceKey = QStringLiteral("Connection/PaceOutput");
const QString ReconnectKey = QStringLiteral("Connection/Reconnect");
const QString KeepLogKey = QStringLiteral("Connection/KeepLog");
const QString MechanismKey = QStringLiteral("Login/Mechanism");
const QString AccountKey = QStringLiteral("Login/Account");
const QString CertificateKey = QStringLiteral("Login/CertificateFile");
const QString KeyKey = QStringLiteral("Login/KeyFile");
const QString RequireKey = QStringLiteral("Login/Required");

// As stored: words a reader of the file understands.
const QString MechanismNames[] = {QStringLiteral("none"), QStringLiteral("PLAIN"), QStringLiteral("EXTERNAL")};

// A stored flag; the default for anything that is not clearly true or false.
bool flag(const QSettings &settings, const QString &key, bool fallback)
{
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
    return nick.size() <= TProfile::NickMax && !nick.contains(' ') && !nick.contains('\r') && !nick.contains('\n')
           && !nick.contains('\0') && !nick.startsWith(':');
}

// An account name services accept: UTF-8, and no space, line end or NUL,
// which would split the PLAIN credentials or a line that names it.
bool plainAccount(const QByteArray &account)
{
    const QString text = QString::fromUtf8(account);
    return text.toUtf8() == account && text.size() <= ConnectionSettings::AccountMax && !account.contains(' ')
           && !account.contains('\r') && !account.contains('\n') && !account.contains('\0');
}

// A text stored one byte a character; empty when something else was put there.
QByteArray bytes(const QSettings &settings, const QString &key)
{
    const QString stored = settings.value(key).toString();
    const QByteArray result = stored.toLatin1();
    return QString::fromLatin1(result) == stored ? result : QByteArray();
}
} // namespace

ConnectionSettings LoadConnectionSettings(const QByteArray &profileName)
{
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

    const QString mechanism = settings.value(MechanismKey).toString().trimmed();
    for (int i = 0; i < 3; ++i)
        if (mechanism.compare(MechanismNames[i], Qt::CaseInsensitive) == 0)
            result.Mechanism = LoginMechanism(i);
    // The account is the one text kept as UTF-8: SASL carries it so.
    if (const QByteArray account = settings.value(AccountKey).toString().toUtf8(); plainAccount(account))
        result.Account = account;
    result.CertificateFile = settings.value(CertificateKey).toString();
    result.KeyFile = settings.value(KeyKey).toString();
    result.RequireLogin = flag(settings, RequireKey, result.RequireLogin);
    return result;
}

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
    // Written whole and renamed over the old file by QSettings itself.
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    file.setValue(AltNickKey, QString::fromLatin1(settings.AltNick));
    file.setValue(PaceKey, settings.PaceOutput);
    file.setValue(ReconnectKey, settings.Reconnect);
    file.setValue(KeepLogKey, settings.KeepLog);
    file.setValue(MechanismKey, MechanismNames[int(settings.Mechanism)]);
    file.setValue(AccountKey, QString::fromUtf8(settings.Account));
    file.setValue(CertificateKey, settings.CertificateFile);
    file.setValue(KeyKey, settings.KeyFile);
    file.setValue(RequireKey, settings.RequireLogin);
    file.sync();
    if (file.status() != QSettings::NoError)
        ThrowFileError(QStringLiteral("write"), path, QStringLiteral("the settings could not be saved"));
}
