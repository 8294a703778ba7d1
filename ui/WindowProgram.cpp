// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its window, in a module of its own (tervalon-window.so):
// the program loads it only to show the window, so the headless program
// carries none of Qt's widgets, painting and fonts.

#include "run/WindowModule.h"
#include "ui/Application.h"
#include "ui/ClassicStyle.h"

#include <QApplication>
#include <QIcon>

extern "C" Q_DECL_EXPORT int TervalonRunWindow(int &argc, char **argv, const StartOptions &options)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(ReadPng(QStringLiteral(":/tervalon.png"))));
    QGuiApplication::setDesktopFileName(QStringLiteral("tervalon"));
    Application tervalon(options.identPort);
    tervalon.start(options);
    return app.exec();
}
