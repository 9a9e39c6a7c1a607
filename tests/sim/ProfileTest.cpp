// SPDX-License-Identifier: MIT
// The module serving another profile's map: 16 channels packed into each register, the clear
// written as a register value, and gaps between blocks that answer exception 2. Spoken to with raw
// requests, so that every function code and address is the test's own.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "SimFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const std::string kPackedRegisters = std::string(ZARVELL_PROFILES) + "/packed-registers.toml";

Bytes Exception(std::uint8_t function, std::uint8_t code) {
    return {1, static_cast<std::uint8_t>(function | 0x80), code};
}

class ProfileTest : public SimTest {
protected:
    void StartPacked(int channels = 32, std::uint32_t inputs = 0x12345678) {
        zarvell::sim::Config config;
        config.profile = kPackedRegisters;
        config.diChannels = channels;
        config.doChannels = channels;
        config.inputs = zarvell::sim::InputMode::Fixed;
        config.fixedInputs = inputs;
        Start(config);
    }
    Bytes Ask(const Bytes& request) { return master().exchange(request); }
};

} // namespace

TEST_F(ProfileTest, PackedRegistersReadAndWriteSixteenChannelsEachLowestFirst) {
    StartPacked();
    // DI in input registers 30 and 31: channels 0-15, then 16-31.
    EXPECT_EQ(Ask({1, 0x04, 0, 30, 0, 2}), (Bytes{1, 0x04, 4, 0x56, 0x78, 0x12, 0x34}));

    // DO in holding registers 40 and 41, written with 16 and 06, read back with 03.
    EXPECT_EQ(Ask({1, 0x10, 0, 40, 0, 2, 4, 0xBE, 0xEF, 0x00, 0xA5}),
              (Bytes{1, 0x10, 0, 40, 0, 2}));
    EXPECT_EQ(sim().outputs(), 0x00A5BEEFu);
    EXPECT_EQ(Ask({1, 0x06, 0, 41, 0x80, 0x01}), (Bytes{1, 0x06, 0, 41, 0x80, 0x01}));
    EXPECT_EQ(Ask({1, 0x03, 0, 40, 0, 2}), (Bytes{1, 0x03, 4, 0xBE, 0xEF, 0x80, 0x01}));
    EXPECT_EQ(sim().outputs(), 0x8001BEEFu);

    // The four latch blocks lie next to each other: one read takes them all. DO went from 0 to
    // 0x00A5BEEF and then 0x8001BEEF: 0x00A4 fell in its upper register, 0x80A5 rose.
    sim().setInputs(0x12345670); // DI channels 3 fall
    EXPECT_EQ(Ask({1, 0x04, 0, 50, 0, 8}),
              (Bytes{1, 0x04, 16, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x00,
                     0x00, 0xBE, 0xEF, 0x80, 0xA5}));
}

TEST_F(ProfileTest, TheClearRegisterClearsOnlyWithItsValueAndReadsZero) {
    StartPacked();
    ASSERT_EQ(Ask({1, 0x06, 0, 40, 0x00, 0xFF}).size(), 6u);
    ASSERT_EQ(sim().latch(true, true), 0xFFu);

    EXPECT_EQ(Ask({1, 0x06, 0, 60, 0, 2}), (Bytes{1, 0x06, 0, 60, 0, 2})) << "accepted";
    EXPECT_EQ(sim().latch(true, true), 0xFFu) << "but not the clear value";
    EXPECT_EQ(Ask({1, 0x06, 0, 60, 0, 1}), (Bytes{1, 0x06, 0, 60, 0, 1}));
    EXPECT_EQ(sim().latch(true, true), 0u);
    EXPECT_EQ(Ask({1, 0x03, 0, 60, 0, 1}), (Bytes{1, 0x03, 2, 0, 0}));
    EXPECT_EQ(sim().outputs(), 0xFFu) << "the clear leaves the values";
}

TEST_F(ProfileTest, WhatThePackedMapDoesNotHoldIsRefused) {
    struct Row {
        const char* what;
        Bytes request;
        std::uint8_t exception;
    };
    const Row rows[] = {
        {"coils are not in this map", {1, 0x01, 0, 0, 0, 1}, 1},
        {"nor discrete inputs", {1, 0x02, 0, 0, 0, 1}, 1},
        {"nor a coil to write", {1, 0x05, 0, 0, 0xFF, 0}, 1},
        {"the gap after the DI registers", {1, 0x04, 0, 32, 0, 1}, 2},
        {"a read running into that gap", {1, 0x04, 0, 30, 0, 3}, 2},
        {"a read running past the last latch", {1, 0x04, 0, 56, 0, 3}, 2},
        {"DI registers read as holding registers", {1, 0x03, 0, 30, 0, 1}, 2},
        {"a register above the 8 DO channels", {1, 0x06, 0, 41, 0, 1}, 2},
        {"registers written past the DO block", {1, 0x10, 0, 40, 0, 2, 4, 0, 1, 0, 1}, 2},
        {"input registers cannot be written", {1, 0x06, 0, 30, 0, 1}, 2},
        {"126 registers", {1, 0x03, 0, 40, 0, 126}, 3},
        {"byte count not matching", {1, 0x10, 0, 40, 0, 1, 1, 0}, 3},
    };
    StartPacked(8, 0x5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Ask(row.request), Exception(row.request[1], row.exception))
            << modbus_strerror(errno);
    }
    // Bits above the DO channel count are not kept.
    EXPECT_EQ(Ask({1, 0x06, 0, 40, 0xFF, 0xFF}).size(), 6u);
    EXPECT_EQ(sim().outputs(), 0xFFu);
    EXPECT_EQ(Ask({1, 0x04, 0, 30, 0, 1}), (Bytes{1, 0x04, 2, 0, 0x05}));
}

TEST_F(ProfileTest, LatchBlocksApartCannotBeReadInOneRequest) {
    const fs::path file =
        fs::temp_directory_path() / ("diosim-apart-" + std::to_string(getpid()) + ".toml");
    std::ofstream(file) << "name = \"apart\"\n"
                           "[di]\ntable = \"discrete-inputs\"\nstart = 0\n"
                           "[do]\ntable = \"coils\"\nstart = 0\n"
                           "[di-low-latch]\ntable = \"discrete-inputs\"\nstart = 64\n"
                           "[do-low-latch]\ntable = \"discrete-inputs\"\nstart = 100\n"
                           "[clear]\ntable = \"coils\"\nstart = 300\n";
    zarvell::sim::Config config;
    config.profile = file.string();
    Start(config);
    fs::remove(file);
    EXPECT_EQ(Ask({1, 0x02, 0, 64, 0, 44}), Exception(0x02, 2)) << "runs through 96-99";
    EXPECT_EQ(Ask({1, 0x02, 0, 64, 0, 8}), (Bytes{1, 0x02, 1, 0}));
    EXPECT_EQ(Ask({1, 0x02, 0, 100, 0, 8}), (Bytes{1, 0x02, 1, 0}));
    EXPECT_EQ(Ask({1, 0x05, 0x01, 0x2C, 0xFF, 0x00}), (Bytes{1, 0x05, 0x01, 0x2C, 0xFF, 0x00}));
    EXPECT_EQ(Ask({1, 0x05, 0x01, 0x00, 0xFF, 0x00}), Exception(0x05, 2)) << "no clear at 256 here";
}

TEST(Profile, AProfileThatCannotBeLoadedIsRefusedAtStartWithWhy) {
    zarvell::sim::Config config;
    config.profile = "no-such-profile-anywhere";
    zarvell::sim::Simulator sim(config);
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_NE(error.find("no-such-profile-anywhere"), std::string::npos) << error;
}
