// Dialog units, the measure of the resource script, in pixels of a font: a horizontal unit is
// a quarter of the font's average character width, a vertical unit an eighth of its height.
// The Qt dialogs take their geometry from the same numbers as the Win32 ones.
#pragma once

#include <QFont>
#include <QRect>

namespace brennic::qt {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

private:
    int baseX_;
    int baseY_;
};

// The dialogs' font: 9 points, the system's own dialog font.
QFont dialogFont();

}  // namespace brennic::qt
