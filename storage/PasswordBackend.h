// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the keyring module (tervalon-keyring.so, storage/PasswordKeyring.cpp)
// gives PasswordStore: the three operations on the Secret Service, each on
// the entry of one key (PasswordStore::KeyOf). The module
// makes it with TervalonKeyring(service, owner); it is a QObject child of
// owner, so it goes with the store and answers nothing after it.

#include "storage/PasswordStore.h"

class PasswordBackend
{
public:
    virtual ~PasswordBackend() = default;
    virtual void read(const QString &key, PasswordStore::Done done) = 0;
    virtual void write(const QString &key, const QByteArray &password, PasswordStore::Done done) = 0;
    virtual void remove(const QString &key, PasswordStore::Done done) = 0;
};

// The module's entry.
using KeyringFunction = PasswordBackend *(*)(const QString &service, QObject *owner);
