#include "MessageBoxPresenter.h"

#include "QtText.h"

#include <QApplication>
#include <QMessageBox>

namespace afx::detail {

namespace {

// Button sets and icons of the box types (low nibble: buttons; next: icon).
constexpr unsigned kMbTypeMask = 0x0F;
constexpr unsigned kMbIconMask = 0xF0;
constexpr unsigned kMbOkCancel = 0x01;
constexpr unsigned kMbYesNoCancel = 0x03;
constexpr unsigned kMbYesNo = 0x04;
constexpr unsigned kMbRetryCancel = 0x05;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdRetry = 4;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

int Present(std::u16string_view text, std::u16string_view caption, UINT type) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (type & kMbTypeMask) {
    case kMbOkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case kMbYesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case kMbYesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case kMbRetryCancel:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    default:
        break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & kMbIconMask) {
    case kMbIconError:
        icon = QMessageBox::Critical;
        break;
    case kMbIconQuestion:
        icon = QMessageBox::Question;
        break;
    case kMbIconWarning:
        icon = QMessageBox::Warning;
        break;
    case kMbIconInformation:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }

    QMessageBox box(icon, ToQString(caption), ToQString(text), buttons);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
        return kIdCancel;
    case QMessageBox::Yes:
        return kIdYes;
    case QMessageBox::No:
        return kIdNo;
    case QMessageBox::Retry:
        return kIdRetry;
    case QMessageBox::Ok:
        return kIdOk;
    default:
        // Closed without a button: the box's escape answer.
        return (buttons & QMessageBox::Cancel) ? kIdCancel : kIdOk;
    }
}

} // namespace

rt::MessageBoxPresenter QtMessageBoxPresenter() {
    return [](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
        // Without the GUI application there is nothing to show a box on.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return kIdOk;
        return Present(text, caption, type);
    };
}

} // namespace afx::detail
