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
#include <QVBoxLayout>

#include <algorithm>

namespace afx::detail {

namespace {

constexpr int kIdOk = 1;

// Room around the text and the buttons, and the platform's button size, in dialog units.
constexpr int kMarginUnits = 7;
constexpr int kButtonWidthUnits = 50;
constexpr int kButtonHeightUnits = 14;

// An MB_OK box drawn like the framework's dialogs (frameless, its own caption bar and frame),
// since a controller's screen has no window manager to give a plain dialog its caption. Every
// way of closing it answers IDOK.
class MessageBoxWindow : public QDialog {
public:
    MessageBoxWindow(const QString& caption, const QString& text)
        : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
        setResult(kIdOk);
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
                       [this] { done(kIdOk); });
        outer->addWidget(bar);

        auto* body = new QVBoxLayout;
        const int marginX = units.MapX(kMarginUnits), marginY = units.MapY(kMarginUnits);
        body->setContentsMargins(marginX, marginY, marginX, marginY);
        body->setSpacing(marginY);
        outer->addLayout(body);

        body->addWidget(MakeTextLabel(text));

        auto* buttons = new QWidget(this);
        buttons->setObjectName(QStringLiteral("messageBoxButtons"));
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(units.MapX(4));
        row->addStretch(1);
        auto* ok = new QPushButton(QStringLiteral("OK"), buttons);
        ok->setObjectName(QStringLiteral("messageBoxOk"));
        ok->setMinimumSize(units.MapX(kButtonWidthUnits), units.MapY(kButtonHeightUnits));
        QObject::connect(ok, &QPushButton::clicked, this, [this] { done(kIdOk); });
        row->addWidget(ok);
        row->addStretch(1);
        body->addWidget(buttons);

        // The button is the default and has the focus, as on the platform.
        ok->setDefault(true);
        ok->setFocus(Qt::OtherFocusReason);

        outer->activate();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }

    // Escape and closes from outside.
    void reject() override { done(kIdOk); }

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
};

} // namespace

rt::MessageBoxPresenter QtMessageBoxPresenter() {
    return [](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
        // Without the GUI application there is nothing to show a box on.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return kIdOk;
        MessageBoxWindow box(ToQString(caption), ToQString(text));
        return box.exec();
    };
}

} // namespace afx::detail
