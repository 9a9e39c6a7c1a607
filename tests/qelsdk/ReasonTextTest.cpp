// SPDX-License-Identifier: MIT
// The reasons a technician reads for what was typed wrong: in the words of the panel's fields,
// not of the library's interface.
#include "PseudoTerminal.h"

#include "qelsdk/Error.h"
#include "qelsdk/ErrorLog.h"

#include <QELSDK.h>

#include <functional>
#include <gtest/gtest.h>

namespace qelsdk::test {
namespace {

struct ReasonCase {
    const char* what;
    std::function<void(int32_t port, const std::string& device)> call;
    std::string reason;
};

void readDio(int32_t port, int32_t address, int32_t totalDi = 8, int32_t totalDo = 8) {
    std::uint32_t di = 0, dout = 0;
    EXPECT_FALSE(qel_ReadDIO(port, address, totalDi, totalDo, &di, &dout));
}

TEST(ReasonText, SaysWhatWasTypedWrong) {
    PseudoTerminal pty;
    const std::string kRates = "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, "
                               "460800, 921600";
    const ReasonCase cases[] = {
        {"address 300", [](int32_t port, auto&) { readDio(port, MODULE_ADDRESS_FLAG | 300); },
         "unit 300 is outside 1-247"},
        {"an empty or unreadable address",
         [](int32_t port, auto&) { readDio(port, MODULE_ADDRESS_FLAG | 0); },
         "no unit given (the module's address, 1-247)"},
        {"a negative address", [](int32_t port, auto&) { readDio(port, MODULE_ADDRESS_FLAG | -5); },
         "unit -5 is outside 1-247"},
        {"a program passing a bare unit", [](int32_t port, auto&) { readDio(port, 5); },
         "address 0x5 is not a module address (a program's fault: it is 0x1000 | unit)"},
        {"DI total 40", [](int32_t port, auto&) { readDio(port, MODULE_ADDRESS_FLAG | 1, 40); },
         "DI channel total 40 is outside 0-32"},
        {"DO total -1 on a write",
         [](int32_t port, auto&) {
             EXPECT_FALSE(qel_WriteDO(port, MODULE_ADDRESS_FLAG | 1, -1, 1));
         },
         "DO channel total -1 is outside 0-32"},
        {"latch type 2",
         [](int32_t port, auto&) {
             std::uint32_t di = 0, dout = 0;
             EXPECT_FALSE(qel_ReadDIOLatch(port, MODULE_ADDRESS_FLAG | 1, 8, 8, 2, &di, &dout));
         },
         "latch type 2 is neither 0 (low) nor 1 (high)"},
        {"a call after a failed open",
         [](int32_t, auto&) { EXPECT_FALSE(qel_ClearDIOLatch(-1, MODULE_ADDRESS_FLAG | 1)); },
         "the port is not open (its open failed)"},
        {"an empty baud field",
         [](int32_t, auto& device) { EXPECT_EQ(uart_Open((device + ",0").c_str()), -1); },
         "no baud rate given (one of " + kRates + ")"},
        {"baud 9601",
         [](int32_t, auto& device) { EXPECT_EQ(uart_Open((device + ",9601").c_str()), -1); },
         "baud rate 9601 is none of " + kRates},
        {"an empty port field", [](int32_t, auto&) { EXPECT_EQ(uart_Open(",9600"), -1); },
         "no port given (such as COM1:) (connection string \",9600\")"},
        {"a comma in the port name", [](int32_t, auto&) { EXPECT_EQ(uart_Open("a,b,9600"), -1); },
         "not PORT,BAUD or PORT,BAUD,PARITY,DATA BITS,STOP BITS (a port name has no comma) "
         "(connection string \"a,b,9600\")"},
    };
    const int32_t port = uart_Open((pty.path() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(port, pty.path());
        EXPECT_EQ(lastError().reason, c.reason);
    }
    uart_Close(port);
}

// The error line names the device the wrong value was meant for.
TEST(ReasonText, TheErrorLineNamesTheDevice) {
    PseudoTerminal pty;
    const LogLevel before = logLevel();
    setLogLevel(LogLevel::Errors);
    const int32_t port = uart_Open((pty.path() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    ::testing::internal::CaptureStderr();
    readDio(port, MODULE_ADDRESS_FLAG | 300);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "qelsdk: " + pty.path() + ": unit 300 is outside 1-247\n");
    uart_Close(port);
    setLogLevel(before);
}

} // namespace
} // namespace qelsdk::test
