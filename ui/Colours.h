#pragma once

#include <QColor>

class QWidget;

namespace velmora {

// Gives widget, and the children that take its palette, background as their background and
// with it every colour drawn over it: black text, a navy selection with white text, and grey
// text while disabled. A dark desktop palette would otherwise put its light text on the light
// backgrounds that the program chooses.
void setFixedColours(QWidget* widget, const QColor& background);

// The text colours that setFixedColours gives, for style sheets.
inline QColor fixedText() {
    return {0, 0, 0};
}
inline QColor fixedDisabledText() {
    return {74, 74, 74}; // 4.5:1 and more on the program's backgrounds, antialiased too
}

} // namespace velmora
