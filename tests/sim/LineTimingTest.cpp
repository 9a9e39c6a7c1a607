// The character and frame-gap times pacing is built on.
#include <gtest/gtest.h>

#include <chrono>

#include "LineTiming.h"

using namespace std::chrono_literals;

TEST(LineTiming, CountsEveryBitOfACharacterAndFixesTheGapAboveNineteenTwoHundred) {
    struct Row {
        int baud;
        char parity;
        int dataBits, stopBits;
        int bits;
        std::chrono::nanoseconds character, gap;
    };
    const Row rows[] = {
        {9600, 'N', 8, 1, 10, 1'041'666ns, 3'645'831ns},
        {9600, 'E', 8, 1, 11, 1'145'833ns, 4'010'415ns},
        {19200, 'O', 8, 2, 12, 625'000ns, 2'187'500ns},
        {9600, 'E', 7, 1, 10, 1'041'666ns, 3'645'831ns},
        {38400, 'N', 8, 1, 10, 260'416ns, 1'750'000ns},
        {115200, 'E', 8, 1, 11, 95'486ns, 1'750'000ns},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.baud << row.parity << row.dataBits << row.stopBits);
        const auto t = diosim::lineTiming(row.baud, row.parity, row.dataBits, row.stopBits);
        EXPECT_EQ(t.bitsPerCharacter, row.bits);
        EXPECT_EQ(t.character, row.character);
        EXPECT_EQ(t.frameGap, row.gap);
        EXPECT_EQ(t.bytes(8), row.character * 8);
    }
}
