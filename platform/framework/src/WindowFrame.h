// SPDX-License-Identifier: MIT
// The frame framework windows draw around themselves, having no window manager's frame.
#ifndef AFX_WINDOW_FRAME_H
#define AFX_WINDOW_FRAME_H

class QWidget;

namespace afx::detail {

// The modal frame's width; a plain border is 1 px.
inline constexpr int kModalFrameWidth = 2;

// Paints `width` px of frame along the window's edge (call from its paintEvent): a dark outer
// line, and from 2 px on a light inner one, so that the window stands apart from whatever is
// behind it.
void PaintWindowFrame(QWidget* window, int width);

} // namespace afx::detail

#endif
