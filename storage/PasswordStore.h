// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A profile's account password in the desktop's keyring (Secret Service),
// through QtKeychain. Never in a file: the plain-text fallback stays off, and
// without a keyring the caller is told so at once and keeps the password in
// memory only. A library of its own (tervalon_secrets), so that the bot core
// does not load D-Bus.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

struct PasswordResult
{
    enum Status { Ok, NotFound, NoKeyring, Failed };
    Status status = Failed;
    QByteArray password; // Ok after read only
    QString error;       // for the user; never holds the password
};

// Every call answers once, later, on the Qt event loop; never after the store
// is deleted.
class PasswordStore : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const PasswordResult &)>;

    explicit PasswordStore(QString service = QStringLiteral("Tervalon"), QObject *parent = nullptr);

    void read(const QByteArray &profileName, Done done);
    // The password's bytes as they are (UTF-8 from the UI, as SASL carries
    // it): every byte but NUL round-trips.
    void write(const QByteArray &profileName, const QByteArray &password, Done done);
    // A missing entry is NotFound or Ok, both fine for a deleted profile.
    void remove(const QByteArray &profileName, Done done);

    // The text of NoKeyring.
    static QString noKeyringText();

private:
    // Calls then() when a Secret Service is on the session bus or can be
    // started there, otherwise answers NoKeyring to done.
    void whenKeyring(Done done, std::function<void()> then);

    QString m_service;
};
