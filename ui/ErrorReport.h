#pragma once

// The general error report: every handler of every window runs through
// Guarded(), so an unexpected failure ends that handler only, is shown in an
// error box captioned with the application's title, and the loop goes on.

#include "bot/Error.h"

#include <QString>
#include <exception>

class QWidget;

// The program file's name without its extension.
QString ApplicationTitle();

// The message as the box shows it: a full stop added when the last character sorts after ".".
QString ErrorText(const QString &message);

// Shows the error box (error icon, OK) for message.
void ShowError(QWidget *parent, const QString &message);

template <typename Handler>
void Guarded(QWidget *parent, Handler &&handler)
{
    try {
        handler();
    } catch (const AppError &e) {
        ShowError(parent, e.message());
    } catch (const std::exception &e) {
        ShowError(parent, QString::fromLocal8Bit(e.what()));
    }
}
