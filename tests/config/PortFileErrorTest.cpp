// SPDX-License-Identifier: MIT
// Broken port files: each fails naming the file, the place and the key or value; no setting is
// dropped or replaced quietly.
#include "profiles/PortFile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qelsdk::config::test {
namespace {

struct BrokenPortFile {
    const char* name;
    const char* text;
    std::vector<const char*> messageParts;
};

void PrintTo(const BrokenPortFile& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenPortFileTest : public ::testing::TestWithParam<BrokenPortFile> {};

TEST_P(BrokenPortFileTest, FailsNamingTheFileAndTheKey) {
    const BrokenPortFile& broken = GetParam();
    const auto file = PortFile::parse(broken.text, "/etc/qelsdk/ports.toml");
    ASSERT_FALSE(file) << "accepted: " << broken.text;
    EXPECT_EQ(file.error().rfind("/etc/qelsdk/ports.toml:", 0), 0u) << file.error();
    for (const char* part : broken.messageParts)
        EXPECT_NE(file.error().find(part), std::string::npos)
            << "'" << part << "' missing from: " << file.error();
}

const BrokenPortFile kBrokenPortFiles[] = {
    {"SyntaxError", "[COM1]\ndevice = /dev/ttyUSB0\n", {"ports.toml:2:"}},
    {"KeyOutsideAPort", "device = \"/dev/ttyUSB0\"\n", {":1:", "device must be a table"}},
    {"UnknownKey", "[COM1]\nbaud = 9600\n", {":2:1: unknown key '[COM1] baud'", "expected device"}},
    {"DeviceNotAbsolute",
     "[COM1]\ndevice = \"ttyUSB0\"\n",
     {":2:10: [COM1] device \"ttyUSB0\" is none of"}},
    {"DeviceEmpty", "[COM1]\ndevice = \"\"\n", {"[COM1] device \"\" is none of"}},
    {"DeviceUnknownScheme", "[GW1]\ndevice = \"udp://10.0.0.1:502\"\n", {"[GW1] device \"udp://"}},
    {"TcpWithoutHost", "[GW1]\ndevice = \"tcp://\"\n", {"[GW1] device \"tcp://\""}},
    {"TcpPortOutOfRange",
     "[GW1]\ndevice = \"tcp://gw:70000\"\n",
     {"[GW1] device \"tcp://gw:70000\": the port must be 1-65535 in decimal digits, not "
      "\"70000\""}},
    {"TcpEmptyPort", "[GW1]\ndevice = \"tcp://gw:\"\n", {"\"tcp://gw:\": no port after ':'"}},
    {"RtuOverTcpWithoutPort",
     "[GW1]\ndevice = \"rtu+tcp://gw\"\n",
     {"\"rtu+tcp://gw\": needs a port: rtu+tcp://HOST:PORT"}},
    {"Ipv6WithoutBrackets",
     "[GW1]\ndevice = \"tcp://fe80::1:502\"\n",
     {"an IPv6 address goes in brackets: [fe80::1]:502"}},
    // Refused here with the reason the open would give, not taken and then failed at the open.
    {"TcpHostWithABracket",
     "[GW1]\ndevice = \"tcp://a]b:502\"\n",
     {"[GW1] device \"tcp://a]b:502\": the host \"a]b\" holds \"]\""}},
    {"TcpEmptyBrackets",
     "[GW1]\ndevice = \"tcp://[]:502\"\n",
     {"\"tcp://[]:502\": no address in the brackets"}},
    {"DeviceNotText", "[COM1]\ndevice = 3\n", {"[COM1] device must be a string, not an integer"}},
    {"Rs485Unknown",
     "[COM1]\nrs485 = \"yes\"\n",
     {"[COM1] rs485 \"yes\" is not one of \"off\", \"kernel\", \"rts\""}},
    {"RtsActiveUnknown",
     "[COM1]\nrs485 = \"rts\"\nrts-active = \"up\"\n",
     {"[COM1] rts-active \"up\" is not one of \"high\", \"low\""}},
    {"RtsDelayTooLong",
     "[COM1]\nrs485 = \"kernel\"\nrts-delay-before-us = 1000001\n",
     {"[COM1] rts-delay-before-us 1000001 is outside 0-1000000"}},
    {"RtsDelayNegative",
     "[COM1]\nrs485 = \"rts\"\nrts-delay-after-us = -1\n",
     {"[COM1] rts-delay-after-us -1 is outside 0-1000000"}},
    {"RtsSettingWithoutRs485",
     "[COM1]\nrts-active = \"low\"\n",
     {":2:14: [COM1] rts-active needs rs485 = \"kernel\" or \"rts\""}},
    {"RtsDelayWithRs485Off",
     "[COM1]\nrs485 = \"off\"\nrts-delay-after-us = 5\n",
     {"[COM1] rts-delay-after-us needs rs485"}},
    {"Rs485OnAGateway",
     "[GW1]\ndevice = \"tcp://gw\"\nrs485 = \"kernel\"\n",
     {"[GW1] rs485 applies to a serial device, not to tcp://gw"}},
    {"ParityUnknown",
     "[COM1]\nparity = \"even\"\n",
     {"[COM1] parity \"even\" is not one of \"N\", \"E\", \"O\""}},
    {"StopBitsOutOfRange", "[COM1]\nstop-bits = 3\n", {"[COM1] stop-bits 3 is outside 1-2"}},
    {"ParityOnAGateway",
     "[GW1]\ndevice = \"rtu+tcp://gw:4001\"\nparity = \"E\"\n",
     {"[GW1] parity applies to a serial device, not to rtu+tcp://gw:4001 (set it in the gateway)"}},
    {"EchoUnknown",
     "[COM1]\necho = \"maybe\"\n",
     {"[COM1] echo \"maybe\" is not one of \"off\", \"on\", \"auto\""}},
    {"TimeoutZero",
     "[COM1]\nresponse-timeout-ms = 0\n",
     {"[COM1] response-timeout-ms 0 is outside 1-10000"}},
    {"TimeoutTooLong",
     "[COM1]\nresponse-timeout-ms = 10001\n",
     {"response-timeout-ms 10001 is outside 1-10000"}},
    {"RetriesTooMany", "[COM1]\nretries = 6\n", {"[COM1] retries 6 is outside 0-5"}},
    {"RetriesAsText",
     "[COM1]\nretries = \"1\"\n",
     {"[COM1] retries must be an integer, not a string"}},
    {"ProfileNeitherNameNorPath",
     "[COM1]\nprofile = \"my module\"\n",
     {":2:11: [COM1] profile \"my module\" is neither a NAME"}},
    {"UnitZero",
     "[COM1.units.0]\nprofile = \"a\"\n",
     {"[COM1.units] \"0\" is not a unit number 1-247"}},
    {"UnitTooHigh", "[COM1.units.248]\nprofile = \"a\"\n", {"\"248\" is not a unit number 1-247"}},
    {"UnitWithLeadingZero", "[COM1.units.03]\nprofile = \"a\"\n", {"\"03\" is not a unit number"}},
    {"UnitNotANumber", "[COM1.units.plc]\nprofile = \"a\"\n", {"\"plc\" is not a unit number"}},
    {"UnitWithAnotherKey",
     "[COM1.units.3]\nprofile = \"a\"\nretries = 1\n",
     {"unknown key '[COM1.units.3] retries'", "expected profile"}},
    {"UnitWithoutProfile", "[COM1.units.3]\n", {"[COM1.units.3] has no profile"}},
    {"UnitsNotATable",
     "[COM1]\nunits = 3\n",
     {"[COM1] units must be a table of unit numbers ([COM1.units.3])"}},
    {"NameWithColon",
     "[\"COM1:\"]\ndevice = \"/dev/ttyS0\"\n",
     {"port name \"COM1:\" ends in ':'; write it without, [COM1] serves both"}},
    {"NameWithBlank", "[\"GW 1\"]\n", {"port name \"GW 1\" holds a comma, a blank"}},
    {"NameWithComma", "[\"GW,1\"]\n", {"port name \"GW,1\" holds a comma"}},
    {"NameEmpty", "[\"\"]\n", {"port name \"\" is empty"}},
    {"SamePortInAnotherCase",
     "[com1]\n[COM1]\n",
     {":2:2: [COM1] names the same port as [com1] at /etc/qelsdk/ports.toml:1:2"}},
};

INSTANTIATE_TEST_SUITE_P(PortFiles, BrokenPortFileTest, ::testing::ValuesIn(kBrokenPortFiles),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace qelsdk::config::test
