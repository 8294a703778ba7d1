// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ConnectionSettings.h"

#include "storage/FileError.h"
#include "storage/ProfileFile.h"
#include "storage/Profile.h"

#include <QFile>
#include <QSettings>

namespace {
const QString AltNickKey = QStringLiteral("Connection/AlternativeNick");
const QString PaceKey = QStringLiteral("Connection/PaceOutput");
const QString ReconnectKey = QStringLiteral("Connection/Reconnect");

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
} // namespace

QString ConnectionSettingsFile(const QByteArray &profileName)
{
    CheckProfileName(profileName);
    return ProfileDir() + QString::fromLatin1(profileName) + QStringLiteral(".ini");
}

ConnectionSettings LoadConnectionSettings(const QByteArray &profileName)
{
    ConnectionSettings result;
    const QString path = ConnectionSettingsFile(profileName);
    if (!QFile::exists(path))
        return result;
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return result;
    const QString stored = settings.value(AltNickKey).toString();
    const QByteArray altNick = stored.toLatin1();
    // One byte a character, as everywhere; anything else was not written by us.
    if (QString::fromLatin1(altNick) == stored && plainNick(altNick))
        result.AltNick = altNick;
    result.PaceOutput = flag(settings, PaceKey, result.PaceOutput);
    result.Reconnect = flag(settings, ReconnectKey, result.Reconnect);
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
    // Written whole and renamed over the old file by QSettings itself.
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    file.setValue(AltNickKey, QString::fromLatin1(settings.AltNick));
    file.setValue(PaceKey, settings.PaceOutput);
    file.setValue(ReconnectKey, settings.Reconnect);
    file.sync();
    if (file.status() != QSettings::NoError)
        ThrowFileError(QStringLiteral("write"), path, QStringLiteral("the settings could not be saved"));
}
