// SPDX-License-Identifier: MIT
// UTF-16 text between the framework's types and Qt's: both are UTF-16, so no conversion.
#ifndef AFX_QT_TEXT_H
#define AFX_QT_TEXT_H

#include <QString>

#include <string>
#include <string_view>

namespace afx::detail {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToU16(const QString& text) {
    return text.toStdU16String();
}

} // namespace afx::detail

#endif
