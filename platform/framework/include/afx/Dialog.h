// SPDX-License-Identifier: MIT
// CDialog: a modal dialog built from its template in the registered resources.
#ifndef AFX_DIALOG_H
#define AFX_DIALOG_H

#include <afx/Wnd.h>

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate; // TRUE: controls -> members; FALSE: members -> controls
    CWnd* m_pDlgWnd;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = NULL);
    ~CDialog() override;

    // Builds and shows the window, runs OnInitDialog and the modal loop; returns EndDialog's
    // result, or -1 at once (nothing shown) when the template is missing or malformed.
    virtual INT_PTR DoModal();

    // Fills the controls from the template's dialog-init data, then UpdateData(FALSE).
    // TRUE: the framework gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();

    virtual void OnOK();     // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel(); // EndDialog(IDCANCEL)

    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT m_nIDTemplate;

private:
    // A command from the window's controls, keys or caption: a button's handler runs off the GUI
    // thread, and a close waits for it (see the framework's README).
    void RouteCommand(int id, int code);

    DECLARE_MESSAGE_MAP()
};

#endif
