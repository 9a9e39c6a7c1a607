// SPDX-License-Identifier: MIT
#include "WindowHost.h"

#include "CaptionBar.h"
#include "Controls.h"
#include "QtText.h"
#include "WindowFrame.h"
#include "WindowStyles.h"

#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace afx::detail {

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kMaxWindowSide = 4096;

} // namespace

// The top-level window. Enter and Escape are the dialog's keys, as on the original platform:
// Enter clicks a push button that has the focus and is IDOK elsewhere; Escape is IDCANCEL.
class DialogWindow : public QFrame {
public:
    explicit DialogWindow(WindowHost::CommandFn command)
        : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint), m_command(std::move(command)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            if (button && button->isEnabled() && button->property("afxControlId").isValid())
                button->click();
            else
                m_command(kIdOk, 0);
            event->accept();
            return;
        }
        case Qt::Key_Escape:
            m_command(kIdCancel, 0);
            event->accept();
            return;
        default:
            QFrame::keyPressEvent(event);
        }
    }

    // A close from outside (a window manager, if any) is the close button.
    void closeEvent(QCloseEvent* event) override {
        if (!m_closing) {
            event->ignore();
            m_command(kIdCancel, 0);
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        PaintWindowFrame(this, m_frameWidth);
    }

public:
    bool m_closing = false;
    int m_frameWidth = 0;

private:
    WindowHost::CommandFn m_command;
};

WindowHost::WindowHost(const res::DialogTemplate& dialog, const CommandFn& command)
    : m_font(MakeDialogFont(dialog.faceName, dialog.pointSize)),
      m_window(std::make_unique<DialogWindow>(command)) {
    DialogWindow* window = m_window.get();
    window->setFont(m_font.font);
    window->setWindowTitle(ToQString(dialog.title));
    window->setWindowModality(Qt::ApplicationModal);
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    int frame = 0;
    if (dialog.style & kDsModalFrame)
        frame = kModalFrameWidth;
    else if (dialog.style & kWsBorder)
        frame = 1;
    window->m_frameWidth = frame;

    // A damaged template must not ask for a window larger than any screen (its backing store
    // would be gigabytes); negative sizes are empty.
    QSize client(std::clamp(m_font.MapX(dialog.cx), 0, kMaxWindowSide),
                 std::clamp(m_font.MapY(dialog.cy), 0, kMaxWindowSide));
    int captionHeight = 0;
    if ((dialog.style & kWsCaption) == kWsCaption) {
        auto* caption = new CaptionBar(ToQString(dialog.title), m_font.font, window);
        captionHeight = caption->height();
        caption->setGeometry(frame, frame, client.width(), captionHeight);
        if (dialog.exStyle & kWsExCaptionOkButton)
            caption->AddButton(QStringLiteral("captionOk"), QStringLiteral("OK"),
                               [command] { command(kIdOk, 0); });
        if (dialog.style & kWsSysMenu)
            caption->AddButton(QStringLiteral("captionClose"), QStringLiteral("\u00D7"),
                               [command] { command(kIdCancel, 0); });
    }

    auto* area = new QWidget(window);
    area->setObjectName(QStringLiteral("client"));
    area->setGeometry(frame, frame + captionHeight, client.width(), client.height());
    window->setFixedSize(client.width() + 2 * frame, client.height() + captionHeight + 2 * frame);
    m_presses = std::make_unique<PressRunner>(area);

    QWidget* previousTabStop = nullptr;
    for (const res::DialogItem& item : dialog.items) {
        QWidget* widget = CreateControl(item, area, m_font, command);
        m_controls.emplace_back(item.id, widget);
        if (IsTabStop(item) && widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
            m_tabStops.push_back(widget);
        }
    }
}

WindowHost::~WindowHost() {
    // A press still running uses the window; it is bounded by its own deadlines.
    m_presses.reset();
    if (m_loop)
        m_loop->exit(m_result);
    if (m_window) {
        m_window->m_closing = true;
        m_window->hide();
    }
}

QWidget* WindowHost::Window() const {
    return m_window.get();
}

QWidget* WindowHost::Control(int id) const {
    // Control ids are 16-bit: -1 (IDC_STATIC) is 0xFFFF, as in the template.
    int wanted = id & 0xFFFF;
    for (const auto& [controlId, widget] : m_controls)
        if (controlId == wanted)
            return widget;
    return nullptr;
}

void WindowHost::Show() {
    m_window->show();
    m_window->activateWindow();
}

void WindowHost::FocusFirstTabStop() {
    for (QWidget* widget : m_tabStops) {
        if (widget->isEnabled() && widget->isVisible()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

int WindowHost::RunModal() {
    if (!m_ended) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    // A close during a press waits for it, with the window still shown and painting.
    m_presses->Wait();
    m_window->m_closing = true;
    m_window->hide();
    return m_result;
}

void WindowHost::EndModal(int result) {
    m_result = result;
    m_ended = true;
    if (m_loop)
        m_loop->exit(result);
}

} // namespace afx::detail
