// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every window of the program shares: its font, its border, the one
// conversion between bytes and shown text, and how controls are placed.

#include <QByteArray>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The windows' font: Tahoma at 11 pixels where installed (Debian's fonts-wine
// holds one fontconfig may not index), else the default sans at 11 pixels.
QFont WindowFont();
// Window flags of a fixed-size window with the system menu only.
Qt::WindowFlags FixedWindowFlags(Qt::WindowType type);

// The windows' one conversion between the single-byte texts below the windows
// and the texts they show: Latin-1. A typed character one byte cannot hold is
// refused with AppError rather than stored as something else.
QString TextOf(const QByteArray &bytes);
QByteArray BytesOf(const QString &text);

// The control named name, at x,y with the given size.
template <typename Widget>
Widget *Place(Widget *widget, const char *name, int x, int y, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

// A label at x,y as wide and high as its text.
QLabel *Label(QWidget *parent, const char *name, const QString &text, int x, int y);

// A button that is never the default one: Enter presses no button.
QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int width = 75,
                    int height = 25);
