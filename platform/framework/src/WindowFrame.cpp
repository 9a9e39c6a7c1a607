// SPDX-License-Identifier: MIT
#include "WindowFrame.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace afx::detail {

// Draws up to two nested one-pixel rectangles just inside the window's edge; a width of zero or
// less draws nothing, and one above 2 adds no further line.
void PaintWindowFrame(QWidget* window, int width) {
    if (width <= 0)
        return;
    QPainter painter(window);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(window->rect().adjusted(0, 0, -1, -1));
    if (width > 1) {
        painter.setPen(Qt::white);
        painter.drawRect(window->rect().adjusted(1, 1, -2, -2));
    }
}

} // namespace afx::detail
