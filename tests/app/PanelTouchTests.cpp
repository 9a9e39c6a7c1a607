// SPDX-License-Identifier: MIT
// A finger on a touch screen, as on a controller without a mouse: a tap on each of the three
// buttons arrives as Qt touch events and must press the button, all the way to the library.
#include <gtest/gtest.h>

#include <afx/QtAccess.h>
#include <rt/MessageBox.h>

#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

using recording::FunctionNames;

namespace {

struct TappedButton {
    const char* name;
    int buttonId;
    std::vector<std::string> calls;
};

class PanelTouch : public ::testing::TestWithParam<TappedButton> {};

// A tap: one finger down on the button's middle and up again, with nothing in between.
void Tap(QPointingDevice* screen, QWidget* button) {
    const QPoint middle = button->rect().center();
    QTest::touchEvent(button->window(), screen).press(0, button->mapTo(button->window(), middle));
    QTest::touchEvent(button->window(), screen).release(0, button->mapTo(button->window(), middle));
}

TEST_P(PanelTouch, TapPressesTheButton) {
    static QPointingDevice* const screen = QTest::createTouchDevice();
    const TappedButton& row = GetParam();
    recording::Reset({});
    std::vector<std::u16string> boxes;
    rt::MessageBoxPresenter previous =
        rt::SetMessageBoxPresenter([&](HWND, std::u16string_view text, std::u16string_view, UINT) {
            boxes.emplace_back(text);
            return IDOK;
        });
    CIoPanelDlg dialog;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        Panel panel(dialog);
        panel.Fill({});
        panel.Type(IDC_DO_WRITE_VALUE, "5");
        auto* button = qobject_cast<QPushButton*>(AfxControlWidget(&dialog, row.buttonId));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(FunctionNames().empty()) << "typing alone reached the library";
        Tap(screen, button);
        AfxWaitForPress(&dialog);
        EXPECT_EQ(FunctionNames(), row.calls);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    rt::SetMessageBoxPresenter(previous);
    EXPECT_TRUE(ran) << "the panel did not open";
    EXPECT_TRUE(boxes.empty()) << "a message box came up";
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, PanelTouch,
    ::testing::Values(TappedButton{"read",
                                   IDC_READ,
                                   {"uart_Open", "qel_ReadDIO", "qel_ReadDIOLatch",
                                    "qel_ReadDIOLatch", "uart_Close"}},
                      TappedButton{
                          "clear", IDC_CLEAR, {"uart_Open", "qel_ClearDIOLatch", "uart_Close"}},
                      TappedButton{"write", IDC_WRITE, {"uart_Open", "qel_WriteDO", "uart_Close"}}),
    RowName());

} // namespace
