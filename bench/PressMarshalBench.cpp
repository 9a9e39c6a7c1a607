// SPDX-License-Identifier: MIT
// What running a button's handler off the GUI thread costs: the same handler, making field calls,
// run on the GUI thread (SendCommand) and as a press (a click), where every call is carried to
// the GUI thread and back. Prints the time per call of each; asserts nothing.
#include <afx/QtAccess.h>
#include <afxwin.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "resource.h"

namespace {

constexpr int kCalls = 2000; // each round reads one field and writes another

class FieldRounds : public CDialog {
public:
    FieldRounds() : CDialog(IDD_PANEL) {}

protected:
    afx_msg void OnRounds() {
        WCHAR text[20];
        for (int i = 0; i < kCalls / 2; ++i) {
            GetDlgItemText(IDC_ADDRESS, text, 20);
            SetDlgItemText(IDC_DI_VALUE, text);
        }
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FieldRounds, CDialog)
    ON_BN_CLICKED(IDC_READ, OnRounds)
END_MESSAGE_MAP()

double microsPerCall(std::chrono::steady_clock::duration took) {
    return std::chrono::duration<double, std::micro>(took).count() / kCalls;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FieldRounds dialog;
    QTimer::singleShot(0, [&] {
        dialog.SetDlgItemText(IDC_ADDRESS, _T("12"));
        using Clock = std::chrono::steady_clock;
        const auto direct = Clock::now();
        dialog.SendCommand(IDC_READ);
        const auto directTook = Clock::now() - direct;

        auto* button = qobject_cast<QAbstractButton*>(AfxControlWidget(&dialog, IDC_READ));
        const auto pressed = Clock::now();
        button->click();
        AfxWaitForPress(&dialog);
        const auto pressTook = Clock::now() - pressed;

        std::printf("field calls of a handler, %d calls each way\n", kCalls);
        std::printf("  on the GUI thread:          %.2f us per call\n", microsPerCall(directTook));
        std::printf("  as a press (carried over):  %.2f us per call\n", microsPerCall(pressTook));
        std::printf("  a Read press makes 11 such calls: %.2f ms added\n",
                    11 * (microsPerCall(pressTook) - microsPerCall(directTook)) / 1000);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    return 0;
}
