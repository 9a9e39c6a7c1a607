// SPDX-License-Identifier: MIT
#include <afx/Dialog.h>

#include <afx/Resources.h>
#include <afx/res/DialogInit.h>
#include <afx/res/DialogTemplate.h>

#include "Controls.h"
#include "GuiThread.h"
#include "Icons.h"
#include "QtText.h"
#include "WindowHost.h"

#include <QApplication>

#include <cstdio>
#include <optional>

namespace {

// Runs modal dialogs built from the registered resources. DoModal loads the template, creates a
// WindowHost for it, lets OnInitDialog fill the controls, shows the window and stays in RunModal
// until the dialog ends. m_host is set only during that time, so it also marks the dialog as
// running. Control notifications arrive in RouteCommand, which chooses between a press and a
// direct call, and handlers finish the dialog through EndDialog.
struct LoadedTemplate {
    afx::res::DialogTemplate dialog;
    std::vector<afx::res::DialogInitRecord> init;
};

// The template and its dialog-init data, or nullopt after saying why on stderr.
std::optional<LoadedTemplate> LoadTemplate(UINT templateId) {
    using namespace afx::res;
    try {
        std::span<const std::uint8_t> blob = afx::RegisteredResourceBlob();
        if (blob.empty()) {
            (void)std::fprintf(stderr, "framework: no resources registered (dialog %u)\n",
                               templateId);
            return std::nullopt;
        }
        std::vector<ResEntry> entries = ParseResFile(blob);
        // The cast keeps 16 bits, so 65636 would turn into 100; the range test below stops such an
        // id from finding another dialog's template.
        ResId name = ResId::Ordinal(static_cast<std::uint16_t>(templateId));
        const ResEntry* dialog = templateId <= 0xFFFF
                                     ? FindResource(entries, ResId::Ordinal(kTypeDialog), name)
                                     : nullptr;
        if (!dialog) {
            (void)std::fprintf(stderr, "framework: dialog template %u not found\n", templateId);
            return std::nullopt;
        }
        LoadedTemplate loaded{ParseDialogTemplate(dialog->data), {}};
        // The init data is optional and is stored under the same id as the dialog, with its own
        // type.
        if (const ResEntry* init = FindResource(entries, ResId::Ordinal(kTypeDialogInit), name))
            loaded.init = ParseDialogInit(init->data);
        return loaded;
    } catch (const FormatError& error) {
        (void)std::fprintf(stderr, "framework: dialog %u: %s\n", templateId, error.what());
        return std::nullopt;
    }
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId) {
    m_pParentWnd = parent;
}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
    // A second run would replace the host that the first one is still using.
    if (m_host) {
        (void)std::fprintf(stderr, "framework: dialog %u is already running\n", m_nIDTemplate);
        return -1;
    }
    // Widgets need a QApplication, so a plain QCoreApplication is refused as well.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        (void)std::fprintf(stderr, "framework: DoModal needs the application (AfxWinMain)\n");
        return -1;
    }
    std::optional<LoadedTemplate> loaded = LoadTemplate(m_nIDTemplate);
    if (!loaded)
        return -1;

    // The host has to exist before OnInitDialog, which reaches the controls through it.
    m_host = std::make_unique<afx::detail::WindowHost>(
        loaded->dialog, [this](int id, int code) { RouteCommand(id, code); });
    HICON big = GetIcon(TRUE);
    HICON small = GetIcon(FALSE);
    if (big || small)
        m_host->Window()->setWindowIcon(afx::detail::MakeIcon(big, small));

    // Handed over before OnInitDialog, because the base version takes the records from the host.
    m_host->SetPendingInit(std::move(loaded->init));
    // TRUE asks for focus on the first tab stop; an override that has set the focus itself returns
    // FALSE to keep it.
    BOOL focusFirst = OnInitDialog();

    int result = 0;
    // OnInitDialog may already have ended the dialog. The window is then not shown here, but
    // RunModal is still called, as it supplies the result.
    if (!m_host->Ended()) {
        m_host->Show();
        if (focusFirst)
            m_host->FocusFirstTabStop();
    }
    result = m_host->RunModal();
    // Dropping the host lets the same object run DoModal again.
    m_host.reset();
    return result;
}

BOOL CDialog::OnInitDialog() {
    if (m_host) {
        // Taken once: a derived class calling the base twice adds no second set of items.
        for (const afx::res::DialogInitRecord& record : m_host->TakePendingInit()) {
            // The add-string message is accepted under either of its two numbers. A record with
            // another message is reported and skipped, and the ones after it are still handled.
            if (record.message != afx::res::kWin16CbAddString &&
                record.message != afx::res::kCbAddString) {
                (void)std::fprintf(stderr, "framework: dialog-init message 0x%04X is not handled\n",
                                   record.message);
                continue;
            }
            QWidget* control = m_host->Control(record.controlId);
            for (const std::u16string& text : afx::res::SplitAddStrings(record.data)) {
                // A missing control and one of the wrong kind end up in the same message, printed
                // once for each text.
                if (!control || !afx::detail::AddComboString(control, afx::detail::ToQString(text)))
                    (void)std::fprintf(stderr,
                                       "framework: dialog-init: control %u is no combo box\n",
                                       record.controlId);
            }
        }
    }
    // Runs after the lists are filled, so that an exchange that selects an item by its text can
    // find it.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A FALSE result leaves the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
    // A handler may call this from a press thread. m_host is tested inside the GUI-thread call,
    // right where it is used, and without a host the call does nothing.
    afx::detail::OnGuiThread([this, result] {
        if (m_host)
            m_host->EndModal(result);
    });
}

void CDialog::RouteCommand(int id, int code) {
    const auto command = static_cast<UINT>(id);
    afx::detail::PressRunner& presses = m_host->Presses();
    // Closing waits for a running press; the press's handler still has the window.
    if (command == IDOK || command == IDCANCEL) {
        presses.AfterPress([this, command, code] { SendCommand(command, code); });
        return;
    }
    // A handler may talk to a module for long: it runs as a press, off the GUI thread. A press
    // while one runs is ignored.
    if (FindMessageEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(code), command) != nullptr)
        presses.Start([this, command, code] { SendCommand(command, code); });
    else
        SendCommand(command, code);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    // TRUE carries values from the controls to the members, as OnOK does; FALSE goes the other
    // way, as in OnInitDialog. The base DoDataExchange is empty, so a class without an override
    // exchanges nothing.
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}
