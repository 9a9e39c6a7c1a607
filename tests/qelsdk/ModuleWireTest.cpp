// SPDX-License-Identifier: MIT
// The module's requests and the shaping of replies, byte for byte, against a scripted slave: on
// the built-in map and through the shipped profiles (packed registers, latches in coils, spans).
#include "FakeSlave.h"
#include "FdModule.h"
#include "ModuleOperations.h"

#include "qelsdk/Error.h"
#include "qelsdk/Module.h"
#include "profiles/Profile.h"

#include <QELSDK.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <optional>

namespace qelsdk::test {
namespace {

config::Profile shipped(const char* name) {
    auto profile = config::readProfileFile(std::filesystem::path(QELSDK_PROFILES_DIR) /
                                           (std::string(name) + ".toml"));
    EXPECT_TRUE(profile) << profile.error();
    return profile ? *profile : config::Profile{};
}

// The map a case works through. nullptr: the module as opened, on the built-in map.
using MakeProfile = config::Profile (*)();
constexpr MakeProfile kBuiltIn = nullptr;
config::Profile packed() {
    return shipped("packed-registers");
}
config::Profile packedWithSpans() {
    config::Profile profile = packed();
    profile.spanReads = true;
    return profile;
}
config::Profile coilLatches() {
    return shipped("coil-latches");
}

struct WireCase {
    const char* name;
    MakeProfile profile;
    Operation operation;
    std::vector<Bytes> requests; // without CRC
    std::vector<Bytes> replies;  // without CRC
    DioValues expected;
};

void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

class ModuleWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(ModuleWire, SendsTheMappedRequestsAndShapesTheValues) {
    const WireCase& c = GetParam();
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    if (c.profile != nullptr)
        module.setProfiles(c.profile());
    std::vector<Bytes> replies;
    for (const Bytes& reply : c.replies)
        replies.push_back(withCrc(reply));
    slave.script(replies);

    const std::optional<DioValues> values = c.operation(module);

    ASSERT_TRUE(values) << lastError().message;
    EXPECT_EQ(lastError().code, ErrorCode::None);
    std::vector<Bytes> expectedRequests;
    for (const Bytes& request : c.requests)
        expectedRequests.push_back(withCrc(request));
    EXPECT_EQ(slave.requests(), expectedRequests);
    EXPECT_EQ(values->di, c.expected.di);
    EXPECT_EQ(values->dout, c.expected.dout);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ModuleWire,
    ::testing::Values(
        WireCase{"Dio8x8",
                 kBuiltIn,
                 readDio(kUnit1, 8, 8),
                 {{1, 2, 0, 0, 0, 8}, {1, 1, 0, 0, 0, 8}},
                 {{1, 2, 1, 0xA5}, {1, 1, 1, 0x3C}},
                 {0xA5, 0x3C}},
        // Padding bits of the last byte are set by this slave: they must not leak above the total.
        WireCase{"Dio9x1PaddingIgnored",
                 kBuiltIn,
                 readDio(kUnit1, 9, 1),
                 {{1, 2, 0, 0, 0, 9}, {1, 1, 0, 0, 0, 1}},
                 {{1, 2, 2, 0xFF, 0xFF}, {1, 1, 1, 0xFF}},
                 {0x1FF, 0x1}},
        WireCase{"Dio32x16",
                 kBuiltIn,
                 readDio(kUnit1, 32, 16),
                 {{1, 2, 0, 0, 0, 32}, {1, 1, 0, 0, 0, 16}},
                 {{1, 2, 4, 0x01, 0x02, 0x03, 0x84}, {1, 1, 2, 0x34, 0x12}},
                 {0x84030201, 0x1234}},
        WireCase{"DioNoInputs",
                 kBuiltIn,
                 readDio(kUnit1, 0, 8),
                 {{1, 1, 0, 0, 0, 8}},
                 {{1, 1, 1, 0x81}},
                 {0, 0x81}},
        WireCase{"DioNoChannelsNoTraffic", kBuiltIn, readDio(kUnit1, 0, 0), {}, {}, {0, 0}},
        WireCase{"DioUnit247",
                 kBuiltIn,
                 readDio(MODULE_ADDRESS_FLAG | 247, 1, 0),
                 {{247, 2, 0, 0, 0, 1}},
                 {{247, 2, 1, 0x01}},
                 {1, 0}},
        // Both latch blocks of a type come in one request spanning DI start .. DO start + total.
        WireCase{"LowLatches8x8OneRequest",
                 kBuiltIn,
                 readLatches(8, 8, QEL_LATCH_LOW),
                 {{1, 2, 0, 64, 0, 40}},
                 {{1, 2, 5, 0x12, 0xFF, 0xFF, 0xFF, 0x34}},
                 {0x12, 0x34}},
        WireCase{"HighLatches32x32",
                 kBuiltIn,
                 readLatches(32, 32, QEL_LATCH_HIGH),
                 {{1, 2, 0, 128, 0, 64}},
                 {{1, 2, 8, 1, 2, 3, 4, 5, 6, 7, 0x88}},
                 {0x04030201, 0x88070605}},
        WireCase{"HighLatches1x9",
                 kBuiltIn,
                 readLatches(1, 9, QEL_LATCH_HIGH),
                 {{1, 2, 0, 128, 0, 41}},
                 {{1, 2, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                 {0x1, 0x1FF}},
        WireCase{"LowLatchesInputsOnly",
                 kBuiltIn,
                 readLatches(16, 0, QEL_LATCH_LOW),
                 {{1, 2, 0, 64, 0, 16}},
                 {{1, 2, 2, 0x00, 0x80}},
                 {0x8000, 0}},
        WireCase{"HighLatchesOutputsOnly",
                 kBuiltIn,
                 readLatches(0, 9, QEL_LATCH_HIGH),
                 {{1, 2, 0, 160, 0, 9}},
                 {{1, 2, 2, 0x00, 0x01}},
                 {0, 0x100}},
        WireCase{"Clear",
                 kBuiltIn,
                 clearLatches(kUnit1),
                 {{1, 5, 1, 0, 0xFF, 0}},
                 {{1, 5, 1, 0, 0xFF, 0}},
                 {}},
        // Bits above the total are not sent.
        WireCase{"Write9",
                 kBuiltIn,
                 writeDo(9, 0xFFFFFFFF),
                 {{1, 15, 0, 0, 0, 9, 2, 0xFF, 0x01}},
                 {{1, 15, 0, 0, 0, 9}},
                 {}},
        WireCase{"Write32",
                 kBuiltIn,
                 writeDo(32, 0x80000001),
                 {{1, 15, 0, 0, 0, 32, 4, 0x01, 0, 0, 0x80}},
                 {{1, 15, 0, 0, 0, 32}},
                 {}},
        WireCase{"Write1",
                 kBuiltIn,
                 writeDo(1, 0xFFFFFFFE),
                 {{1, 15, 0, 0, 0, 1, 1, 0x00}},
                 {{1, 15, 0, 0, 0, 1}},
                 {}},
        WireCase{"WriteNoOutputsNoTraffic", kBuiltIn, writeDo(0, 0xFF), {}, {}, {}},
        // Through the shipped profiles. Channels above the total are masked off, whatever the
        // register holds.
        WireCase{"PackedDio8x8",
                 packed,
                 readDio(kUnit1, 8, 8),
                 {{1, 4, 0, 30, 0, 1}, {1, 3, 0, 40, 0, 1}},
                 {{1, 4, 2, 0x00, 0xA5}, {1, 3, 2, 0x12, 0x3C}},
                 {0xA5, 0x3C}},
        // Channel 16 on is the block's second register; channel 0 is bit 0 of the first.
        WireCase{"PackedDio32x17",
                 packed,
                 readDio(kUnit1, 32, 17),
                 {{1, 4, 0, 30, 0, 2}, {1, 3, 0, 40, 0, 2}},
                 {{1, 4, 4, 0x80, 0x01, 0x00, 0x02}, {1, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
                 {0x00028001, 0x1FFFF}},
        WireCase{"PackedLatchesOneRequestPerBlock",
                 packed,
                 readLatches(8, 8, QEL_LATCH_LOW),
                 {{1, 4, 0, 50, 0, 1}, {1, 4, 0, 52, 0, 1}},
                 {{1, 4, 2, 0x00, 0x12}, {1, 4, 2, 0x00, 0x34}},
                 {0x12, 0x34}},
        WireCase{"PackedLatchesSpanning",
                 packedWithSpans,
                 readLatches(8, 20, QEL_LATCH_HIGH),
                 {{1, 4, 0, 54, 0, 4}},
                 {{1, 4, 8, 0x00, 0x12, 0xFF, 0xFF, 0x56, 0x34, 0xFF, 0xF7}},
                 {0x12, 0x75634}},
        WireCase{"PackedWrite9",
                 packed,
                 writeDo(9, 0xFFFFFFFF),
                 {{1, 16, 0, 40, 0, 1, 2, 0x01, 0xFF}},
                 {{1, 16, 0, 40, 0, 1}},
                 {}},
        WireCase{"PackedWrite20",
                 packed,
                 writeDo(20, 0x000A5A5A),
                 {{1, 16, 0, 40, 0, 2, 4, 0x5A, 0x5A, 0x00, 0x0A}},
                 {{1, 16, 0, 40, 0, 2}},
                 {}},
        WireCase{"PackedClearWritesTheRegister",
                 packed,
                 clearLatches(),
                 {{1, 6, 0, 60, 0, 1}},
                 {{1, 6, 0, 60, 0, 1}},
                 {}},
        WireCase{"CoilLatchesSpanning",
                 coilLatches,
                 readLatches(8, 8, QEL_LATCH_LOW),
                 {{1, 1, 0, 100, 0, 40}},
                 {{1, 1, 5, 0x12, 0xFF, 0xFF, 0xFF, 0x34}},
                 {0x12, 0x34}},
        WireCase{"CoilLatchesClearWrittenOn",
                 coilLatches,
                 clearLatches(),
                 {{1, 5, 1, 44, 0xFF, 0}},
                 {{1, 5, 1, 44, 0xFF, 0}},
                 {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Replies that must fail a call, each with its own reason. A good reply follows each fault: the
// fault must not poison the next call.
struct FaultCase {
    const char* name;
    Operation operation;
    Bytes reply; // sent verbatim (CRC included where there is one)
    ErrorCode code;
    const char* messagePart;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ModuleFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModuleFault, FailsWithTheReasonAndRecovers) {
    const FaultCase& c = GetParam();
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    slave.script({c.reply, withCrc({1, 2, 1, 0x5A})});

    EXPECT_FALSE(c.operation(module));
    EXPECT_EQ(lastError().code, c.code) << lastError().message;
    EXPECT_NE(lastError().message.find(c.messagePart), std::string::npos) << lastError().message;
    // Every reason names where it happened.
    EXPECT_NE(lastError().message.find("unit 1"), std::string::npos) << lastError().message;
    EXPECT_NE(lastError().message.find("on socketpair"), std::string::npos) << lastError().message;

    const auto next = module.readDio(kUnit1, 8, 0);
    ASSERT_TRUE(next) << lastError().message;
    EXPECT_EQ(next->di, 0x5Au);
}

Bytes corruptCrc(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}
Bytes append(Bytes frame, const Bytes& extra) {
    frame.insert(frame.end(), extra.begin(), extra.end());
    return frame;
}
const Operation kRead8 = readDio(kUnit1, 8, 0);

INSTANTIATE_TEST_SUITE_P(
    Replies, ModuleFault,
    ::testing::Values(
        FaultCase{"OtherUnit", kRead8, withCrc({2, 2, 1, 0x01}), ErrorCode::OtherUnit,
                  "from unit 2"},
        FaultCase{"BadCrc", kRead8, corruptCrc(withCrc({1, 2, 1, 0x01})), ErrorCode::CrcError,
                  "CRC"},
        FaultCase{"Truncated", kRead8, {1, 2, 1}, ErrorCode::TruncatedReply, "unit 1"},
        FaultCase{"NoReply", kRead8, {}, ErrorCode::NoResponse, "no response from unit 1 within"},
        FaultCase{"IllegalFunction", kRead8, withCrc({1, 0x82, 1}), ErrorCode::Exception,
                  "exception 1 (illegal function: the module does not do this request"},
        FaultCase{"IllegalAddress", kRead8, withCrc({1, 0x82, 2}), ErrorCode::Exception,
                  "exception 2 (illegal data address: no such channel or register"},
        FaultCase{"IllegalValue", kRead8, withCrc({1, 0x82, 3}), ErrorCode::Exception,
                  "exception 3 (illegal data value: "},
        FaultCase{"DeviceFailure", kRead8, withCrc({1, 0x82, 4}), ErrorCode::Exception,
                  "exception 4 (server device failure)"},
        FaultCase{"OtherException", kRead8, withCrc({1, 0x82, 11}), ErrorCode::Exception,
                  "exception 11"},
        FaultCase{"WrongByteCount", kRead8, withCrc({1, 2, 2, 0x01, 0x00}), ErrorCode::BadReply,
                  "2 data bytes, expected 1"},
        FaultCase{"WrongFunction", kRead8, withCrc({1, 1, 1, 0x01}), ErrorCode::BadReply,
                  "function 1"},
        FaultCase{"TrailingBytes", kRead8, append(withCrc({1, 2, 1, 0x01}), {0x00, 0x11}),
                  ErrorCode::TrailingBytes, "after the reply"},
        FaultCase{"ClearNotEchoed", clearLatches(kUnit1), withCrc({1, 5, 1, 0, 0, 0}),
                  ErrorCode::BadReply, "another value than the one written"},
        FaultCase{"WriteOtherRange", writeDo(8, 1), withCrc({1, 15, 0, 0, 0, 7}),
                  ErrorCode::BadReply, "other channels than the ones written"},
        FaultCase{"WriteException", writeDo(8, 1), withCrc({1, 0x8F, 2}), ErrorCode::Exception,
                  "illegal data address"},
        // A first byte of 0 is no reply of this unit, and bytes did come.
        FaultCase{"ClearAnsweredByUnit0", clearLatches(kUnit1), withCrc({0, 5, 1, 0, 0xFF, 0}),
                  ErrorCode::OtherUnit, "reply from unit 0"},
        FaultCase{
            "WriteAnsweredByNoise", writeDo(8, 1), {0x00}, ErrorCode::Noise, "noise (1 byte)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ModuleFault, ExceptionCodeIsReadable) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    slave.script({withCrc({1, 0x82, 3})});
    EXPECT_FALSE(module.readDio(kUnit1, 8, 0));
    EXPECT_EQ(lastError().exceptionCode, 3);
}

// Arguments refused before anything reaches the line.
struct RefusedCase {
    const char* name;
    Operation operation;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ModuleRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ModuleRefuses, WithoutTraffic) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    EXPECT_FALSE(GetParam().operation(module));
    EXPECT_EQ(lastError().code, ErrorCode::InvalidArgument);
    // A good call afterwards is the first and only request the slave sees.
    slave.script({withCrc({1, 2, 1, 0})});
    ASSERT_TRUE(module.readDio(kUnit1, 8, 0));
    EXPECT_EQ(slave.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ModuleRefuses,
    ::testing::Values(
        RefusedCase{"NoFlag", readDio(1, 8, 8)},
        RefusedCase{"Broadcast", readDio(MODULE_ADDRESS_FLAG, 8, 8)},
        RefusedCase{"Unit248", readDio(MODULE_ADDRESS_FLAG | 248, 8, 8)},
        RefusedCase{"OtherBit", readDio(0x3001, 8, 8)}, RefusedCase{"Negative", readDio(-1, 8, 8)},
        RefusedCase{"ClearNoFlag", clearLatches(0x0001)},
        RefusedCase{"DiNegative", readDio(kUnit1, -1, 8)},
        RefusedCase{"Di33", readDio(kUnit1, 33, 8)}, RefusedCase{"Do33", readDio(kUnit1, 8, 33)},
        RefusedCase{"LatchDo33", readLatches(8, 33, QEL_LATCH_LOW)},
        RefusedCase{"LatchType2", readLatches(8, 8, 2)},
        RefusedCase{"LatchTypeNegative", readLatches(8, 8, -1)},
        RefusedCase{"WriteDo33", writeDo(33, 1)}, RefusedCase{"WriteDoNegative", writeDo(-1, 1)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
} // namespace qelsdk::test
