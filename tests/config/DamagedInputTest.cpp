// SPDX-License-Identifier: MIT
// Damaged files never crash a reader: seeded byte flips, cuts and insertions in good profiles and
// a good port file each give a value or a message that names the file.
#include "profiles/PortFile.h"
#include "profiles/Profile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace qelsdk::config::test {
namespace {

constexpr const char* kPortFile = R"([COM1]
device = "/dev/ttyUSB0"
rs485 = "rts"
rts-delay-before-us = 100
echo = "auto"
response-timeout-ms = 300
retries = 1
profile = "packed-registers"
[COM1.units.3]
profile = "./site.toml"
[GW1]
device = "rtu+tcp://10.0.0.5:4001"
)";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string damaged(std::string text, std::mt19937& random) {
    const int edits = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const auto at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
        const auto byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            text[at] = byte;
            break;
        case 1:
            text.insert(at, 1, byte);
            break;
        case 2:
            text.erase(at, 1);
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

TEST(DamagedInput, ProfilesGiveAValueOrAMessageNamingTheFile) {
    std::mt19937 random(20261222);
    for (const auto& entry : std::filesystem::directory_iterator(SHIPPED_PROFILES)) {
        const std::string good = fileText(entry.path());
        for (int round = 0; round < 400; ++round) {
            const std::string text = damaged(good, random);
            const auto profile = parseProfile(text, "damaged.toml");
            if (!profile) {
                ASSERT_EQ(profile.error().rfind("damaged.toml:", 0), 0u) << profile.error();
            }
        }
    }
}

TEST(DamagedInput, PortFilesGiveAValueOrAMessageNamingTheFile) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = damaged(kPortFile, random);
        const auto file = PortFile::parse(text, "damaged.toml");
        if (!file) {
            ASSERT_EQ(file.error().rfind("damaged.toml:", 0), 0u) << file.error();
        }
    }
}

} // namespace
} // namespace qelsdk::config::test
