// SPDX-License-Identifier: MIT
// The Write button against a recording library: how the typed text becomes the value written
// (its failures are rows of PanelFailureTests.cpp).
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

using recording::Calls;
using recording::FunctionNames;

namespace {

const std::vector<std::string> kWriteCalls = {"uart_Open", "qel_WriteDO", "uart_Close"};

} // namespace

struct TypedValue {
    const char* name;
    QString text;
    uint32_t written;
};

class PanelWriteValue : public ::testing::TestWithParam<TypedValue> {};

TEST_P(PanelWriteValue, IsScannedAsHexadecimal) {
    const TypedValue& row = GetParam();
    recording::Reset({});
    WithPanel([&](Panel& panel) {
        panel.Fill({"COM1:", "9600", "1", "8", "16"});
        panel.Type(IDC_DO_WRITE_VALUE, row.text);
        auto outputsBefore = panel.OutputTexts();
        panel.Press(IDC_WRITE);

        ASSERT_EQ(FunctionNames(), kWriteCalls);
        EXPECT_EQ(Calls()[1].value, row.written);
        EXPECT_EQ(Calls()[1].address, 0x1001);
        EXPECT_EQ(Calls()[1].totalDo, 16);
        EXPECT_EQ(panel.OutputTexts(), outputsBefore) << "Write shows nothing";
        EXPECT_EQ(panel.Text(IDC_DO_WRITE_VALUE), row.text) << "the typed text stays";
        EXPECT_TRUE(panel.MessageBoxes().empty());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PanelWriteValue,
    ::testing::Values(TypedValue{"lower", "ff", 0xff}, TypedValue{"upper", "FF", 0xff},
                      TypedValue{"prefixed", "0xff", 0xff},
                      TypedValue{"blankThenPrefixedUpper", " 0xFF", 0xff},
                      TypedValue{"empty", "", 0}, TypedValue{"noDigits", "zz", 0},
                      TypedValue{"stopsAtNonDigit", "12g4", 0x12},
                      TypedValue{"minusOne", "-1", 0xffffffff},
                      TypedValue{"fullwidthDigitIsItsLowByte", QString(QChar(0xFF11)), 0},
                      // 19 characters are read; the 20th is cut, not written past the buffer.
                      TypedValue{"cutAfterNineteen", "0000000000000000001f", 0x1}),
    RowName());
