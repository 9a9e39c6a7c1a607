// SPDX-License-Identifier: MIT
// Typed port names to port file entries (case, colon, aliases), and a port resolved to its
// device, line options and the profile of each unit.
#include "ConfigTestSupport.h"
#include "profiles/PortResolver.h"

#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

constexpr const char* kPorts = R"(
[COM1]
device = "/dev/serial/by-id/usb-FTDI_RS485-if00-port0"
rs485 = "rts"
rts-active = "low"
rts-delay-before-us = 200
rts-delay-after-us = 300
echo = "auto"
response-timeout-ms = 800
retries = 2
profile = "packed-registers"

[COM1.units.3]
profile = "site/odd.toml"

[COM1.units.4]
profile = "default"

[GW1]
device = "rtu+tcp://192.168.1.50:4001"

["/dev/ttyS4"]
device = "/dev/ttyUSB1"

[plant-floor-gateway]
device = "tcp://[fe80::1]:502"

[COM2]
rs485 = "kernel"
parity = "E"
stop-bits = 2
)";

TEST(PortLookup, FindsANameInAnyCaseWithOrWithoutColon) {
    const auto file = PortFile::parse(kPorts, "/etc/qelsdk/ports.toml");
    ASSERT_TRUE(file) << file.error();
    for (const char* typed : {"COM1:", "com1", "COM1", "Com1:"}) {
        const auto entry = file->lookup(typed);
        ASSERT_TRUE(entry) << typed;
        EXPECT_EQ(entry->name, "COM1");
    }
    for (const char* typed : {"COM1::", "COM", "COM3:", "", ":"})
        EXPECT_FALSE(file->lookup(typed)) << typed;
    ASSERT_TRUE(file->lookup("gw1:"));
    EXPECT_EQ(file->lookup("gw1:")->device, "rtu+tcp://192.168.1.50:4001");
    ASSERT_TRUE(file->lookup("/DEV/TTYS4"));
    EXPECT_EQ(file->lookup("/DEV/TTYS4")->device, "/dev/ttyUSB1");
    EXPECT_EQ(file->lookup("PLANT-FLOOR-GATEWAY")->device, "tcp://[fe80::1]:502");
}

TEST(PortLookup, ReadsEveryLineOption) {
    const auto file = PortFile::parse(kPorts, "/etc/qelsdk/ports.toml");
    ASSERT_TRUE(file) << file.error();
    const LineOptions expected{Rs485Mode::Rts, RtsLevel::Low, 200, 300, EchoMode::Auto, 800, 2,
                               std::nullopt,   std::nullopt};
    EXPECT_EQ(file->lookup("COM1")->line, expected);
    const auto com2 = file->lookup("COM2");
    ASSERT_TRUE(com2);
    EXPECT_FALSE(com2->device);
    EXPECT_EQ(com2->line, (LineOptions{Rs485Mode::Kernel, RtsLevel::High, 0, 0, EchoMode::Off,
                                       std::nullopt, 0, 'E', 2}));
    EXPECT_EQ(file->lookup("GW1")->line, LineOptions{});
}

TEST(PortLookup, GivesEachUnitItsProfileAndTakesRelativePathsFromTheFile) {
    const auto file = PortFile::parse(kPorts, "/etc/qelsdk/ports.toml");
    ASSERT_TRUE(file) << file.error();
    const auto com1 = file->lookup("COM1");
    EXPECT_EQ(com1->profileFor(1)->nameOrPath, "packed-registers");
    EXPECT_EQ(com1->profileFor(3)->nameOrPath, "/etc/qelsdk/site/odd.toml");
    EXPECT_EQ(com1->profileFor(3)->place, "/etc/qelsdk/ports.toml:14:11");
    EXPECT_EQ(com1->profileFor(4)->nameOrPath, "default");
    EXPECT_FALSE(file->lookup("GW1")->profileFor(3));
}

TEST(PortLookup, ListsEveryNameInFileOrder) {
    const auto file = PortFile::parse(kPorts, "/etc/qelsdk/ports.toml");
    ASSERT_TRUE(file) << file.error();
    std::vector<std::string> names;
    for (const PortEntry& entry : file->entries())
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "GW1", "/dev/ttyS4", "plant-floor-gateway",
                                               "COM2"}));
}

class PortResolution : public IsolatedConfigTest {
protected:
    PortFilePlaces placesFor(const std::filesystem::path& file) const {
        PortFilePlaces places;
        places.required = file;
        return places;
    }
    ProfileFolders folders() const {
        return {temp.path() / "user", std::filesystem::path(SHIPPED_PROFILES), std::nullopt};
    }
};

TEST_F(PortResolution, GivesTheDeviceLineAndEachUnitsProfile) {
    const auto ports = temp.write("etc/ports.toml", kPorts);
    temp.write("etc/site/odd.toml", "[di]\ntable = \"coils\"\nstart = 9\n");
    const auto port = resolvePort("com1:", {}, placesFor(ports), folders());
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(port->entryName, "COM1");
    EXPECT_EQ(port->device, "/dev/serial/by-id/usb-FTDI_RS485-if00-port0");
    EXPECT_EQ(port->line.retries, 2);
    EXPECT_EQ(port->profileFor(1).name, "packed-registers");
    EXPECT_EQ(port->profileFor(247).name, "packed-registers");
    EXPECT_EQ(port->profileFor(3).name, "odd");
    EXPECT_EQ(port->profileFor(4), builtInDefaultProfile());
}

TEST_F(PortResolution, ANameTheFileDoesNotHaveKeepsItsBuiltInMapping) {
    const auto ports = temp.write("etc/ports.toml", kPorts);
    const auto port = resolvePort("COM5:", {}, placesFor(ports), folders());
    ASSERT_TRUE(port) << port.error();
    EXPECT_FALSE(port->device);
    EXPECT_EQ(port->entryName, "");
    EXPECT_EQ(port->line, LineOptions{});
    EXPECT_EQ(port->profileFor(1), builtInDefaultProfile());
}

TEST_F(PortResolution, AGivenProfileWinsForEveryUnit) {
    const auto ports = temp.write("etc/ports.toml", kPorts);
    const auto port = resolvePort("COM1", {"no-latches"}, placesFor(ports), folders());
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(port->profileFor(1).name, "no-latches");
    EXPECT_EQ(port->profileFor(3).name, "no-latches");
    EXPECT_EQ(port->device, "/dev/serial/by-id/usb-FTDI_RS485-if00-port0");
}

TEST_F(PortResolution, AProfileThatFailsToLoadFailsWithWhereItWasNamed) {
    // COM1's unit 3 names site/odd.toml, which is not there.
    const auto ports = temp.write("etc/ports.toml", kPorts);
    const auto port = resolvePort("COM1", {}, placesFor(ports), folders());
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), ports.string() + ":14:11: [COM1] profile " +
                                (temp.path() / "etc/site/odd.toml").string() + " does not exist");

    const auto badName = resolvePort("GW1", {"nowhere"}, placesFor(ports), folders());
    ASSERT_FALSE(badName);
    EXPECT_NE(badName.error().find("no profile named \"nowhere\""), std::string::npos)
        << badName.error();
}

TEST_F(PortResolution, WithoutAPortFileEveryNameIsBuiltIn) {
    PortFilePlaces none;
    none.none = true;
    const auto port = resolvePort("COM1:", {}, none, folders());
    ASSERT_TRUE(port) << port.error();
    EXPECT_FALSE(port->device);
    EXPECT_EQ(port->profileFor(1), builtInDefaultProfile());
}

// Each open looks again: a changed variable or an edited file is what the next open goes by.
TEST_F(PortResolution, EachResolveFollowsTheEnvironmentAndTheFileAsTheyAreNow) {
    const auto deviceOf = [] {
        const auto port = resolvePort("COM1");
        return port ? port->device.value_or("built-in") : "failed: " + port.error();
    };
    EXPECT_EQ(deviceOf(), "built-in");
    temp.write("home/.config/qelsdk/ports.toml", "[COM1]\ndevice = \"/dev/ttyHOME\"\n");
    EXPECT_EQ(deviceOf(), "/dev/ttyHOME");
    temp.write("home/.config/qelsdk/ports.toml", "[COM1]\ndevice = \"/dev/ttyEDITED\"\n");
    EXPECT_EQ(deviceOf(), "/dev/ttyEDITED");
    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    temp.write("xdg/qelsdk/ports.toml", "[COM1]\ndevice = \"/dev/ttyXDG\"\n");
    EXPECT_EQ(deviceOf(), "/dev/ttyXDG");
    environment.set("QELSDK_CONFIG", "");
    EXPECT_EQ(deviceOf(), "built-in");
    environment.unset("QELSDK_CONFIG");
    environment.set("HOME", (temp.path() / "elsewhere").string());
    environment.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(deviceOf(), "built-in");
}

} // namespace
} // namespace qelsdk::config::test
