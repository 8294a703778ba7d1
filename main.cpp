// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tervalon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("tervalon"));
    Application tervalon;
    tervalon.showMainWindow(false);
    return app.exec();
}
