/*
 * Converts dialog units to pixels from two measurements of a font, taken once at construction.
 */
#include "Brennic/qt/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

namespace brennic::qt {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width the Windows dialog manager uses: the 52 letters, rounded.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Halving after adding 1 rounds to the nearest pixel: 390 pixels for the letters give 15, then
    // 16 / 2 = 8.
    baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
    // Multiplying before dividing keeps the fraction: 7 units at a base of 7 give 49 / 4 = 12, not
    // 7.
    return {x * baseX_ / 4, y * baseY_ / 8, width * baseX_ / 4, height * baseY_ / 8};
}

QSize DialogUnits::size(int width, int height) const {
    return {width * baseX_ / 4, height * baseY_ / 8};
}

QFont dialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(9);
    return font;
}

}  // namespace brennic::qt
