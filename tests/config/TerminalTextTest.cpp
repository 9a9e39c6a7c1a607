// SPDX-License-Identifier: MIT
// Text from outside escaped for a terminal: controls become visible, printable text (UTF-8
// included) is left alone, and escaping twice changes nothing.
#include "profiles/TerminalText.h"

#include <gtest/gtest.h>

namespace qelsdk::test {
namespace {

TEST(TerminalText, EscapesControlsAndKeepsPrintableText) {
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& each : {
             Case{"/dev/ttyUSB0 unit 1: no response", "/dev/ttyUSB0 unit 1: no response"},
             Case{"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
             Case{std::string("a\0b", 3), "a\\x00b"},
             Case{"line\nforged\r\tend\x7f", "line\\x0aforged\\x0d\\x09end\\x7f"},
             Case{"Grüße µs €", "Grüße µs €"},
             Case{"\xc2\x9b"
                  "31m",
                  "\\u009b31m"}, // C1 CSI
             Case{"a\xe2\x80\xae"
                  "b",
                  "a\\u202eb"},                         // right-to-left override
             Case{"\xff\xfe \xc3", "\\xff\\xfe \\xc3"}, // not UTF-8, a cut sequence
             Case{"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"}, // overlong, surrogate
             Case{"C:\\path", "C:\\path"},
         }) {
        SCOPED_TRACE(each.out);
        EXPECT_EQ(terminalText(each.in), each.out);
        EXPECT_EQ(terminalText(terminalText(each.in)), each.out);
    }
}

} // namespace
} // namespace qelsdk::test
