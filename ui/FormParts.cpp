// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FormParts.h"

#include "common/AppError.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

QFont WindowFont()
{
    static const QString family = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        if (!QFontDatabase::hasFamily(tahoma)) {
            // The regular face only: Wine's bold face draws no bolder than it,
            // while Qt emboldens the regular face when it is the only one.
            // Named outright: a name filter would load the regular expression engine for one file.
            const QString wineTahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
            if (QFile::exists(wineTahoma))
                QFontDatabase::addApplicationFont(wineTahoma);
        }
        return QFontDatabase::hasFamily(tahoma) ? tahoma : QString();
    }();
    QFont font = QApplication::font();
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setPixelSize(11);
    return font;
}

Qt::WindowFlags FixedWindowFlags(Qt::WindowType type)
{
    return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

QString TextOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray BytesOf(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c > 0xFF)
            throw AppError(QStringLiteral("The text holds \"%1\", which is no Latin-1 character")
                               .arg(QString::fromUcs4(&c, 1)));
    }
    return text.toLatin1();
}

QLabel *Label(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int width, int height)
{
    auto *button = Place(new QPushButton(text, parent), name, x, y, width, height);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
