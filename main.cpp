#include "ui/MainForm_Unit.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tervalon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("tervalon"));
    CreateForms(Session::DefaultIdentPort);
    MainForm->show();
    const int result = app.exec();
    DestroyForms();
    return result;
}
