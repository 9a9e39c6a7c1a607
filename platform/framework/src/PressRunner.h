// SPDX-License-Identifier: MIT
// A button's command handler runs to its end before the person sees the result, and may talk to a
// module for seconds. It runs on a thread of its own so that the window keeps painting and
// answering (the accessibility bus too), while the GUI thread does all widget work for it (see
// GuiThread.h): what the person sees is what the handler would have shown on the GUI thread.
//
// While a press runs: the window shows the wait cursor; input to its controls is held off (a
// button pressed meanwhile is ignored, not queued, and the fields the press reads cannot change
// under it); a close (Enter, Escape, the caption's buttons) waits until the press has ended.
#ifndef AFX_PRESS_RUNNER_H
#define AFX_PRESS_RUNNER_H

#include <QObject>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QEventLoop;

namespace afx::detail {

class PressRunner {
public:
    // `controls` is the part of the window whose input is held off during a press.
    explicit PressRunner(QWidget* controls);
    ~PressRunner(); // waits for a press still running
    PressRunner(const PressRunner&) = delete;
    PressRunner& operator=(const PressRunner&) = delete;

    // Starts `press` on its own thread; does nothing and returns false while a press runs.
    bool Start(std::function<void()> press);
    bool Running() const { return m_running; }

    // Runs `then` now, or once the running press has ended; while one waits, another is dropped
    // (one close is enough).
    void AfterPress(std::function<void()> then);

    // Processes events until no press runs.
    void Wait();

private:
    class InputHold;

    void Finish();

    QWidget* m_controls;
    std::unique_ptr<QObject> m_context; // receives the end of a press on the GUI thread
    std::unique_ptr<InputHold> m_hold;
    std::thread m_thread;
    bool m_running = false;
    std::function<void()> m_after;
    std::vector<QEventLoop*> m_waiting;
};

} // namespace afx::detail

#endif
