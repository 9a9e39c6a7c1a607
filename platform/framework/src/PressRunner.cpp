// SPDX-License-Identifier: MIT
#include "PressRunner.h"

#include "GuiThread.h"

#include <rt/MessageBox.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <system_error>

namespace afx::detail {

namespace {

// Runs one button command at a time on a worker thread while the GUI thread keeps processing
// events. Start puts up the wait cursor and the input filter, then launches the thread; when the
// command returns or throws, the thread queues Finish to the GUI thread, which joins it and undoes
// both. AfterPress and Wait depend on that same end: one stores a single callback, the other spins
// nested event loops that Finish quits. The running flag, the callback and the loop list have no
// lock, so Start, AfterPress and Wait belong on the GUI thread.
bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// Enter and Escape still reach the dialog: they close it once the press has ended.
bool IsDialogKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
        event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A box shown during a press comes up on the GUI thread, with the ordinary cursor over it.
int ShowOnGuiThread(const std::function<int()>& show) {
    int answer = IDOK;
    OnGuiThread([&] {
        // Override cursors stack: the arrow covers the wait cursor of the press, and the restore
        // brings the wait cursor back.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        answer = show();
        QApplication::restoreOverrideCursor();
    });
    return answer;
}

} // namespace

// As a filter on the application object it sees events before their receivers do, and swallows
// input aimed at the controls for as long as it exists.
class PressRunner::InputHold : public QObject {
public:
    explicit InputHold(QWidget* controls) : m_controls(controls) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsInput(event->type()) || IsDialogKey(event) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Only the controls and their descendants are blocked, so the caption bar beside them and
        // a separate message box still take input.
        return widget == m_controls || m_controls->isAncestorOf(widget);
    }

private:
    QWidget* m_controls;
};

PressRunner::PressRunner(QWidget* controls)
    : m_controls(controls), m_context(std::make_unique<QObject>()) {}

// Waiting first lets the queued Finish run while the members it uses still exist.
PressRunner::~PressRunner() {
    Wait();
    if (m_thread.joinable())
        m_thread.join();
}

bool PressRunner::Start(std::function<void()> press) {
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_hold = std::make_unique<InputHold>(m_controls);
    QObject* context = m_context.get();
    auto run = [this, context](const std::function<void()>& command) {
        // The route is set per thread, so it has to be set here, on the new thread, before the
        // command can show a box.
        rt::SetThreadMessageBoxRoute(ShowOnGuiThread);
        try {
            command();
        } catch (const std::exception& error) {
            (void)std::fprintf(stderr, "framework: a command handler failed: %s\n", error.what());
        } catch (...) {
            (void)std::fprintf(stderr, "framework: a command handler failed\n");
        }
        // Queued to the context object's thread, because Finish touches widgets and unlocked
        // members.
        QMetaObject::invokeMethod(
            context, [this] { Finish(); }, Qt::QueuedConnection);
    };
    try {
        m_thread = std::thread(run, press); // a copy: the fallback below still has it
    } catch (const std::system_error& error) {
        // No thread to be had: the press runs here, as it would without the runner.
        (void)std::fprintf(stderr, "framework: no thread for a press (%s)\n", error.what());
        // Everything set up above is undone before the press runs, since no Finish will follow on
        // this path.
        m_hold.reset();
        QApplication::restoreOverrideCursor();
        m_running = false;
        press();
    }
    return true;
}

void PressRunner::Finish() {
    if (m_thread.joinable())
        m_thread.join();
    m_hold.reset();
    QApplication::restoreOverrideCursor();
    m_running = false;
    // The quit loops return only after this function does, so the stored callback below runs
    // before a Wait gets back to its caller.
    for (QEventLoop* loop : m_waiting)
        loop->quit();
    // The slot is emptied before the call, so the callback may start a press and have a new one
    // stored.
    if (std::function<void()> then = std::exchange(m_after, {}))
        then();
}

void PressRunner::AfterPress(std::function<void()> then) {
    if (!m_running) {
        then();
        return;
    }
    if (!m_after)
        m_after = std::move(then);
}

void PressRunner::Wait() {
    // Checked again after each loop, as the callback run by Finish may have started another press.
    while (m_running) {
        QEventLoop loop;
        m_waiting.push_back(&loop);
        loop.exec();
        std::erase(m_waiting, &loop);
    }
}

} // namespace afx::detail
