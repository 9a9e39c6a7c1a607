// SPDX-License-Identifier: MIT
// CWnd: a window and its controls. The window itself is built by the framework (see CDialog);
// this interface reads and writes control texts, icons and the position, and routes commands.
#ifndef AFX_WND_H
#define AFX_WND_H

#include <afx/CmdTarget.h>
#include <afx/String.h>

#include <memory>

namespace afx::detail {
class WindowHost;
}

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    // Copies at most maxCount-1 UTF-16 units of the control's text and a terminator; returns the
    // number of units copied. maxCount <= 0 writes nothing; an unknown id reads as "".
    int GetDlgItemText(int id, LPTSTR buffer, int maxCount) const;
    // The control's whole text; returns its length.
    int GetDlgItemText(int id, CString& text) const;
    // Replaces the control's text (for a combo box: the text of its edit part).
    void SetDlgItemText(int id, LPCTSTR text);

    // Keeps the large and the small icon apart and shows both; returns the previous one.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // Centres the window on the given window; GetDesktopWindow() (and NULL when there is no
    // parent) means the primary screen's available area.
    void CenterWindow(CWnd* alternateOwner = NULL);
    static CWnd* GetDesktopWindow();

    // Non-null while the window exists.
    HWND GetSafeHwnd() const;

    // A control's command notification (e.g. BN_CLICKED) as WM_COMMAND would deliver it.
    BOOL SendCommand(UINT id, int code = BN_CLICKED);
    // WM_COMMAND with wParam = (code << 16) | id; other messages are not handled and return 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The framework's own state of the window (tests reach it through afx/QtAccess.h).
    afx::detail::WindowHost* Host() const { return m_host.get(); }

protected:
    // WM_COMMAND: hands the command to the message maps; TRUE when a handler ran.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<afx::detail::WindowHost> m_host;
    CWnd* m_pParentWnd = nullptr;

private:
    void CenterOn(CWnd* alternateOwner);

    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;

    DECLARE_MESSAGE_MAP()
};

#endif
