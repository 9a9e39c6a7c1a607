// SPDX-License-Identifier: MIT
// The caption bar frameless framework windows draw themselves, so that they look and work the
// same on a desktop and on a controller's screen without a window manager.
#ifndef AFX_CAPTION_BAR_H
#define AFX_CAPTION_BAR_H

#include <QPoint>
#include <QWidget>

#include <functional>

class QFont;
class QHBoxLayout;
class QPushButton;
class QString;

namespace afx::detail {

// Title (objectName "captionTitle", bold in `font`) on the left, buttons on the right, white on
// dark blue; dragging the bar moves its window. Its height follows the font (HeightFor).
class CaptionBar : public QWidget {
public:
    CaptionBar(const QString& title, const QFont& font, QWidget* parent);

    static int HeightFor(const QFont& font);

    // Adds a button at the right end: no focus, never default, just wide enough for its text,
    // as the controller's caption buttons are.
    QPushButton* AddButton(const QString& objectName, const QString& text,
                           std::function<void()> clicked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* m_layout;
    bool m_dragging = false;
    QPoint m_grab;
};

} // namespace afx::detail

#endif
