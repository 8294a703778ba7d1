#include "ui/MainForm_Unit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CreateForms(Session::DefaultIdentPort);
    MainForm->show();
    const int result = app.exec();
    DestroyForms();
    return result;
}
