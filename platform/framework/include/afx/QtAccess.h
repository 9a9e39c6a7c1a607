// SPDX-License-Identifier: MIT
// Test-only access to the Qt widgets behind framework windows. Includes Qt: panel code never
// includes this header.
#ifndef AFX_QT_ACCESS_H
#define AFX_QT_ACCESS_H

#include <afxwin.h>

#include <QIcon>
#include <QWidget>

// The top-level widget of a created window, or nullptr.
QWidget* AfxWindowWidget(CWnd* wnd);

// The widget of a control (property "afxControlId", objectName "control_<id>"), or nullptr.
QWidget* AfxControlWidget(CWnd* wnd, int controlId);

// Whether a button's handler is running off the GUI thread, and a wait (processing events) until
// it has ended; both false/at once for a window that is not shown.
bool AfxPressRunning(CWnd* wnd);
void AfxWaitForPress(CWnd* wnd);

// The presenter AfxWinMain installs for the runtime's message boxes.
rt::MessageBoxPresenter AfxQtMessageBoxPresenter();

// The images behind an icon handle (empty for nullptr).
QIcon AfxIconFromHandle(HICON icon);

#endif
