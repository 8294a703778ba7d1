// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutForm_Unit.h"

#include "common/Product.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Builds the fixed-size about box and fills it with the product, author and contact texts. The
// constructor sets up only the dialog itself; buildUi makes the controls later, so the version
// text may arrive before there is a label for it. SetVersion therefore keeps the text in
// m_version, which buildUi reads, and also writes to the label once that exists.
QLabel *label(QWidget *parent, const char *name, const QString &text, QPoint at, bool bold = false, int pixelSize = 0)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(bold);
    // 0 keeps the size the label already has; only the product name asks for its own, 20 pixels.
    if (pixelSize)
        font.setPixelSize(pixelSize);
    // Set before adjustSize, which measures the text in the font then in force; a bold text
    // measured in the plain font could be cut off.
    label->setFont(font);
    label->move(at);
    label->adjustSize();
    return label;
}
} // namespace

TAboutForm::TAboutForm(QWidget *parent) : FormDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Tervalon"));
    setFixedSize(305, 154);
    move(194, 107);
}

// The controls, made when the dialog is first shown or asked for them.
void TAboutForm::buildUi()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, 0, 305, 154);

    label(panel, "NameLabel", TextOf(Product::Name), {8, 8}, true, 20);
    VersionLabel = label(panel, "VersionLabel", m_version, {8, 32});
    label(panel, "WrittenByLabel", QStringLiteral("Written by:"), {120, 16});
    label(panel, "AuthorLabel", TextOf(Product::AuthorHandle), {184, 16}, true);

    ContactGroupBox = new QGroupBox(QStringLiteral("Contact"), panel);
    ContactGroupBox->setObjectName(QStringLiteral("ContactGroupBox"));
    ContactGroupBox->setGeometry(8, 40, 289, 73);
    label(ContactGroupBox, "EMailLabel", QStringLiteral("eMail:"), {16, 24});
    label(ContactGroupBox, "EMailAddressLabel", TextOf(Product::AuthorEmail), {80, 24}, true);
    label(ContactGroupBox, "HomepageLabel", QStringLiteral("Homepage:"), {16, 48});
    label(ContactGroupBox, "HomepageAddressLabel", TextOf(Product::AuthorHomepage), {80, 48}, true);

    CloseButton = new QPushButton(QStringLiteral("&Close"), panel);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(224, 120, 75, 25);
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, GuardedSlot(this, &TAboutForm::CloseButtonClick));
}

void TAboutForm::CloseButtonClick()
{
    close();
}

void TAboutForm::SetVersion(const QString &text)
{
    m_version = text;
    if (!VersionLabel)
        return; // written when the box is built
    VersionLabel->setText(text);
    // No layout manages this label, so it keeps its old width unless resized here, and a longer
    // version would be cut.
    VersionLabel->adjustSize();
}
