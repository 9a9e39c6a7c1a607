// SPDX-License-Identifier: MIT
// The library working simulated modules through their profiles: two kinds of module on one line,
// a module without latches, a module that refuses spanning reads. Port files and profiles come
// from temporary folders.
#include "ConfigTestSupport.h"
#include "SharedLine.h"

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"

#include <QELSDK.h>

#include <filesystem>
#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

constexpr std::int32_t kUnit1 = MODULE_ADDRESS_FLAG | 1;
constexpr std::int32_t kUnit3 = MODULE_ADDRESS_FLAG | 3;
const std::string kShipped = SHIPPED_PROFILES;

zarvell::sim::Config module(int unit, const std::string& profile, std::uint32_t inputs) {
    zarvell::sim::Config config;
    config.unit = unit;
    config.baud = 115200;
    config.diChannels = 16;
    config.doChannels = 16;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.fixedInputs = inputs;
    config.profile = profile;
    return config;
}

class ProfileSimulator : public IsolatedConfigTest {
protected:
    ProfileSimulator() { environment.set("QELSDK_PROFILE_DIR", kShipped); }

    void usePortFile(const std::string& text) {
        environment.set("QELSDK_CONFIG", temp.write("ports.toml", text).string());
    }
};

TEST_F(ProfileSimulator, TwoKindsOfModuleOnOneLine) {
    SharedLine line(
        {module(1, "", 0x00A5), module(3, kShipped + "/packed-registers.toml", 0x1234)});
    usePortFile("[BUS]\ndevice = \"" + line.path() +
                "\"\n[BUS.units.3]\nprofile = \"packed-registers\"\n");
    const int32_t port = uart_Open("BUS,115200");
    ASSERT_GT(port, 0) << lastError().message;

    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_TRUE(qel_ReadDIO(port, kUnit1, 8, 8, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0xA5u);
    ASSERT_TRUE(qel_ReadDIO(port, kUnit3, 16, 16, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0x1234u);

    ASSERT_TRUE(qel_WriteDO(port, kUnit3, 16, 0xBEEF)) << lastError().message;
    ASSERT_TRUE(qel_WriteDO(port, kUnit1, 8, 0x5A)) << lastError().message;
    EXPECT_EQ(line.module(1).outputs(), 0xBEEFu);
    EXPECT_EQ(line.module(0).outputs(), 0x5Au);

    // Inputs going low latch low; outputs that went on latched high.
    line.module(1).setInputs(0);
    ASSERT_TRUE(qel_ReadDIOLatch(port, kUnit3, 16, 16, QEL_LATCH_LOW, &di, &dout))
        << lastError().message;
    EXPECT_EQ(di, 0x1234u);
    ASSERT_TRUE(qel_ReadDIOLatch(port, kUnit3, 16, 16, QEL_LATCH_HIGH, &di, &dout))
        << lastError().message;
    EXPECT_EQ(dout, 0xBEEFu);
    ASSERT_TRUE(qel_ClearDIOLatch(port, kUnit3)) << lastError().message;
    EXPECT_EQ(line.module(1).latch(false, false), 0u);
    EXPECT_EQ(line.module(1).latch(true, true), 0u);
    // The default module's latches were not touched by unit 3's clear.
    EXPECT_EQ(line.module(0).latch(true, true), 0x5Au);
    uart_Close(port);
}

// The library and the simulator read every shipped profile alike: on a rig whose inputs follow
// its outputs, a write shows in DI, DO and the high latches, and a clear empties the latches.
TEST_F(ProfileSimulator, EveryShippedProfileWorksAPress) {
    for (const auto& entry : std::filesystem::directory_iterator(kShipped)) {
        SCOPED_TRACE(entry.path().string());
        zarvell::sim::Config config = module(1, entry.path().string(), 0);
        config.inputs = zarvell::sim::InputMode::Loopback;
        SharedLine line({config});
        usePortFile("");
        const auto session = Session::open(line.path() + ",115200", {entry.path().string()});
        ASSERT_TRUE(session) << lastError().message;
        Module& io = session->module();
        const config::Profile& profile = io.profileFor(1);

        ASSERT_TRUE(io.writeDo(kUnit1, 16, 0x8005)) << lastError().message;
        const auto values = io.readDio(kUnit1, 16, 16);
        ASSERT_TRUE(values) << lastError().message;
        EXPECT_EQ(values->di, 0x8005u);
        EXPECT_EQ(values->dout, 0x8005u);

        const auto high = io.readLatches(kUnit1, 16, 16, QEL_LATCH_HIGH);
        const bool clears = io.clearLatches(kUnit1);
        const auto low = io.readLatches(kUnit1, 16, 16, QEL_LATCH_LOW);
        if (!profile.place(config::Block::DiHighLatch)) {
            EXPECT_FALSE(high);
            EXPECT_FALSE(clears);
            EXPECT_FALSE(low);
            EXPECT_EQ(lastError().code, ErrorCode::NotInProfile);
            continue;
        }
        ASSERT_TRUE(high) << lastError().message;
        EXPECT_EQ(high->di, 0x8005u);
        EXPECT_EQ(high->dout, 0x8005u);
        EXPECT_TRUE(clears) << lastError().message;
        ASSERT_TRUE(low) << lastError().message;
        EXPECT_EQ(low->di, 0u);
        EXPECT_EQ(line.module(0).latch(true, false), 0u);
    }
}

TEST_F(ProfileSimulator, AModuleWithoutLatchesFailsLatchCallsWithoutAsking) {
    SharedLine line({module(1, kShipped + "/no-latches.toml", 0x0F)});
    usePortFile("");
    const auto session = Session::open(line.path() + ",115200", {"no-latches"});
    ASSERT_TRUE(session) << lastError().message;

    const auto values = session->module().readDio(kUnit1, 8, 8);
    ASSERT_TRUE(values) << lastError().message;
    EXPECT_EQ(values->di, 0x0Fu);
    EXPECT_FALSE(session->module().readLatches(kUnit1, 8, 8, QEL_LATCH_HIGH));
    EXPECT_EQ(lastError().code, ErrorCode::NotInProfile);
    EXPECT_EQ(lastError().reason, "the module has no DI high latch (profile no-latches)");
    EXPECT_FALSE(session->module().clearLatches(kUnit1));
    EXPECT_EQ(lastError().reason, "the module has no latch clear (profile no-latches)");
    EXPECT_EQ(line.module(0).requestsReceived(), 2u);
}

TEST_F(ProfileSimulator, AGatewayTypedAsADeviceTakesTheSessionsProfile) {
    zarvell::sim::Config config = module(1, kShipped + "/packed-registers.toml", 0x4321);
    config.listen = "rtu+tcp://127.0.0.1:0";
    zarvell::sim::Simulator gateway(config);
    std::string error;
    ASSERT_TRUE(gateway.start(&error)) << error;
    usePortFile("");
    const std::string device = "rtu+tcp://127.0.0.1:" + std::to_string(gateway.listenPort());

    const auto session = Session::open(device + ",115200", {"packed-registers"});
    ASSERT_TRUE(session) << lastError().message;
    const auto values = session->module().readDio(kUnit1, 16, 0);
    ASSERT_TRUE(values) << lastError().message;
    EXPECT_EQ(values->di, 0x4321u);
    EXPECT_EQ(session->module().profileFor(1).name, "packed-registers");

    const auto byDefault = Session::open(device + ",115200");
    ASSERT_TRUE(byDefault) << lastError().message;
    EXPECT_EQ(byDefault->module().profileFor(1), builtInDefaultProfile());
}

// Latch blocks with unmapped registers between them: a span is worth it on the wire, but this
// module answers it with exception 2.
constexpr const char* kGappy = R"(
span-reads = true
[di]
table = "input-registers"
start = 0
[do]
table = "holding-registers"
start = 0
[di-low-latch]
table = "input-registers"
start = 50
[do-low-latch]
table = "input-registers"
start = 60
[di-high-latch]
table = "input-registers"
start = 70
[do-high-latch]
table = "input-registers"
start = 80
)";

TEST_F(ProfileSimulator, ASpanRefusedWithExceptionTwoFallsBackForTheSession) {
    const std::string gappy = temp.write("gappy.toml", kGappy).string();
    SharedLine line({module(1, gappy, 0x00FF)});
    line.module(0).setInputs(0);
    usePortFile("");
    const auto session = Session::open(line.path() + ",115200", {gappy});
    ASSERT_TRUE(session) << lastError().message;

    const auto low = session->module().readLatches(kUnit1, 8, 8, QEL_LATCH_LOW);
    ASSERT_TRUE(low) << lastError().message;
    EXPECT_EQ(low->di, 0xFFu);
    EXPECT_EQ(line.module(0).requestsReceived(), 3u); // the span, then one per block
    const auto high = session->module().readLatches(kUnit1, 8, 8, QEL_LATCH_HIGH);
    ASSERT_TRUE(high) << lastError().message;
    EXPECT_EQ(line.module(0).requestsReceived(), 5u); // no second try at a span
}

TEST_F(ProfileSimulator, AProfileThatFailsToLoadFailsTheOpen) {
    SharedLine line({module(1, "", 0)});
    usePortFile("[BUS]\ndevice = \"" + line.path() + "\"\nprofile = \"./site.toml\"\n");
    temp.write("site.toml", "[di]\ntable = \"coil\"\nstart = 0\n");
    EXPECT_EQ(uart_Open("BUS,115200"), -1);
    EXPECT_EQ(lastError().code, ErrorCode::PortFileError);
    EXPECT_NE(lastError().message.find((temp.path() / "site.toml").string() +
                                       ":2:9: [di] table \"coil\" is not one of"),
              std::string::npos)
        << lastError().message;

    EXPECT_FALSE(Session::open(line.path() + ",115200", {"nowhere"}));
    EXPECT_EQ(lastError().code, ErrorCode::ProfileError);
    EXPECT_NE(lastError().message.find("no profile named \"nowhere\""), std::string::npos)
        << lastError().message;
    EXPECT_EQ(line.module(0).requestsReceived(), 0u);
}

} // namespace
} // namespace qelsdk::config::test
