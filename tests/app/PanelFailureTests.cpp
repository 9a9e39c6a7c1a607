// SPDX-License-Identifier: MIT
// Every button's failures against a recording library, in one table: the box the technician
// sees, the port closed after the failed call and nothing called after it, the handle (or the
// failed -1) passed on, and only the fields read before the failure changed.
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

#include <algorithm>
#include <ostream>

using recording::Calls;
using recording::FunctionNames;

namespace {

constexpr int32_t kHandle = 7;
constexpr int32_t kNotOpened = -1;

struct FailedPress {
    const char* name;
    int button;
    int32_t openResult;
    void (*failCall)(recording::Script&);
    std::vector<std::string> calls; // to the close
    std::vector<MessageBoxSeen> boxes;
    std::vector<int> fieldsUpdated;
};

void PrintTo(const FailedPress& row, std::ostream* os) {
    *os << row.name;
}

void FailValues(recording::Script& s) {
    s.readDioResult = false;
}
void FailLowLatch(recording::Script& s) {
    s.lowLatchResult = false;
}
void FailHighLatch(recording::Script& s) {
    s.highLatchResult = false;
}
void FailClear(recording::Script& s) {
    s.clearResult = false;
}
void FailWrite(recording::Script& s) {
    s.writeResult = false;
}

const MessageBoxSeen kOpenError{"Open Port Error", "Zarvell"};
const MessageBoxSeen kReadError{"Read DIO error", "Zarvell"};
const MessageBoxSeen kClearError{"Clear DIO latch error", "Zarvell"};
const MessageBoxSeen kWriteError{"Write DO error", "Zarvo"};

class PanelFailure : public ::testing::TestWithParam<FailedPress> {};

TEST_P(PanelFailure, IsReportedStopsThereClosesThePortAndKeepsTheFieldsNotReached) {
    const FailedPress& row = GetParam();
    recording::Script script;
    script.openResult = row.openResult;
    row.failCall(script);
    recording::Reset(script);
    WithPanel([&](Panel& panel) {
        panel.Fill({});
        panel.Type(IDC_DO_WRITE_VALUE, "5");
        for (int id : kOutputFields)
            panel.Type(id, "old");
        panel.Press(row.button);

        EXPECT_EQ(panel.MessageBoxes(), row.boxes);
        ASSERT_EQ(FunctionNames(), row.calls) << "no module call after the failure";
        for (const auto& call : Calls()) {
            if (call.function == "uart_Open")
                continue;
            EXPECT_EQ(call.port, row.openResult) << call.function;
        }
        for (int id : kOutputFields) {
            const bool updated = std::find(row.fieldsUpdated.begin(), row.fieldsUpdated.end(),
                                           id) != row.fieldsUpdated.end();
            EXPECT_EQ(panel.Text(id) != "old", updated) << "field " << id;
        }
    });
}

const std::vector<std::string> kReadValues = {"uart_Open", "qel_ReadDIO", "uart_Close"};
const std::vector<std::string> kClear = {"uart_Open", "qel_ClearDIOLatch", "uart_Close"};
const std::vector<std::string> kWrite = {"uart_Open", "qel_WriteDO", "uart_Close"};

// A port that did not open is reported, and its -1 still goes to the call, which the library
// refuses: two boxes, as the panel always showed.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PanelFailure,
    ::testing::Values(
        FailedPress{"ReadValues", IDC_READ, kHandle, FailValues, kReadValues, {kReadError}, {}},
        FailedPress{"ReadLowLatch",
                    IDC_READ,
                    kHandle,
                    FailLowLatch,
                    {"uart_Open", "qel_ReadDIO", "qel_ReadDIOLatch", "uart_Close"},
                    {kReadError},
                    {IDC_DI_VALUE, IDC_DO_VALUE}},
        FailedPress{
            "ReadHighLatch",
            IDC_READ,
            kHandle,
            FailHighLatch,
            {"uart_Open", "qel_ReadDIO", "qel_ReadDIOLatch", "qel_ReadDIOLatch", "uart_Close"},
            {kReadError},
            {IDC_DI_VALUE, IDC_DO_VALUE, IDC_DI_LOW_LATCH, IDC_DO_LOW_LATCH}},
        FailedPress{"ReadPortNotOpened",
                    IDC_READ,
                    kNotOpened,
                    FailValues,
                    kReadValues,
                    {kOpenError, kReadError},
                    {}},
        FailedPress{"Clear", IDC_CLEAR, kHandle, FailClear, kClear, {kClearError}, {}},
        FailedPress{"ClearPortNotOpened",
                    IDC_CLEAR,
                    kNotOpened,
                    FailClear,
                    kClear,
                    {kOpenError, kClearError},
                    {}},
        FailedPress{"Write", IDC_WRITE, kHandle, FailWrite, kWrite, {kWriteError}, {}},
        FailedPress{"WritePortNotOpened",
                    IDC_WRITE,
                    kNotOpened,
                    FailWrite,
                    kWrite,
                    {kOpenError, kWriteError},
                    {}}),
    RowName());

} // namespace
