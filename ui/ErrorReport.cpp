#include "ui/ErrorReport.h"

#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ErrorText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowError(QWidget *parent, const QString &message)
{
    MessageBox::Show(parent, ErrorText(message), ApplicationTitle(), MessageBox::Icon::Error);
}
