// SPDX-License-Identifier: MIT
#include "CaptionBar.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace afx::detail {

// Draws a title strip of fixed height and lets the user drag the top-level window by it. The
// constructor lays out a stretching title label, and AddButton appends buttons after it, sized
// from the bar's own font. A left press records where the window was grabbed, moves apply that
// offset while m_dragging is set, and a release ends the drag.
CaptionBar::CaptionBar(const QString& title, const QFont& font, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("caption"));
    setFont(font);
    setFixedHeight(HeightFor(font));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);

    m_layout->setContentsMargins(6, 2, 3, 2);
    m_layout->setSpacing(3);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("captionTitle"));
    label->setTextFormat(Qt::PlainText);
    QFont bold = font;
    bold.setBold(true);
    label->setFont(bold);
    // Stretch 1 gives the label all the spare width, which pushes the buttons added later to the
    // right end.
    m_layout->addWidget(label, 1);
}

int CaptionBar::HeightFor(const QFont& font) {
    return QFontMetrics(font).height() + 10;
}

QPushButton* CaptionBar::AddButton(const QString& objectName, const QString& text,
                                   std::function<void()> clicked) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    // HeightFor is the text height plus 10, so a 13 px font gives a 23 px bar and 17 px buttons.
    // The width is at least the height, so a one-letter button never gets narrower than a square.
    int height = HeightFor(font()) - 6;
    int width = std::max(height, button->fontMetrics().horizontalAdvance(text) + 12);
    button->setFixedSize(width, height);
    QObject::connect(button, &QPushButton::clicked, button,
                     [clicked = std::move(clicked)] { clicked(); });
    m_layout->addWidget(button);
    return button;
}

// There may be no window manager to move the window: the bar does it.
void CaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The pointer's offset from the window's corner: a press at (110, 205) on a window at
        // (100, 200) stores (10, 5), and a pointer at (150, 225) then puts the window at (140,
        // 220).
        m_grab = event->globalPosition().toPoint() - window()->pos();
    }
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_grab);
}

void CaptionBar::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

} // namespace afx::detail
