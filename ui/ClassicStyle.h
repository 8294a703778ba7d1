// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's look, and how it reads its own pictures, both made so that
// starting the program reads no picture through Qt's image plugins: any image
// read that names no format makes Qt load every image-format plugin (JPEG,
// GIF, ICO, ...), about 0.2 MiB the program never needs for its own PNGs.

#include <QPixmap>
#include <QProxyStyle>
#include <QString>

// The classic Windows style the layouts were drawn for, drawing as that style
// draws. It differs in one thing: the menu bar's overflow arrow, which every
// menu bar asks for when it is made and shows only when the bar is too narrow
// for its menus, is read when it is first drawn rather than then.
class TClassicStyle : public QProxyStyle
{
public:
    // Takes the style that draws; owns it.
    explicit TClassicStyle(QStyle *drawing);
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

// The PNG picture at path (a resource such as ":/tervalon.png"), read as a
// PNG only; null when it cannot be read.
QPixmap ReadPng(const QString &path);
