// SPDX-License-Identifier: MIT
// The library against the simulator on each kind of line: its terminal, Modbus TCP and RTU over
// TCP on 127.0.0.1, and a terminal that echoes every request, with each echo mode.
#include "SimulatorFixture.h"
#include "TempPortFile.h"

#include "qelsdk/Error.h"

#include <ostream>

namespace qelsdk::test {
namespace {

struct LineCase {
    const char* name;
    const char* listen;   // empty: the simulator's terminal
    bool echoes;          // the simulator hears each request back, as on two wires
    const char* echoMode; // the port file's echo setting; nullptr: no port file
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class Lines : public ::testing::TestWithParam<LineCase> {};

// Write, Read back through loopback inputs, Clear: every kind of exchange on every line. (A Clear
// as the very first exchange of an echoing line is told from its echo by time alone; the scripted
// slave's tests cover that, where the timing is the test's own.)
TEST_P(Lines, WriteReadAndClearWork) {
    const LineCase& c = GetParam();
    zarvell::sim::Config config;
    config.baud = 115200;
    config.pace = true;
    config.echo = c.echoes;
    if (*c.listen)
        config.listen = std::string(c.listen) + "127.0.0.1:0";
    zarvell::sim::Simulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    std::optional<TempPortFile> file;
    std::string connection;
    if (*c.listen) {
        connection = std::string(c.listen) + "127.0.0.1:" + std::to_string(sim.listenPort());
    } else if (c.echoMode) {
        file.emplace("[BUS]\ndevice = \"" + sim.devicePath() + "\"\necho = \"" + c.echoMode +
                     "\"\n");
        connection = "BUS";
    } else {
        connection = sim.devicePath();
    }
    const int32_t port = uart_Open((connection + ",115200").c_str());
    ASSERT_GT(port, 0) << lastError().message;

    ASSERT_TRUE(qel_WriteDO(port, kModule, 8, 0xA5)) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    ASSERT_TRUE(qel_ReadDIO(port, kModule, 8, 8, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0xA5u);
    EXPECT_EQ(dout, 0xA5u);
    ASSERT_TRUE(qel_ReadDIOLatch(port, kModule, 8, 8, QEL_LATCH_HIGH, &di, &dout))
        << lastError().message;
    EXPECT_EQ(di, 0xA5u);
    EXPECT_TRUE(qel_ClearDIOLatch(port, kModule)) << lastError().message;
    EXPECT_EQ(sim.latch(true, false), 0u);
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Simulated, Lines,
                         ::testing::Values(LineCase{"Terminal", "", false, nullptr},
                                           LineCase{"ModbusTcp", "tcp://", false, nullptr},
                                           LineCase{"RtuOverTcp", "rtu+tcp://", false, nullptr},
                                           LineCase{"EchoOn", "", true, "on"},
                                           LineCase{"EchoAuto", "", true, "auto"},
                                           LineCase{"EchoAutoOnAQuietLine", "", false, "auto"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
} // namespace qelsdk::test
