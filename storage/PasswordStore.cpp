// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/PasswordStore.h"

#include "storage/ModuleLoader.h"
#include "storage/PasswordBackend.h"

#include <QTimer>

#include <dlfcn.h>

PasswordStore::PasswordStore(QString service, QObject *parent) : QObject(parent), m_service(std::move(service)) {}

PasswordStore::~PasswordStore() = default; // the backend goes with the children

PasswordBackend *PasswordStore::backend(const Done &done)
{
    if (m_backend)
        return m_backend;
    std::string why;
    void *module = LoadModule("tervalon-keyring.so", &why);
    const auto make = module ? reinterpret_cast<KeyringFunction>(::dlsym(module, "TervalonKeyring")) : nullptr;
    if (make)
        m_backend = make(m_service, this);
    if (!m_backend) {
        PasswordResult result;
        result.status = PasswordResult::Failed;
        result.error = QStringLiteral("The keyring could not be used: its module did not load:%1")
                           .arg(QString::fromLocal8Bit(module ? ::dlerror() : why.c_str()));
        QTimer::singleShot(0, this, [done, result] { done(result); });
    }
    return m_backend;
}

void PasswordStore::read(const QByteArray &profileName, Done done)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->read(profileName, std::move(done));
}

void PasswordStore::write(const QByteArray &profileName, const QByteArray &password, Done done)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->write(profileName, password, std::move(done));
}

void PasswordStore::remove(const QByteArray &profileName, Done done)
{
    if (PasswordBackend *keyring = backend(done))
        keyring->remove(profileName, std::move(done));
}
