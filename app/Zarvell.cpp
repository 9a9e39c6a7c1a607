// SPDX-License-Identifier: MIT
#include "Zarvell.h"

#include "ZarvellDlg.h"

BEGIN_MESSAGE_MAP(CIoPanelApp, CWinApp)
END_MESSAGE_MAP()

CIoPanelApp::CIoPanelApp() : CWinApp(NULL) {}

CIoPanelApp::~CIoPanelApp() {}

// The one application object; the framework finds it when the program starts.
CIoPanelApp theApp;

BOOL CIoPanelApp::InitInstance() {
    CIoPanelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: returning FALSE ends the program without starting a message pump.
    return FALSE;
}
