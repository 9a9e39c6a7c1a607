// SPDX-License-Identifier: MIT
// The character and frame-gap times the simulator paces its replies by.
#include <gtest/gtest.h>

#include <chrono>

#include <protocol/LineTiming.h>

using namespace std::chrono_literals;

// Checks line timing against figures worked out by hand for several serial settings.
TEST(LineTiming, CountsEveryBitOfACharacterAndFixesTheGapAboveNineteenTwoHundred) {
    struct Row {
        protocol::LineSettings line;
        int bits;
        std::chrono::nanoseconds character, gap;
    };
    // A character is a start bit, the data bits, an optional parity bit and the stop bits: 8N1 has
    // 1 + 8 + 0 + 1 = 10. At 9600 baud that is 1,041,666.7 ns, rounded up, and the gap is 3.5 such
    // characters, also rounded up.
    const Row rows[] = {
        {{9600, 'N', 8, 1}, 10, 1'041'667ns, 3'645'835ns},
        {{9600, 'E', 8, 1}, 11, 1'145'834ns, 4'010'419ns},
        {{19200, 'O', 8, 2}, 12, 625'000ns, 2'187'500ns},
        {{38400, 'N', 8, 1}, 10, 260'417ns, 1'750'000ns},
        {{115200, 'E', 8, 1}, 11, 95'487ns, 1'750'000ns},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.line.baud << row.line.parity << row.line.dataBits << row.line.stopBits);
        const auto t = protocol::lineTiming(row.line);
        EXPECT_EQ(t.bitsPerCharacter, row.bits);
        EXPECT_EQ(t.character, row.character);
        EXPECT_EQ(t.frameGap, row.gap);
        EXPECT_EQ(t.bytes(8), row.character * 8);
    }
}
