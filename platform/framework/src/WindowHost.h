// SPDX-License-Identifier: MIT
// The Qt side of a framework window: a frameless top-level with its own caption bar, a client
// area holding the controls, and the modal loop.
#ifndef AFX_WINDOW_HOST_H
#define AFX_WINDOW_HOST_H

#include <afx/res/DialogInit.h>
#include <afx/res/DialogTemplate.h>

#include "DialogUnits.h"
#include "PressRunner.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QEventLoop;

namespace afx::detail {

class DialogWindow;

class WindowHost {
public:
    // Receives WM_COMMAND as (id, notification code).
    using CommandFn = std::function<void(int id, int code)>;

    WindowHost(const res::DialogTemplate& dialog, const CommandFn& command);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    QWidget* Window() const;
    QWidget* Control(int id) const;
    const DialogFont& Font() const { return m_font; }

    void Show();
    void FocusFirstTabStop();

    // Button commands that run off the GUI thread, one at a time.
    PressRunner& Presses() const { return *m_presses; }

    // Runs until EndModal (also when EndModal came first) and no press runs; returns the result.
    int RunModal();
    void EndModal(int result);
    bool Ended() const { return m_ended; }

    // The template's dialog-init records, held for OnInitDialog.
    void SetPendingInit(std::vector<res::DialogInitRecord> records) {
        m_pendingInit = std::move(records);
    }
    std::vector<res::DialogInitRecord> TakePendingInit() {
        return std::exchange(m_pendingInit, {});
    }

private:
    DialogFont m_font;
    std::unique_ptr<DialogWindow> m_window;
    std::vector<std::pair<int, QWidget*>> m_controls; // template order
    std::vector<QWidget*> m_tabStops;
    std::vector<res::DialogInitRecord> m_pendingInit;
    std::unique_ptr<PressRunner> m_presses; // after the window: a press ends before it goes
    QEventLoop* m_loop = nullptr;
    bool m_ended = false;
    int m_result = 0;
};

} // namespace afx::detail

#endif
