// SPDX-License-Identifier: MIT
// The panel: reads the module's DI/DO values and latches, clears the latches, writes DO.
#ifndef ZARVELL_DLG_H
#define ZARVELL_DLG_H

#include <afxwin.h>

#include "resource.h"

class CIoPanelDlg : public CDialog {
public:
    CIoPanelDlg(CWnd* pParent = NULL);
    ~CIoPanelDlg() override;

    enum { IDD = IDD_PANEL };

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnReadDioLatch();
    afx_msg void OnClearDioLatch();
    afx_msg void OnWriteDo();

    DECLARE_MESSAGE_MAP()
};

#endif
