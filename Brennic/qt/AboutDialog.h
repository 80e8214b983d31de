// The About box, as the Win32 one (resource 100).
#pragma once

#include <QDialog>

namespace brennic::qt {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};

}  // namespace brennic::qt
