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

// The presenter AfxWinMain installs for the runtime's message boxes.
rt::MessageBoxPresenter AfxQtMessageBoxPresenter();

// The images behind an icon handle (empty for nullptr).
QIcon AfxIconFromHandle(HICON icon);

#endif
