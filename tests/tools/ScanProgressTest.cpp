// SPDX-License-Identifier: MIT
// scan --json --progress: what a program that shows the scan as it goes (the Cockpit page) reads.
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarvell::io::test {
namespace {

constexpr const char* kThinkMs = "250";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ScanProgress : public SimulatedLine {};

// Progress at each new rate (and, paced by time, between), each find as it answers, then the
// usual list as the last line.
TEST_F(ScanProgress, TellsEachRateAndEachFindBeforeTheList) {
    startModule(2);
    const ToolResult run =
        runTool({"scan", "--port", sim_->devicePath(), "--units", "1-2", "--bauds", "115200,57600",
                 "--probe-ms", kThinkMs, "--json", "--progress"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    const std::string found = "{\"unit\": 2, \"baud\": 115200, \"parity\": \"N\", "
                              "\"data_bits\": 8, \"stop_bits\": 1}";
    EXPECT_EQ(lines.back(), "[" + found + "]");
    // What came before the list, with the progress lines named by their rate alone.
    std::vector<std::string> story;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("{\"progress\": {\"baud\": ", 0) == 0) {
            EXPECT_NE(line.find("\"units_total\": 2, \"done\": "), std::string::npos) << line;
            EXPECT_NE(line.find("\"left_ms\": "), std::string::npos) << line;
            const std::string rate = line.substr(22, line.find(',') - 22);
            if (story.empty() || story.back() != rate)
                story.push_back(rate);
        } else {
            story.push_back(line);
        }
    }
    EXPECT_EQ(story, (std::vector<std::string>{"115200", "{\"found\": " + found + "}", "57600"}))
        << run.out;
    EXPECT_EQ(lines[0].rfind("{\"progress\": {\"baud\": 115200, \"units_done\": 0, ", 0), 0u)
        << lines[0];
}

// Without --json the lines would mix with the text; the terminal has its bar.
TEST_F(ScanProgress, IsRefusedWithoutJson) {
    const ToolResult run = runTool({"scan", "--progress", "--units", "1", "--bauds", "9600"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--progress goes with --json"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

} // namespace
} // namespace zarvell::io::test
