// SPDX-License-Identifier: MIT
// Icon handles: the images of an icon group, loaded once and kept for the program's life.
#ifndef AFX_ICONS_H
#define AFX_ICONS_H

#include <rt/Types.h>

#include <QIcon>
#include <QImage>

#include <vector>

namespace afx::detail {

// The icon group `id` of the registered resources, or nullptr.
HICON LoadResourceIcon(unsigned id);

// The images behind a handle (none for nullptr).
const std::vector<QImage>* IconImages(HICON icon);

// A QIcon holding the images of both handles (either may be nullptr).
QIcon MakeIcon(HICON big, HICON small);

} // namespace afx::detail

#endif
