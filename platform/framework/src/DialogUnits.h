// SPDX-License-Identifier: MIT
// The dialog font and its base units, which turn dialog units into pixels.
#ifndef AFX_DIALOG_UNITS_H
#define AFX_DIALOG_UNITS_H

#include <QFont>
#include <QRect>

#include <string>

namespace afx::detail {

struct DialogFont {
    QFont font;
    int baseX = 0; // average character width, px
    int baseY = 0; // character height, px

    int MapX(int units) const;
    int MapY(int units) const;
    QRect MapRect(int x, int y, int cx, int cy) const;
};

// The controller's "System" font (and any other face named in a template) is drawn with DejaVu
// Sans, which the set-up installs, at a pixel size of pointSize * 11 / 8: 8 pt gives 11 px, with
// base units 7 x 13 (the classic 6 x 13 in height; one pixel wider, which DejaVu's broader
// letters need so that the template's labels are not clipped).
DialogFont MakeDialogFont(const std::u16string& faceName, int pointSize);

} // namespace afx::detail

#endif
