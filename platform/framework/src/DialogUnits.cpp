// SPDX-License-Identifier: MIT
#include "DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace afx::detail {

namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    long long result = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(result);
}

} // namespace

int DialogFont::MapX(int units) const {
    return MulDiv(units, baseX, 4);
}
int DialogFont::MapY(int units) const {
    return MulDiv(units, baseY, 8);
}

QRect DialogFont::MapRect(int x, int y, int cx, int cy) const {
    return QRect(MapX(x), MapY(y), MapX(cx), MapY(cy));
}

DialogFont MakeDialogFont(const std::u16string& /*faceName*/, int pointSize) {
    DialogFont result;
    int points = pointSize > 0 ? pointSize : 8;
    result.font = QFont(QStringLiteral("DejaVu Sans"));
    result.font.setPixelSize(std::max(1, MulDiv(points, 11, 8)));
    result.font.setHintingPreference(QFont::PreferFullHinting);

    // The average width is taken over the 52 letters, as the platform computes it.
    QFontMetrics metrics(result.font);
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    result.baseX = std::max(1, (letters / 26 + 1) / 2);
    result.baseY = std::max(1, metrics.height());
    return result;
}

} // namespace afx::detail
