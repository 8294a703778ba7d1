#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The about box: product, version, author and how to reach them.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QLabel *VersionLabel; // written by the main window when it is shown
    QGroupBox *ContactGroupBox;
    QPushButton *CloseButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CloseButtonClick();
};

extern TAboutForm *AboutForm;
