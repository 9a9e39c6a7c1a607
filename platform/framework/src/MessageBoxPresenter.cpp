// SPDX-License-Identifier: MIT
#include "MessageBoxPresenter.h"

#include "CaptionBar.h"
#include "DialogUnits.h"
#include "QtText.h"
#include "WindowFrame.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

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

// Room around the text and the buttons, and the platform's button size, in dialog units.
constexpr int kMarginUnits = 7;
constexpr int kButtonWidthUnits = 50;
constexpr int kButtonHeightUnits = 14;

struct ButtonKind {
    int id;
    const char* text;
    const char* objectName;
};

std::vector<ButtonKind> ButtonsOf(UINT type) {
    const ButtonKind ok{kIdOk, "OK", "messageBoxOk"};
    const ButtonKind cancel{kIdCancel, "Cancel", "messageBoxCancel"};
    const ButtonKind yes{kIdYes, "Yes", "messageBoxYes"};
    const ButtonKind no{kIdNo, "No", "messageBoxNo"};
    const ButtonKind retry{kIdRetry, "Retry", "messageBoxRetry"};
    switch (type & kMbTypeMask) {
    case kMbOkCancel:
        return {ok, cancel};
    case kMbYesNoCancel:
        return {yes, no, cancel};
    case kMbYesNo:
        return {yes, no};
    case kMbRetryCancel:
        return {retry, cancel};
    default:
        return {ok};
    }
}

// The standard icon of the type, if it asks for one.
std::optional<QStyle::StandardPixmap> IconOf(UINT type) {
    switch (type & kMbIconMask) {
    case kMbIconError:
        return QStyle::SP_MessageBoxCritical;
    case kMbIconQuestion:
        return QStyle::SP_MessageBoxQuestion;
    case kMbIconWarning:
        return QStyle::SP_MessageBoxWarning;
    case kMbIconInformation:
        return QStyle::SP_MessageBoxInformation;
    default:
        return std::nullopt;
    }
}

// A box drawn like the framework's dialogs (frameless, its own caption bar and frame), since a
// controller's screen has no window manager to give a plain dialog its caption. Its answer is
// the pressed button's id; Escape, the caption's close button and any other close give the
// escape answer: IDCANCEL when there is a Cancel button, else IDOK.
class MessageBoxWindow : public QDialog {
public:
    MessageBoxWindow(const QString& caption, const QString& text, UINT type)
        : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
        const std::vector<ButtonKind> kinds = ButtonsOf(type);
        m_escape = std::any_of(kinds.begin(), kinds.end(),
                               [](const ButtonKind& kind) { return kind.id == kIdCancel; })
                       ? kIdCancel
                       : kIdOk;
        setResult(m_escape);
        setObjectName(QStringLiteral("messageBox"));
        setWindowTitle(caption);
        setWindowModality(Qt::ApplicationModal);
        const DialogFont units = MakeDialogFont(u"System", 8);
        setFont(units.font);

        auto* outer = new QVBoxLayout(this);
        outer->setSizeConstraint(QLayout::SetFixedSize);
        outer->setContentsMargins(kModalFrameWidth, kModalFrameWidth, kModalFrameWidth,
                                  kModalFrameWidth);
        outer->setSpacing(0);
        auto* bar = new CaptionBar(caption, units.font, this);
        bar->AddButton(QStringLiteral("captionClose"), QStringLiteral("\u00D7"),
                       [this] { done(m_escape); });
        outer->addWidget(bar);

        auto* body = new QVBoxLayout;
        const int marginX = units.MapX(kMarginUnits), marginY = units.MapY(kMarginUnits);
        body->setContentsMargins(marginX, marginY, marginX, marginY);
        body->setSpacing(marginY);
        outer->addLayout(body);

        auto* message = new QHBoxLayout;
        message->setSpacing(marginX);
        body->addLayout(message);
        if (std::optional<QStyle::StandardPixmap> iconKind = IconOf(type)) {
            auto* icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("messageBoxIcon"));
            int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            icon->setPixmap(style()->standardIcon(*iconKind, nullptr, this).pixmap(side, side));
            message->addWidget(icon, 0, Qt::AlignTop);
        }
        message->addWidget(MakeTextLabel(text), 1);

        auto* buttons = new QWidget(this);
        buttons->setObjectName(QStringLiteral("messageBoxButtons"));
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(units.MapX(4));
        row->addStretch(1);
        QPushButton* first = nullptr;
        for (const ButtonKind& kind : kinds) {
            auto* button = new QPushButton(QString::fromLatin1(kind.text), buttons);
            button->setObjectName(QString::fromLatin1(kind.objectName));
            button->setMinimumSize(units.MapX(kButtonWidthUnits), units.MapY(kButtonHeightUnits));
            int id = kind.id;
            QObject::connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
            row->addWidget(button);
            if (!first)
                first = button;
        }
        row->addStretch(1);
        body->addWidget(buttons);

        // The first button is the default and has the focus, as on the platform.
        first->setDefault(true);
        first->setFocus(Qt::OtherFocusReason);

        outer->activate();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }

    // Escape and closes from outside.
    void reject() override { done(m_escape); }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        // Without a window manager nothing else gives the box the keyboard.
        activateWindow();
    }

    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        PaintWindowFrame(this, kModalFrameWidth);
    }

private:
    // Plain text, line feeds kept; a line wider than most of the screen is wrapped.
    QLabel* MakeTextLabel(const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("messageBoxText"));
        label->setTextFormat(Qt::PlainText);
        QScreen* screen = QGuiApplication::primaryScreen();
        int widest = screen ? std::max(200, screen->availableGeometry().width() * 3 / 5) : 400;
        if (label->sizeHint().width() > widest) {
            label->setWordWrap(true);
            label->setFixedSize(widest, label->heightForWidth(widest));
        }
        return label;
    }

    int m_escape = kIdOk;
};

} // namespace

rt::MessageBoxPresenter QtMessageBoxPresenter() {
    return [](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
        // Without the GUI application there is nothing to show a box on.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return kIdOk;
        MessageBoxWindow box(ToQString(caption), ToQString(text), type);
        return box.exec();
    };
}

} // namespace afx::detail
