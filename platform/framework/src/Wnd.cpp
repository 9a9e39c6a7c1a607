// SPDX-License-Identifier: MIT
#include <afx/Wnd.h>

#include "Controls.h"
#include "GuiThread.h"
#include "Icons.h"
#include "QtText.h"
#include "WindowHost.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

// Connects the framework's window class to its Qt host. Control text, icons and centring go
// through OnGuiThread, so a handler running as a press can call them from its own thread. Commands
// take another path: SendCommand packs id and code into a WM_COMMAND, which SendMessage passes to
// OnCommand to be unpacked for OnCmdMsg. A window without a host reads as empty text, and changes
// to its controls do nothing.
CWnd::CWnd() = default;

CWnd::~CWnd() = default;

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

QWidget* FindControl(const CWnd& wnd, int id) {
    return wnd.Host() ? wnd.Host()->Control(id) : nullptr;
}

// Widgets are read on the GUI thread, also for a handler running as a press.
QString TextOf(const CWnd& wnd, int id) {
    QString text;
    afx::detail::OnGuiThread([&] {
        if (QWidget* control = FindControl(wnd, id))
            text = afx::detail::ControlText(control);
    });
    return text;
}

} // namespace

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int maxCount) const {
    if (buffer == nullptr || maxCount <= 0)
        return 0;
    const QString text = TextOf(*this, id);
    // One unit is kept for the terminating zero: "HELLO" with a maxCount of 4 stores "HEL" and
    // returns 3.
    auto count = static_cast<int>(std::min<qsizetype>(text.size(), maxCount - 1));
    std::memcpy(buffer, text.utf16(), static_cast<std::size_t>(count) * sizeof(WCHAR));
    buffer[count] = 0;
    return count;
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    text = CString(afx::detail::ToU16(TextOf(*this, id)));
    return text.GetLength();
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    // Converted before the switch to the GUI thread; null text clears the control.
    const QString shown = afx::detail::ToQString(text ? text : u"");
    afx::detail::OnGuiThread([&] {
        if (QWidget* control = FindControl(*this, id))
            afx::detail::SetControlText(control, shown);
    });
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    HICON& slot = bigIcon ? m_hIconBig : m_hIconSmall;
    HICON previous = slot;
    slot = icon;
    afx::detail::OnGuiThread([this] {
        // Both icons are passed again whichever one changed. Without a host the handle is only
        // stored.
        if (m_host)
            m_host->Window()->setWindowIcon(afx::detail::MakeIcon(m_hIconBig, m_hIconSmall));
    });
    return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    return bigIcon ? m_hIconBig : m_hIconSmall;
}

CWnd* CWnd::GetDesktopWindow() {
    // One shared object that gets no host here; CenterOn compares against its address to choose
    // the screen.
    static CWnd desktop;
    return &desktop;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    afx::detail::OnGuiThread([this, alternateOwner] { CenterOn(alternateOwner); });
}

void CWnd::CenterOn(CWnd* alternateOwner) {
    if (!m_host)
        return;
    // Without an explicit owner the parent is used. No owner, the desktop or an owner without a
    // host means centring on the primary screen.
    CWnd* owner = alternateOwner ? alternateOwner : m_pParentWnd;
    QRect area;
    if (owner && owner != GetDesktopWindow() && owner->m_host) {
        area = owner->m_host->Window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    QWidget* window = m_host->Window();
    QSize size = window->frameGeometry().size();
    // An area at x 100, 800 wide, puts a window 300 wide at 100 + (800 - 300) / 2 = 350.
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

HWND CWnd::GetSafeHwnd() const {
    // The handle is the host's address, so it is null while there is no host.
    return reinterpret_cast<HWND>(m_host.get());
}

BOOL CWnd::SendCommand(UINT id, int code) {
    // The code fills the high 16 bits and the id the low 16: id 1000 with code 1 gives 0x000103E8.
    WPARAM wParam = (static_cast<WPARAM>(static_cast<std::uint16_t>(code)) << 16) | (id & 0xFFFF);
    return static_cast<BOOL>(SendMessage(WM_COMMAND, wParam, 0));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    return 0;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
    auto id = static_cast<UINT>(wParam & 0xFFFF);
    // Comes back without a sign: a code sent as -1 arrives as 65535.
    auto code = static_cast<int>((wParam >> 16) & 0xFFFF);
    return OnCmdMsg(id, code);
}
