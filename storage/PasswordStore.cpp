// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/PasswordStore.h"

#include "storage/AnsiText.h"
#include "storage/ModuleLoader.h"
#include "storage/PasswordBackend.h"

#include <QTimer>

PasswordStore::PasswordStore(QString service, QObject *parent) : QObject(parent), m_service(std::move(service)) {}

PasswordStore::~PasswordStore() = default; // the backend goes with the children

PasswordBackend *PasswordStore::backend(const Done &done)
{
    if (m_backend)
        return m_backend;
    std::string why;
    const auto make = reinterpret_cast<KeyringFunction>(LoadModuleFunction("tervalon-keyring", "TervalonKeyring", &why));
    if (make)
        m_backend = make(m_service, this);
    if (!m_backend) {
        PasswordResult result;
        result.status = PasswordResult::Failed;
        result.error = QStringLiteral("The keyring could not be used: its module did not load:%1")
                           .arg(QString::fromLocal8Bit(why.c_str()));
        QTimer::singleShot(0, this, [done, result] { done(result); });
    }
    return m_backend;
}

QString PasswordStore::KeyOf(const QByteArray &profileName, Entry entry)
{
    const QString name = QString::fromLatin1(AnsiLower(profileName));
    return (entry == Entry::Server ? QStringLiteral("server/") : QStringLiteral("profile/")) + name;
}

void PasswordStore::read(const QByteArray &profileName, Done done, Entry entry)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->read(KeyOf(profileName, entry), std::move(done));
}

void PasswordStore::write(const QByteArray &profileName, const QByteArray &password, Done done, Entry entry)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->write(KeyOf(profileName, entry), password, std::move(done));
}

void PasswordStore::remove(const QByteArray &profileName, Done done, Entry entry)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->remove(KeyOf(profileName, entry), std::move(done));
}
