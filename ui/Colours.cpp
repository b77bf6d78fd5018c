#include "Colours.h"

#include <QPalette>
#include <QWidget>

namespace velmora {

void setFixedColours(QWidget* widget, const QColor& background) {
    const QColor text = fixedText(), disabledText = fixedDisabledText();
    const QColor selection(0, 0, 128), selectedText(255, 255, 255);
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, background);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, selectedText);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    widget->setPalette(palette);
}

} // namespace velmora
