// SPDX-License-Identifier: MIT
// The framework's umbrella header for panel code: windows, dialogs, the application, text and
// message maps, plus the runtime's types and functions.
#ifndef AFXWIN_H
#define AFXWIN_H

#include <rt/Runtime.h>

#include <afx/String.h>
#include <afx/MessageMap.h>
#include <afx/CmdTarget.h>
#include <afx/Wnd.h>
#include <afx/Dialog.h>
#include <afx/WinApp.h>

#endif
