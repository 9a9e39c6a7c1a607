// SPDX-License-Identifier: MIT
// CWinApp: the one application object, and the program's start.
#ifndef AFX_WIN_APP_H
#define AFX_WIN_APP_H

#include <afx/Wnd.h>

class CWinApp : public CCmdTarget {
public:
    // The object registers itself as the application (normally a static object).
    explicit CWinApp(LPCTSTR appName = NULL);
    ~CWinApp() override;

    virtual BOOL InitInstance(); // TRUE: run the message pump
    virtual int ExitInstance();  // the program's exit code
    virtual int Run();           // the message pump; returns ExitInstance()'s value

    // The icon group `id` from the resources, or nullptr when it is missing or unreadable. The
    // handle stays valid for the program's life.
    HICON LoadIcon(UINT id) const;

    const CString& GetAppName() const { return m_appName; }

    CWnd* m_pMainWnd = nullptr;

private:
    CString m_appName;

    DECLARE_MESSAGE_MAP()
};

// The registered application object, or nullptr.
CWinApp* AfxGetApp();

// Creates the GUI application if none exists, installs the message-box presenter, then runs
// InitInstance and, when it returns TRUE, Run. Returns -1 when no application object exists.
int AfxWinMain(int argc, char** argv);

#endif
