// SPDX-License-Identifier: MIT
// Real lines and gateways: Modbus TCP and RTU over TCP on 127.0.0.1, the connect deadline, a line
// that echoes each request, RS-485 modes a pseudo-terminal must refuse, and the port file naming
// the device.
#include "FakeSlave.h"
#include "PseudoTerminal.h"
#include "TempPortFile.h"

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"

#include <QELSDK.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk::test {
namespace {

constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;
using std::chrono::milliseconds;

std::string tcp(const char* scheme, int port) {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port);
}

TEST(Network, ModbusTcpCarriesTheRequestsBehindMbapHeaders) {
    FakeSlave gateway(Wire::Mbap);
    gateway.script({{1, 2, 1, 0xA5}, {1, 1, 1, 0x3C}});
    const int32_t port = uart_Open((tcp("tcp://", gateway.tcpPort()) + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    ASSERT_TRUE(qel_ReadDIO(port, kAddress, 8, 8, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0xA5u);
    EXPECT_EQ(dout, 0x3Cu);
    const std::vector<Bytes> requests = gateway.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (Bytes{0, 1, 0, 0, 0, 6, 1, 2, 0, 0, 0, 8}));
    EXPECT_EQ(requests[1], (Bytes{0, 2, 0, 0, 0, 6, 1, 1, 0, 0, 0, 8}));

    // Another unit's answer is refused, and named so.
    gateway.script({{2, 5, 1, 0, 0xFF, 0}});
    EXPECT_FALSE(qel_ClearDIOLatch(port, kAddress));
    EXPECT_EQ(lastError().code, ErrorCode::OtherUnit) << lastError().message;
    EXPECT_NE(lastError().message.find("127.0.0.1:" + std::to_string(gateway.tcpPort())),
              std::string::npos)
        << lastError().message;
    uart_Close(port);
}

TEST(Network, RtuOverTcpTakesTheReplyAfterNoise) {
    FakeSlave server(Wire::Rtu);
    server.scriptBursts({Burst{{0x00, 0xFF}}, Burst{withCrc({1, 2, 1, 0x81}), milliseconds(30)}});
    const int32_t port = uart_Open((tcp("rtu+tcp://", server.tcpPort()) + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    ASSERT_TRUE(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0x81u);
    EXPECT_EQ(server.requests(), (std::vector<Bytes>{withCrc({1, 2, 0, 0, 0, 8})}));
    uart_Close(port);
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(Network, ARefusedConnectionFailsTheOpenNamingHostAndPort) {
    const int port = closedPort();
    for (const char* scheme : {"tcp://", "rtu+tcp://"}) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(uart_Open((tcp(scheme, port) + ",9600").c_str()), -1);
        EXPECT_NE(
            lastError().message.find("connection refused by 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
            << lastError().message;
    }
}

// A listener whose backlog is full takes no more connections and sends nothing back: the connect
// must give up by its deadline.
TEST(Network, AGatewayThatNeverAnswersFailsTheOpenByItsDeadline) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        // Non-blocking: each attempt stays pending in the full backlog.
        (void)connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), size);
    }
    EXPECT_EQ(uart_Open((tcp("tcp://", ntohs(address.sin_port)) + ",9600").c_str()), -1);
    EXPECT_EQ(lastError().code, ErrorCode::NoResponse) << lastError().message;
    EXPECT_NE(lastError().message.find("no answer from 127.0.0.1:"), std::string::npos)
        << lastError().message;
    for (const int fd : fillers)
        close(fd);
    close(listener);
}

TEST(Network, MalformedAddressesAreRefusedBeforeAnyConnect) {
    for (const char* connection :
         {"tcp://,9600", "tcp://:502,9600", "rtu+tcp://127.0.0.1,9600", "tcp://[::1,9600",
          "tcp://::1:502,9600", "tcp://127.0.0.1:0,9600", "tcp://127.0.0.1:65536,9600"}) {
        SCOPED_TRACE(connection);
        EXPECT_EQ(uart_Open(connection), -1);
        EXPECT_EQ(lastError().code, ErrorCode::InvalidConnectionString) << lastError().message;
    }
}

// A line that echoes each request, through the port file's echo setting.
struct EchoCase {
    const char* name;
    const char* mode;
    Echoing line;
    bool clear; // a Clear (whose reply equals its request) instead of a Read
    bool answers;
    ErrorCode expected;
    milliseconds replyAfter{40}; // a real module's: after the request and the frame gap
    const char* reasonPart = ""; // in the reason when the call fails
    int baud = 9600;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class EchoModes : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoModes, DropTheEchoAndTakeTheReply) {
    const EchoCase& c = GetParam();
    PseudoTerminal pty;
    const TempPortFile file("[BUS]\ndevice = \"" + pty.path() + "\"\necho = \"" + c.mode + "\"\n");
    FakeSlave module(pty.masterFd(), c.line);
    const Bytes reply = c.clear ? withCrc({1, 5, 1, 0, 0xFF, 0}) : withCrc({1, 2, 1, 0x42});
    if (c.answers)
        module.scriptBursts({Burst{reply, c.replyAfter}});
    else
        module.scriptBursts({});
    const int32_t port = uart_Open(("BUS," + std::to_string(c.baud)).c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    const bool ok =
        c.clear ? qel_ClearDIOLatch(port, kAddress) : qel_ReadDIO(port, kAddress, 8, 0, &di, &dout);
    EXPECT_EQ(ok, c.expected == ErrorCode::None) << lastError().message;
    EXPECT_EQ(lastError().code, c.expected) << lastError().message;
    EXPECT_NE(lastError().reason.find(c.reasonPart), std::string::npos) << lastError().reason;
    if (ok && !c.clear) {
        EXPECT_EQ(di, 0x42u);
    }
    uart_Close(port);
}

// Where an echo and a reply are told apart by when they came, the rows run at 1200 baud, whose
// times leave a loaded machine room: the request's 8 bytes take 67 ms there, so an echo on a
// wire is whole after that, and a reply could not be whole before 162 ms.
constexpr int kSlowLine = 1200;
constexpr Echoing kWireEcho{true, false, milliseconds(90)};
constexpr milliseconds kAtOnce{0};
constexpr const char* kMayNotEcho = "the line may not echo";

INSTANTIATE_TEST_SUITE_P(
    Lines, EchoModes,
    ::testing::Values(
        EchoCase{"OnRead", "on", {true}, false, true, ErrorCode::None},
        EchoCase{"OnClear", "on", {true}, true, true, ErrorCode::None},
        EchoCase{"OnButNoEcho", "on", {false}, false, true, ErrorCode::BadReply, {}, kMayNotEcho},
        // The Clear's reply passes for its echo; then nothing comes.
        EchoCase{
            "OnButNoEchoClear", "on", {false}, true, true, ErrorCode::NoResponse, {}, kMayNotEcho},
        EchoCase{"OnDamagedEcho",
                 "on",
                 {true, true},
                 false,
                 true,
                 ErrorCode::BadReply,
                 {},
                 "echo mismatch"},
        EchoCase{"AutoEchoedRead", "auto", {true}, false, true, ErrorCode::None},
        EchoCase{"AutoEchoedClear", "auto", {true}, true, true, ErrorCode::None},
        EchoCase{"AutoPlainRead", "auto", {false}, false, true, ErrorCode::None},
        EchoCase{"AutoPlainClear", "auto", {false}, true, true, ErrorCode::None},
        // A module that answers at once, as the unpaced simulator does: its reply is as early
        // as an echo, and nothing follows it.
        EchoCase{"AutoPlainClearAtOnce",
                 "auto",
                 {false},
                 true,
                 true,
                 ErrorCode::None,
                 kAtOnce,
                 "",
                 kSlowLine},
        EchoCase{"AutoEchoedClearAtOnce",
                 "auto",
                 {true},
                 true,
                 true,
                 ErrorCode::None,
                 kAtOnce,
                 "",
                 kSlowLine},
        // The echo of a Clear on a wire is not its reply.
        EchoCase{"AutoEchoedClearUnanswered",
                 "auto",
                 kWireEcho,
                 true,
                 false,
                 ErrorCode::NoResponse,
                 {},
                 "",
                 kSlowLine},
        // Without echo handling the echo is one more frame that is not the reply, passed over.
        EchoCase{"OffEchoedRead", "off", {true}, false, true, ErrorCode::None}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PortFileLine, RetriesAfterNoReplyAsOftenAsTheFileSays) {
    for (const int retries : {0, 1}) {
        SCOPED_TRACE(retries);
        // A terminal never opened before: its master's reads wait for the library's open.
        PseudoTerminal pty;
        const TempPortFile file("[BUS]\ndevice = \"" + pty.path() +
                                "\"\nretries = " + std::to_string(retries) + "\n");
        FakeSlave module(pty.masterFd(), {});
        module.script({{}, withCrc({1, 2, 1, 0x42})});
        const int32_t port = uart_Open("BUS,115200");
        ASSERT_GT(port, 0) << lastError().message;
        std::uint32_t di = 0, dout = 0;
        EXPECT_EQ(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout), retries == 1)
            << lastError().message;
        EXPECT_EQ(module.requests().size(), static_cast<std::size_t>(1 + retries));
        uart_Close(port);
    }
}

TEST(PortFileLine, TheModuleWorksFromTheProfileTheFileNames) {
    PseudoTerminal pty;
    const TempPortFile file("[BUS]\ndevice = \"" + pty.path() + "\"\nprofile = \"" +
                            QELSDK_PROFILES_DIR "/packed-registers.toml\"\n");
    FakeSlave module(pty.masterFd(), {});
    module.script({withCrc({1, 4, 2, 0x00, 0x42})});
    const int32_t port = uart_Open("BUS,115200");
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    EXPECT_TRUE(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0x42u);
    EXPECT_EQ(module.requests(), (std::vector<Bytes>{withCrc({1, 4, 0, 30, 0, 1})}));
    uart_Close(port);
}

// A pseudo-terminal keeps the stop-bit flag and the parity check, not the parity itself; the
// session says what the library set.
TEST(PortFileLine, ParityAndStopBitsApplyWhereTheLineDoesNotNameThem) {
    struct Case {
        const char* what;
        const char* keys;
        LineSettings line; // port and baud filled in below
        char parity;
        int stopBits;
    };
    LineSettings named;
    named.parity = 'N';
    named.stopBits = 1;
    named.parityNamed = named.stopBitsNamed = true;
    LineSettings stopBitsOnly;
    stopBitsOnly.stopBits = 2;
    stopBitsOnly.stopBitsNamed = true;
    const Case cases[] = {
        {"the file's 8E2", "parity = \"E\"\nstop-bits = 2\n", {}, 'E', 2},
        {"a connection string naming 8N1 wins", "parity = \"E\"\nstop-bits = 2\n", named, 'N', 1},
        {"the tool's --stop-bits beside the file's parity", "parity = \"O\"\nstop-bits = 1\n",
         stopBitsOnly, 'O', 2},
        {"nothing in the file: 8N1", "", {}, 'N', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        const TempPortFile file("[LINE]\ndevice = \"" + pty.path() + "\"\n" + c.keys);
        LineSettings line = c.line;
        line.port = "LINE";
        line.baud = 9600;
        const auto session = Session::open(line);
        ASSERT_NE(session, nullptr) << lastError().message;
        ASSERT_NE(session->port(), nullptr);
        EXPECT_EQ(session->port()->line().parity, c.parity);
        EXPECT_EQ(session->port()->line().stopBits, c.stopBits);
        const termios applied = pty.settings();
        EXPECT_EQ((applied.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((applied.c_iflag & INPCK) != 0, c.parity != 'N');
    }
    // The connection string's long form names the format.
    const std::optional<LineSettings> parsed = parseConnectionString("LINE,9600,E,8,2");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->parityNamed && parsed->stopBitsNamed);
    EXPECT_FALSE(parseConnectionString("LINE,9600")->parityNamed);
}

TEST(RS485, APseudoTerminalRefusesBothModes) {
    PseudoTerminal pty;
    struct Case {
        const char* mode;
        std::string reason;
    };
    for (const Case& c : {Case{"kernel", "no RS-485 mode in the driver of " + pty.path()},
                          Case{"rts", "cannot drive RTS on " + pty.path()}}) {
        SCOPED_TRACE(c.mode);
        const TempPortFile file("[BUS]\ndevice = \"" + pty.path() + "\"\nrs485 = \"" + c.mode +
                                "\"\n");
        EXPECT_EQ(uart_Open("BUS,9600"), -1);
        EXPECT_EQ(lastError().code, ErrorCode::PortSetupFailed) << lastError().message;
        EXPECT_NE(lastError().message.find(c.reason), std::string::npos) << lastError().message;
        // Refused without leaving the port held.
        const int32_t port = uart_Open((pty.path() + ",9600").c_str());
        EXPECT_GT(port, 0) << lastError().message;
        uart_Close(port);
    }
}

TEST(PortFileDevice, AnAliasLeadsToItsDeviceAndTheComVariableWins) {
    PseudoTerminal pty;
    FakeSlave gateway(Wire::Mbap);
    const TempPortFile file(
        "[GW1]\ndevice = \"tcp://127.0.0.1:" + std::to_string(gateway.tcpPort()) +
        "\"\n[COM5]\ndevice = \"/dev/ttyQELSDK-none\"\n");
    // The tests' environment may point COMn elsewhere; this test decides for COM5 itself.
    const char* outside = std::getenv("QELSDK_COM5");
    const std::string kept = outside ? outside : "";
    unsetenv("QELSDK_COM5");
    const int32_t viaAlias = uart_Open("gw1,9600");
    ASSERT_GT(viaAlias, 0) << lastError().message;
    uart_Close(viaAlias);

    EXPECT_EQ(uart_Open("COM5:,9600"), -1);
    EXPECT_NE(lastError().message.find("/dev/ttyQELSDK-none"), std::string::npos)
        << lastError().message;
    setenv("QELSDK_COM5", pty.path().c_str(), 1);
    const int32_t viaVariable = uart_Open("COM5:,9600");
    if (outside)
        setenv("QELSDK_COM5", kept.c_str(), 1);
    else
        unsetenv("QELSDK_COM5");
    EXPECT_GT(viaVariable, 0) << lastError().message;
    uart_Close(viaVariable);
}

TEST(PortFileDevice, ABrokenFileFailsTheOpenWithTheReadersMessage) {
    const TempPortFile file("[COM1]\necho = \"sometimes\"\n");
    EXPECT_EQ(uart_Open("COM1:,9600"), -1);
    EXPECT_EQ(lastError().code, ErrorCode::PortFileError);
    EXPECT_NE(lastError().message.find(file.path()), std::string::npos) << lastError().message;
}

} // namespace
} // namespace qelsdk::test
