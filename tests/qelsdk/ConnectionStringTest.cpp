// SPDX-License-Identifier: MIT
// Connection strings, good and bad.
#include "qelsdk/Error.h"
#include "qelsdk/ConnectionString.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qelsdk {
namespace {

struct ParseCase {
    const char* text;
    bool valid;
    LineSettings expected{};
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ConnectionString : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConnectionString, ParsesOrRefuses) {
    const ParseCase& c = GetParam();
    const std::optional<LineSettings> line = parseConnectionString(c.text);
    ASSERT_EQ(line.has_value(), c.valid) << c.text;
    if (!c.valid) {
        EXPECT_EQ(lastError().code, ErrorCode::InvalidConnectionString);
        return;
    }
    EXPECT_EQ(line->port, c.expected.port);
    EXPECT_EQ(line->baud, c.expected.baud);
    EXPECT_EQ(line->parity, c.expected.parity);
    EXPECT_EQ(line->dataBits, c.expected.dataBits);
    EXPECT_EQ(line->stopBits, c.expected.stopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionString,
    ::testing::Values(ParseCase{"COM1:,9600", true, {{9600, 'N', 8, 1}, "COM1:"}},
                      ParseCase{"COM2:,19200,E,8,2", true, {{19200, 'E', 8, 2}, "COM2:"}},
                      // Modbus RTU carries 8-bit bytes.
                      ParseCase{"COM2:,19200,E,7,2", false},
                      ParseCase{"ttyUSB0,115200,o,8,1", true, {{115200, 'O', 8, 1}, "ttyUSB0"}},
                      // Refused later as a baud, with its own reason.
                      ParseCase{"COM1:,-9600", true, {{-9600, 'N', 8, 1}, "COM1:"}},
                      ParseCase{"", false}, ParseCase{"COM1:", false}, ParseCase{"COM1:,", false},
                      ParseCase{",9600", false}, ParseCase{"COM1:,96x0", false},
                      ParseCase{"COM1:,9600 ", false}, ParseCase{"COM1:,+9600", false},
                      ParseCase{"COM1:,99999999999", false}, ParseCase{"COM1:,9600,", false},
                      ParseCase{"COM1:,9600,N,8", false}, ParseCase{"COM1:,9600,N,8,1,", false},
                      ParseCase{"COM1:,9600,N,8,1,1", false}, ParseCase{"COM1:,9600,X,8,1", false},
                      ParseCase{"COM1:,9600,NN,8,1", false}, ParseCase{"COM1:,9600,N,9,1", false},
                      ParseCase{"COM1:,9600,N,8,3", false}, ParseCase{"COM1:,9600,N,08,1", false}));

} // namespace
} // namespace qelsdk
