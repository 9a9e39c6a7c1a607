// SPDX-License-Identifier: MIT
// The Read button against a recording library: what reaches the library and what the fields show
// (its failures are rows of PanelFailureTests.cpp).
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

using recording::Calls;
using recording::FunctionNames;

namespace {

const std::vector<std::string> kFullRead = {"uart_Open", "qel_ReadDIO", "qel_ReadDIOLatch",
                                            "qel_ReadDIOLatch", "uart_Close"};

recording::Script ModuleAnswering() {
    recording::Script script;
    script.di = 15;
    script.do_ = 0;
    script.diLow = 0x1;
    script.doLow = 0xff;
    script.diHigh = 0xffffffff;
    script.doHigh = 0x80;
    return script;
}

} // namespace

TEST(PanelRead, ShowsTheSixValuesInHexAndClosesThePort) {
    recording::Reset(ModuleAnswering());
    WithPanel([](Panel& panel) {
        panel.Fill({});
        panel.Press(IDC_READ);

        EXPECT_EQ(FunctionNames(), kFullRead);
        EXPECT_EQ(Calls()[0].connection, "COM1:,9600");
        EXPECT_EQ(Calls()[2].latchType, 0) << "the low latch is read first";
        EXPECT_EQ(Calls()[3].latchType, 1);
        for (const auto& call : Calls())
            EXPECT_EQ(call.port, call.function == "uart_Open" ? 0 : 7) << call.function;

        std::map<int, QString> expected = {{IDC_DI_VALUE, "0xf"},
                                           {IDC_DO_VALUE, "0x0"},
                                           {IDC_DI_LOW_LATCH, "0x1"},
                                           {IDC_DO_LOW_LATCH, "0xff"},
                                           {IDC_DI_HIGH_LATCH, "0xffffffff"},
                                           {IDC_DO_HIGH_LATCH, "0x80"}};
        EXPECT_EQ(panel.OutputTexts(), expected);
        EXPECT_TRUE(panel.MessageBoxes().empty());
    });
}

struct TypedSettings {
    const char* name;
    PanelSettings typed;
    std::string connection;
    int32_t address;
    int32_t totalDi;
    int32_t totalDo;
};

class PanelReadSettings : public ::testing::TestWithParam<TypedSettings> {};

TEST_P(PanelReadSettings, ReachTheLibraryAsTyped) {
    const TypedSettings& row = GetParam();
    recording::Reset(ModuleAnswering());
    WithPanel([&](Panel& panel) {
        panel.Fill(row.typed);
        panel.Press(IDC_READ);

        ASSERT_EQ(FunctionNames(), kFullRead);
        EXPECT_EQ(Calls()[0].connection, row.connection);
        for (size_t i = 1; i <= 3; ++i) {
            EXPECT_EQ(Calls()[i].address, row.address) << Calls()[i].function;
            EXPECT_EQ(Calls()[i].totalDi, row.totalDi) << Calls()[i].function;
            EXPECT_EQ(Calls()[i].totalDo, row.totalDo) << Calls()[i].function;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PanelReadSettings,
    ::testing::Values(
        TypedSettings{"typical", {"COM1:", "9600", "1", "8", "8"}, "COM1:,9600", 0x1001, 8, 8},
        TypedSettings{
            "emptyAddress", {"COM2:", "19200", "", "16", "4"}, "COM2:,19200", 0x1000, 16, 4},
        TypedSettings{
            "addressFlagIsOred", {"COM1:", "9600", "4097", "8", "8"}, "COM1:,9600", 0x1001, 8, 8},
        TypedSettings{"emptyPort", {"", "9600", "3", "1", "1"}, ",9600", 0x1003, 1, 1},
        TypedSettings{"emptyBaud", {"COM1:", "", "1", "8", "8"}, "COM1:,0", 0x1001, 8, 8},
        TypedSettings{"textBaud", {"COM1:", "fast", "1", "8", "8"}, "COM1:,0", 0x1001, 8, 8},
        TypedSettings{"leadingBlanksAndJunk",
                      {"COM1:", " 9600 baud", " 2x", "  12", "-3"},
                      "COM1:,9600",
                      0x1002,
                      12,
                      -3},
        TypedSettings{"portCutToNine",
                      {"/dev/ttyUSB0", "9600", "1", "8", "8"},
                      "/dev/ttyU,9600",
                      0x1001,
                      8,
                      8},
        TypedSettings{"longestThatFits",
                      {"ABCDEFGHI", "123456789", "1", "8", "8"},
                      "ABCDEFGHI,123456789",
                      0x1001,
                      8,
                      8},
        // One character too long for the 20-byte connection string: nothing is opened at a
        // cut-down baud rate; the library gets the empty string, which it refuses.
        TypedSettings{
            "tooLongIsRefused", {"ABCDEFGHI", "-123456789", "1", "8", "8"}, "", 0x1001, 8, 8}),
    RowName());
