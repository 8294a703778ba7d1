// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A profile's passwords in the desktop's keyring: the account password of
// the login and the server password (PASS), each an entry of its own, (Secret Service),
// through QtKeychain. Never in a file: the plain-text fallback stays off, and
// without a keyring the caller is told so at once and keeps the password in
// memory only. The keyring's libraries (QtKeychain, D-Bus, libsecret) are in
// a module (tervalon-keyring.so) loaded at the first call, so a run that
// never touches a password, as a headless bot without a PLAIN login, does
// not load them.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class PasswordBackend;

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

    // Which of a profile's passwords.
    enum class Entry { Account, Server };

    explicit PasswordStore(QString service = QStringLiteral("Tervalon"), QObject *parent = nullptr);
    ~PasswordStore() override;

    void read(const QByteArray &profileName, Done done, Entry entry = Entry::Account);
    // The password's bytes as they are (UTF-8 from the UI, as SASL carries
    // it): every byte but NUL round-trips.
    void write(const QByteArray &profileName, const QByteArray &password, Done done, Entry entry = Entry::Account);
    // A missing entry is NotFound or Ok, both fine for a deleted profile.
    void remove(const QByteArray &profileName, Done done, Entry entry = Entry::Account);

    // The keyring's key of a profile's entry. Profile names match without
    // regard to case (the profile file finds "Home" for "home"), so the key
    // holds the name in one case: a profile deleted or loaded under another
    // spelling still finds its passwords.
    static QString KeyOf(const QByteArray &profileName, Entry entry);

    // The text of NoKeyring.
    static QString noKeyringText()
    {
        return QStringLiteral("No keyring is available: the password is asked for at Online and kept only until the "
                              "program ends.");
    }

    // The keyring module was loaded (for the tests of what a run loads).
    bool isLoaded() const { return m_backend != nullptr; }

private:
    // The module's operations, loaded at the first call; null, with done
    // told why (later, as every answer), when it cannot be loaded.
    PasswordBackend *backend(const Done &done);

    QString m_service;
    PasswordBackend *m_backend = nullptr; // a child QObject of this store
};
