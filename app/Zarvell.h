// SPDX-License-Identifier: MIT
// The application: one object, whose InitInstance runs the panel as a modal dialog.
#ifndef ZARVELL_H
#define ZARVELL_H

#include <afxwin.h>

class CIoPanelApp : public CWinApp {
public:
    CIoPanelApp();
    ~CIoPanelApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

#endif
