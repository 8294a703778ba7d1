// SPDX-License-Identifier: GPL-3.0-or-later
// The keyring module: PasswordStore's operations on the desktop's keyring
// through QtKeychain (D-Bus's Secret Service on Linux, the Credential Manager
// on Windows), loaded only when a password is read, saved or deleted.
#include "storage/PasswordBackend.h"

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

#ifndef Q_OS_WIN
const QString SecretService = QStringLiteral("org.freedesktop.secrets");
// The bus daemon answers these at once; without a bound a dead bus would cost
// D-Bus's 25 s default.
constexpr int BusAnswerMs = 3000;

// One call to the bus daemon itself; answer() gets the reply or the error
// (also when it timed out), unless context was deleted before.
void askBus(QObject *context, const QString &method, const QVariantList &arguments,
            std::function<void(const QDBusMessage &)> answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, BusAnswerMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        answer(watcher->reply());
    });
}
#endif

PasswordResult noKeyring()
{
    PasswordResult result;
    result.status = PasswordResult::NoKeyring;
    result.error = PasswordStore::noKeyringText();
    return result;
}

// The job's outcome; action names the operation in the error text.
PasswordResult resultOf(const QKeychain::Job &job, const QString &action)
{
    PasswordResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = PasswordResult::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = PasswordResult::NotFound;
        result.error = QStringLiteral("The keyring holds no password for this profile.");
        break;
    case QKeychain::NoBackendAvailable:
        return noKeyring();
    default:
        result.status = PasswordResult::Failed;
        result.error = QStringLiteral("The keyring could not %1 the password: %2").arg(action, job.errorString());
        break;
    }
    return result;
}

// Starts a job of the store's: its key, no plain-text fallback, and done()
// called with its outcome unless the store is gone by then. The job deletes
// itself when finished, even after the store.
void startJob(QObject *store, QKeychain::Job *job, const QString &key, const QString &action,
              PasswordStore::Done done)
{
    job->setKey(key);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, store, [job, action, done = std::move(done)] {
        PasswordResult result = resultOf(*job, action);
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job); read && result.status == PasswordResult::Ok)
            result.password = read->binaryData();
        done(result);
    });
    job->start();
}

// The operations; whenKeyring() asks the bus first.
class KeyringBackend : public QObject, public PasswordBackend
{
public:
    KeyringBackend(QString service, QObject *owner) : QObject(owner), m_service(std::move(service)) {}

    void read(const QString &key, PasswordStore::Done done) override
    {
        whenKeyring(done, [this, key, done] {
            startJob(this, new QKeychain::ReadPasswordJob(m_service), key, QStringLiteral("read"), done);
        });
    }

    void write(const QString &key, const QByteArray &password, PasswordStore::Done done) override
    {
        whenKeyring(done, [this, key, password, done] {
            auto *job = new QKeychain::WritePasswordJob(m_service);
            // Binary: QtKeychain hands it on base64-encoded, so no byte is lost to a text encoding.
            job->setBinaryData(password);
            startJob(this, job, key, QStringLiteral("save"), done);
        });
    }

    void remove(const QString &key, PasswordStore::Done done) override
    {
        whenKeyring(done, [this, key, done] {
            startJob(this, new QKeychain::DeletePasswordJob(m_service), key, QStringLiteral("delete"), done);
        });
    }

private:
    void whenKeyring(PasswordStore::Done done, std::function<void()> then);

    QString m_service;
};

// QtKeychain does not tell a missing keyring apart: through libsecret, no
// session bus and a bus without the Secret Service both come back as
// OtherError with a GLib text. So the bus is asked first, briefly, whether the
// service runs there or can be started.
void KeyringBackend::whenKeyring(PasswordStore::Done done, std::function<void()> then)
{
#ifdef Q_OS_WIN
    // The Credential Manager is always there.
    Q_UNUSED(done);
    then();
#else
    if (!QDBusConnection::sessionBus().isConnected()) {
        QTimer::singleShot(0, this, [done] { done(noKeyring()); });
        return;
    }
    askBus(this, QStringLiteral("NameHasOwner"), {SecretService}, [this, done, then](const QDBusMessage &owner) {
        if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool()) {
            then();
            return;
        }
        askBus(this, QStringLiteral("ListActivatableNames"), {}, [done, then](const QDBusMessage &names) {
            if (names.type() == QDBusMessage::ReplyMessage && names.arguments().value(0).toStringList().contains(SecretService))
                then();
            else
                done(noKeyring());
        });
    });
#endif
}

} // namespace

extern "C" Q_DECL_EXPORT PasswordBackend *TervalonKeyring(const QString &service, QObject *owner)
{
    return new KeyringBackend(service, owner);
}
