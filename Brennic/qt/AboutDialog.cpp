/*
 * Builds the About box from fixed texts placed in dialog units, so the layout scales with the
 * font. The child widgets belong to the dialog and are deleted with it.
 */
#include "Brennic/qt/AboutDialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "Brennic/core/Texts.h"
#include "Brennic/qt/DialogUnits.h"

namespace brennic::qt {

namespace {

void addText(QWidget* parent, const char* text, QRect at) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // Plain text keeps Qt from guessing that a string is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(at);
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setFont(dialogFont());
    // The units are measured from the dialog's font, so setFont has to come before this.
    const DialogUnits units(font());
    setWindowTitle(QString::fromUtf8(BRENNIC_TEXT_ABOUT_CAPTION));
    setFixedSize(units.size(231, 80));

    auto* icon = new QLabel(this);
    icon->setGeometry(units.rect(14, 14, 18, 18));
    // The pixmap is asked for at the label's size, which is why the geometry is set first.
    icon->setPixmap(windowIcon().pixmap(icon->size()));

    addText(this, BRENNIC_TEXT_ABOUT_VERSION, units.rect(42, 15, 114, 8));
    addText(this, BRENNIC_TEXT_ABOUT_RECORDS, units.rect(42, 30, 162, 8));
    addText(this, BRENNIC_TEXT_ABOUT_PURPOSE, units.rect(42, 45, 152, 8));
    addText(this, BRENNIC_TEXT_ABOUT_READS, units.rect(42, 60, 118, 8));

    auto* ok = new QPushButton(QString::fromUtf8(BRENNIC_TEXT_OK), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(units.rect(180, 57, 40, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace brennic::qt
