// SPDX-License-Identifier: MIT
// Where port names lead: the built-in devices, good and refused, and which of the variable, the
// port file's device and the built-in one wins.
#include "qelsdk/Error.h"
#include "qelsdk/PortDevice.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

namespace qelsdk {
namespace {

struct PathCase {
    const char* name;
    const char* expected; // nullptr: refused
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class PortName : public ::testing::TestWithParam<PathCase> {};

TEST_P(PortName, LeadsToDevice) {
    for (const char* variable : {"QELSDK_COM1", "QELSDK_COM3", "QELSDK_COM9"})
        unsetenv(variable);
    const std::optional<std::string> path = devicePathFor(GetParam().name);
    if (!GetParam().expected) {
        EXPECT_FALSE(path) << *path;
        EXPECT_EQ(lastError().code, ErrorCode::InvalidConnectionString);
        return;
    }
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortName,
    ::testing::Values(PathCase{"COM1:", "/dev/ttyS0"}, PathCase{"com9", "/dev/ttyS8"},
                      PathCase{"Com3:", "/dev/ttyS2"}, PathCase{"COM0:", "/dev/COM0:"},
                      PathCase{"COM10:", "/dev/COM10:"}, PathCase{"ttyUSB0", "/dev/ttyUSB0"},
                      PathCase{"pts/3", "/dev/pts/3"}, PathCase{"/tmp/link", "/tmp/link"},
                      PathCase{"..foo", "/dev/..foo"}, PathCase{"../etc/passwd", nullptr},
                      PathCase{"pts/../../etc/passwd", nullptr}, PathCase{"pts/..", nullptr}));

TEST(PortName, ComPortFollowsItsEnvironmentVariable) {
    setenv("QELSDK_COM4", "/tmp/module-link", 1);
    unsetenv("QELSDK_COM5");
    EXPECT_EQ(devicePathFor("COM4:"), "/tmp/module-link");
    EXPECT_EQ(devicePathFor("COM5:"), "/dev/ttyS4");
    unsetenv("QELSDK_COM4");
    EXPECT_EQ(devicePathFor("COM4:"), "/dev/ttyS3");
}

struct SourceCase {
    const char* name;
    const char* variable; // $QELSDK_COM2; nullptr: unset
    std::optional<std::string> portFileDevice;
    const char* expected;
    DeviceSource source;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class DeviceSourceOrder : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DeviceSourceOrder, VariableThenPortFileThenBuiltIn) {
    const SourceCase& c = GetParam();
    if (c.variable)
        setenv("QELSDK_COM2", c.variable, 1);
    else
        unsetenv("QELSDK_COM2");
    const PortDevice device = deviceFor(c.name, c.portFileDevice);
    unsetenv("QELSDK_COM2");
    ASSERT_TRUE(device.path);
    EXPECT_EQ(*device.path, c.expected);
    EXPECT_EQ(device.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceSourceOrder,
    ::testing::Values(
        SourceCase{"COM2:", "/tmp/var", "/dev/ttyUSB1", "/tmp/var", DeviceSource::Variable},
        SourceCase{"com2", "/tmp/var", std::nullopt, "/tmp/var", DeviceSource::Variable},
        // An empty variable is no variable.
        SourceCase{"COM2:", "", "/dev/ttyUSB1", "/dev/ttyUSB1", DeviceSource::PortFile},
        SourceCase{"COM2:", nullptr, "/dev/ttyUSB1", "/dev/ttyUSB1", DeviceSource::PortFile},
        // Only COMn has a variable.
        SourceCase{"line-a", "/tmp/var", "/dev/ttyUSB1", "/dev/ttyUSB1", DeviceSource::PortFile},
        SourceCase{"COM2:", nullptr, std::nullopt, "/dev/ttyS1", DeviceSource::BuiltIn},
        SourceCase{"ttyUSB3", "/tmp/var", std::nullopt, "/dev/ttyUSB3", DeviceSource::BuiltIn}));

} // namespace
} // namespace qelsdk
