// SPDX-License-Identifier: MIT
#include <afx/QtAccess.h>

#include "Icons.h"
#include "MessageBoxPresenter.h"
#include "WindowHost.h"

// Gives callers that work with Qt directly the widgets, press state and icons behind framework
// windows. A null window, or one without a host, yields null or false, and waiting for its press
// returns at once.
QWidget* AfxWindowWidget(CWnd* wnd) {
    return wnd && wnd->Host() ? wnd->Host()->Window() : nullptr;
}

QWidget* AfxControlWidget(CWnd* wnd, int controlId) {
    return wnd && wnd->Host() ? wnd->Host()->Control(controlId) : nullptr;
}

bool AfxPressRunning(CWnd* wnd) {
    return wnd && wnd->Host() && wnd->Host()->Presses().Running();
}

void AfxWaitForPress(CWnd* wnd) {
    if (wnd && wnd->Host())
        wnd->Host()->Presses().Wait();
}

QIcon AfxIconFromHandle(HICON icon) {
    return afx::detail::MakeIcon(icon, nullptr);
}

rt::MessageBoxPresenter AfxQtMessageBoxPresenter() {
    return afx::detail::QtMessageBoxPresenter();
}
