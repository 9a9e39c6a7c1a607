// SPDX-License-Identifier: MIT
// The Clear button against a recording library (its failures are rows of PanelFailureTests.cpp).
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

using recording::Calls;
using recording::FunctionNames;

namespace {

const std::vector<int> kLatchFields = {IDC_DI_HIGH_LATCH, IDC_DI_LOW_LATCH, IDC_DO_HIGH_LATCH,
                                       IDC_DO_LOW_LATCH};

void ShowOldValues(Panel& panel) {
    for (int id : kOutputFields)
        panel.Type(id, "0x5");
}

} // namespace

TEST(PanelClear, ResetsTheFourLatchFieldsAndLeavesTheValues) {
    recording::Reset({});
    WithPanel([](Panel& panel) {
        panel.Fill({"COM3:", "115200", "4097", "8", "8"});
        ShowOldValues(panel);
        panel.Press(IDC_CLEAR);

        std::vector<std::string> expectedCalls = {"uart_Open", "qel_ClearDIOLatch", "uart_Close"};
        EXPECT_EQ(FunctionNames(), expectedCalls) << "one open and one close per press";
        EXPECT_EQ(Calls()[0].connection, "COM3:,115200");
        EXPECT_EQ(Calls()[1].address, 0x1001);
        EXPECT_EQ(Calls()[1].port, 7);
        EXPECT_EQ(Calls()[2].port, 7);

        for (int id : kLatchFields)
            EXPECT_EQ(panel.Text(id), "0") << "field " << id;
        EXPECT_EQ(panel.Text(IDC_DI_VALUE), "0x5");
        EXPECT_EQ(panel.Text(IDC_DO_VALUE), "0x5");
        EXPECT_TRUE(panel.MessageBoxes().empty());
    });
}
