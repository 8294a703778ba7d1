// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTest>

#include <memory>

bool LoadTahoma()
{
    const int regular = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    return regular >= 0;
}

TempCurrentDir::TempCurrentDir() : m_old(QDir::currentPath())
{
    m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path()) && QDir(m_dir.path()).mkdir(QStringLiteral("PROFILES"));
}

TempCurrentDir::~TempCurrentDir()
{
    QDir::setCurrent(m_old);
}

QString TempCurrentDir::profileDir() const
{
    return m_dir.path() + QStringLiteral("/PROFILES/");
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    qWarning("cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
    return false;
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

namespace {

void putString(QByteArray &record, int offset, int max, const QByteArray &text)
{
    const QByteArray cut = text.left(max);
    record[offset] = char(cut.size());
    for (qsizetype i = 0; i < cut.size(); ++i)
        record[offset + 1 + i] = cut.at(i);
}

} // namespace

QByteArray ProfileRecordBytes(const TProfile &profile)
{
    QByteArray record(152, '\0');
    putString(record, 0, 50, profile.Name);
    putString(record, 51, 50, profile.Server);
    record[102] = char(profile.Port & 0xFF);
    record[103] = char(profile.Port >> 8);
    putString(record, 104, 20, profile.Nick);
    putString(record, 125, 25, profile.Channel);
    return record;
}

#include <QDialog>
#include <QTimer>

int RunModal(QDialog *dialog, const std::function<void()> &steps, int timeoutMs)
{
    QTimer::singleShot(0, dialog, [dialog, steps] {
        steps();
        if (dialog->isVisible())
            dialog->done(StillOpen);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dialog, [dialog] {
        qWarning("the dialog's steps did not end in time");
        dialog->done(StillOpen);
    });
    guard.start(timeoutMs);
    return dialog->exec();
}

QList<QWidget *> TabChain(QWidget *first)
{
    QList<QWidget *> chain;
    QWidget *w = first;
    for (int guard = 0; guard < 100; ++guard) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy())
            chain.append(w);
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    return chain;
}

namespace {

QByteArray pretty(const QByteArray &bytes)
{
    std::unique_ptr<char[]> text(QTest::toPrettyCString(bytes.constData(), bytes.size()));
    return QByteArray(text.get());
}

} // namespace

char *toString(const TProfile &profile)
{
    const QByteArray text = "{Name " + pretty(profile.Name) + ", Server " + pretty(profile.Server) + ", Port "
        + QByteArray::number(profile.Port) + ", Nick " + pretty(profile.Nick) + ", Channel " + pretty(profile.Channel)
        + "}";
    return qstrdup(text.constData());
}
