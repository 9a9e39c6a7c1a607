// SPDX-License-Identifier: MIT
#include "ZarvellDlg.h"

#include <cstring>

#include <QELSDK.h>

#include "Zarvell.h"

// The port and the result of the latest module call, valid within one button press only.
static int32_t g_hPort;
static int g_bResult;

namespace {

// Field texts: the port name is read with a count of 10, numbers with a count of 20.
constexpr int kPortNameCount = 10;
constexpr int kNumberCount = 20;

LONG ReadDecimalField(const CWnd& wnd, int nID) {
    WCHAR szText[kNumberCount];
    memset(szText, 0, sizeof(szText));
    wnd.GetDlgItemText(nID, szText, kNumberCount);
    return _wtol(szText);
}

void ShowHexValue(CWnd& wnd, int nID, DWORD dwValue) {
    WCHAR szText[kNumberCount];
    memset(szText, 0, sizeof(szText));
    wsprintfW(szText, _T("0x%lx"), dwValue);
    wnd.SetDlgItemText(nID, szText);
}

// Opens the port named in the panel at the typed baud rate. A failed open is reported, and the
// press goes on with the handle -1, which the library refuses in every later call.
int32_t OpenPanelPort(const WCHAR* szPort, LONG nBaud) {
    // A connection string too long for the buffer comes back empty, which the library refuses:
    // it never opens a port at a baud rate other than the one typed.
    char szConnect[20];
    sprintf(szConnect, "%ls,%d", szPort, nBaud); // NOLINT(cert-err33-c): empty is refused later

    int32_t hPort = uart_Open(szConnect);
    if (hPort == -1)
        MessageBoxW(NULL, _T("Open Port Error"), _T("Zarvell"), MB_OK);
    return hPort;
}

} // namespace

CIoPanelDlg::CIoPanelDlg(CWnd* pParent) : CDialog(CIoPanelDlg::IDD, pParent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDI_PANEL);
}

CIoPanelDlg::~CIoPanelDlg() {}

void CIoPanelDlg::DoDataExchange(CDataExchange* pDX) {
    // The operations read and write the controls directly.
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CIoPanelDlg, CDialog)
    ON_BN_CLICKED(IDC_READ, OnReadDioLatch)
    ON_BN_CLICKED(IDC_CLEAR, OnClearDioLatch)
    ON_BN_CLICKED(IDC_WRITE, OnWriteDo)
END_MESSAGE_MAP()

BOOL CIoPanelDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CenterWindow(GetDesktopWindow());

    // The system gives the focus to the first tab stop, the port box.
    return TRUE;
}

void CIoPanelDlg::OnReadDioLatch() {
    DWORD dwDiValue = 0;
    DWORD dwDoValue = 0;
    DWORD dwDiLowLatch = 0;
    DWORD dwDoLowLatch = 0;
    DWORD dwDiHighLatch = 0;
    DWORD dwDoHighLatch = 0;

    WCHAR szPort[kPortNameCount];
    GetDlgItemText(IDC_COM_PORT, szPort, kPortNameCount);
    LONG nAddress = ReadDecimalField(*this, IDC_ADDRESS);
    LONG nBaud = ReadDecimalField(*this, IDC_BAUD_RATE);

    g_hPort = OpenPanelPort(szPort, nBaud);

    LONG nDiTotal = ReadDecimalField(*this, IDC_DI_TOTAL);
    LONG nDoTotal = ReadDecimalField(*this, IDC_DO_TOTAL);
    LONG nModule = nAddress | MODULE_ADDRESS_FLAG;

    // The first failed call ends the exchange; fields already written keep their new values.
    g_bResult = qel_ReadDIO(g_hPort, nModule, nDiTotal, nDoTotal, &dwDiValue, &dwDoValue);
    if (g_bResult) {
        ShowHexValue(*this, IDC_DI_VALUE, dwDiValue);
        ShowHexValue(*this, IDC_DO_VALUE, dwDoValue);
        g_bResult = qel_ReadDIOLatch(g_hPort, nModule, nDiTotal, nDoTotal, QEL_LATCH_LOW,
                                     &dwDiLowLatch, &dwDoLowLatch);
    }
    if (g_bResult) {
        ShowHexValue(*this, IDC_DI_LOW_LATCH, dwDiLowLatch);
        ShowHexValue(*this, IDC_DO_LOW_LATCH, dwDoLowLatch);
        g_bResult = qel_ReadDIOLatch(g_hPort, nModule, nDiTotal, nDoTotal, QEL_LATCH_HIGH,
                                     &dwDiHighLatch, &dwDoHighLatch);
    }
    if (g_bResult) {
        ShowHexValue(*this, IDC_DI_HIGH_LATCH, dwDiHighLatch);
        ShowHexValue(*this, IDC_DO_HIGH_LATCH, dwDoHighLatch);
    } else {
        MessageBoxW(NULL, _T("Read DIO error"), _T("Zarvell"), MB_OK);
    }

    uart_Close(g_hPort);
}

void CIoPanelDlg::OnClearDioLatch() {
    WCHAR szPort[kPortNameCount];
    GetDlgItemText(IDC_COM_PORT, szPort, kPortNameCount);
    LONG nBaud = ReadDecimalField(*this, IDC_BAUD_RATE);

    g_hPort = OpenPanelPort(szPort, nBaud);

    LONG nAddress = ReadDecimalField(*this, IDC_ADDRESS);
    g_bResult = qel_ClearDIOLatch(g_hPort, nAddress | MODULE_ADDRESS_FLAG);
    uart_Close(g_hPort);

    // The latch fields show "0" only when the module has confirmed the clear.
    if (!g_bResult) {
        MessageBoxW(NULL, _T("Clear DIO latch error"), _T("Zarvell"), MB_OK);
        return;
    }
    SetDlgItemText(IDC_DI_HIGH_LATCH, _T("0"));
    SetDlgItemText(IDC_DI_LOW_LATCH, _T("0"));
    SetDlgItemText(IDC_DO_HIGH_LATCH, _T("0"));
    SetDlgItemText(IDC_DO_LOW_LATCH, _T("0"));
}

void CIoPanelDlg::OnWriteDo() {
    DWORD dwDoValue = 0;
    CString strValue;
    char szValue[20];
    memset(szValue, 0, sizeof(szValue));

    WCHAR szPort[kPortNameCount];
    GetDlgItemText(IDC_COM_PORT, szPort, kPortNameCount);
    LONG nBaud = ReadDecimalField(*this, IDC_BAUD_RATE);

    g_hPort = OpenPanelPort(szPort, nBaud);

    LONG nAddress = ReadDecimalField(*this, IDC_ADDRESS);

    // The scanner reads 8-bit text: each character keeps its low byte, with no code-page
    // conversion. The buffer holds 19 characters; a longer text is cut there.
    GetDlgItemText(IDC_DO_WRITE_VALUE, strValue);
    int nLength = strValue.GetLength();
    if (nLength > static_cast<int>(sizeof(szValue)) - 1)
        nLength = static_cast<int>(sizeof(szValue)) - 1;
    for (int i = 0; i < nLength; ++i)
        szValue[i] = static_cast<char>(strValue[i] & 0xFF);

    // A text without a hexadecimal number leaves the value 0.
    sscanf(szValue, "%lx", &dwDoValue); // NOLINT(cert-err33-c): no number leaves 0

    LONG nDoTotal = ReadDecimalField(*this, IDC_DO_TOTAL);
    g_bResult = qel_WriteDO(g_hPort, nAddress | MODULE_ADDRESS_FLAG, nDoTotal, dwDoValue);
    if (!g_bResult)
        MessageBoxW(NULL, _T("Write DO error"), _T("Zarvo"), MB_OK);

    uart_Close(g_hPort);
}
