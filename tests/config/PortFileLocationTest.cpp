// SPDX-License-Identifier: MIT
// Where the port file is looked for: QELSDK_CONFIG, then the user's folder, then the system's;
// a missing file at the usual places is no port file, anything else that is wrong fails.
#include "ConfigTestSupport.h"
#include "profiles/PortFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qelsdk::config::test {
namespace {

constexpr const char* kUserPorts = "[USER]\n";
constexpr const char* kSystemPorts = "[SYSTEM]\n";

std::string onlyName(const Result<std::optional<PortFile>>& found) {
    if (!found)
        return "failed: " + found.error();
    if (!*found)
        return "no port file";
    if ((*found)->entries().size() != 1)
        return "unexpected file";
    return (*found)->entries().front().name;
}

class PortFileLocation : public IsolatedConfigTest {
protected:
    PortFilePlaces usualPlaces() const {
        PortFilePlaces places;
        places.usual = {temp.path() / "user/ports.toml", temp.path() / "etc/ports.toml"};
        return places;
    }
};

TEST_F(PortFileLocation, PlacesComeFromTheEnvironment) {
    const PortFilePlaces fromHome = PortFilePlaces::fromEnvironment();
    EXPECT_FALSE(fromHome.required);
    EXPECT_FALSE(fromHome.none);
    EXPECT_EQ(fromHome.usual,
              (std::vector<std::filesystem::path>{temp.path() / "home/.config/qelsdk/ports.toml",
                                                  "/etc/qelsdk/ports.toml"}));

    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    EXPECT_EQ(PortFilePlaces::fromEnvironment().usual.front(),
              temp.path() / "xdg/qelsdk/ports.toml");

    environment.set("QELSDK_CONFIG", (temp.path() / "mine.toml").string());
    EXPECT_EQ(PortFilePlaces::fromEnvironment().required, temp.path() / "mine.toml");

    environment.set("QELSDK_CONFIG", "");
    EXPECT_TRUE(PortFilePlaces::fromEnvironment().none);
}

TEST_F(PortFileLocation, TheUserFileComesBeforeTheSystemFile) {
    temp.write("etc/ports.toml", kSystemPorts);
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())), "SYSTEM");
    temp.write("user/ports.toml", kUserPorts);
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())), "USER");
}

TEST_F(PortFileLocation, NoFileAtTheUsualPlacesIsNoPortFile) {
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())), "no port file");
}

TEST_F(PortFileLocation, ABrokenUserFileFailsInsteadOfFallingBack) {
    temp.write("user/ports.toml", "[USER\n");
    temp.write("etc/ports.toml", kSystemPorts);
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())),
              "failed: " + (temp.path() / "user/ports.toml").string() +
                  ":1:6: " + "Error while parsing table header: expected ']', saw '\\n'");
}

TEST_F(PortFileLocation, QelsdkConfigIsTheOnlyPlaceWhenSet) {
    temp.write("user/ports.toml", kUserPorts);
    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    temp.write("xdg/qelsdk/ports.toml", kUserPorts);
    const auto mine = temp.write("mine.toml", "[MINE]\n");
    environment.set("QELSDK_CONFIG", mine.string());
    EXPECT_EQ(onlyName(findPortFile()), "MINE");

    environment.set("QELSDK_CONFIG", "");
    EXPECT_EQ(onlyName(findPortFile()), "no port file");

    environment.set("QELSDK_CONFIG", (temp.path() / "gone.toml").string());
    EXPECT_EQ(onlyName(findPortFile()), "failed: QELSDK_CONFIG names " +
                                            (temp.path() / "gone.toml").string() +
                                            ", which does not exist");
}

TEST_F(PortFileLocation, TheUserFileIsFoundThroughXdgConfigHome) {
    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    temp.write("xdg/qelsdk/ports.toml", kUserPorts);
    EXPECT_EQ(onlyName(findPortFile()), "USER");
}

TEST_F(PortFileLocation, ADanglingLinkAtAUsualPlaceFailsSayingWhereItPoints) {
    std::filesystem::create_directories(temp.path() / "user");
    std::filesystem::create_symlink(temp.path() / "gone.toml", temp.path() / "user/ports.toml");
    temp.write("etc/ports.toml", kSystemPorts);
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())),
              "failed: port file " + (temp.path() / "user/ports.toml").string() + " is a link to " +
                  (temp.path() / "gone.toml").string() + ", which does not exist");
}

TEST_F(PortFileLocation, AFileFarTooLargeIsRefusedUnread) {
    PortFilePlaces places;
    places.required = temp.write("huge.toml", std::string(2 << 20, '#'));
    EXPECT_EQ(onlyName(findPortFile(places)),
              "failed: port file " + places.required->string() +
                  " is larger than 256 kB, too large for a configuration file");
}

TEST_F(PortFileLocation, SomethingThatIsNotARegularFileFailsWithoutBlocking) {
    const std::filesystem::path fifo = temp.path() / "fifo.toml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortFilePlaces places;
    places.required = fifo;
    EXPECT_EQ(onlyName(findPortFile(places)),
              "failed: port file " + fifo.string() + " is not a regular file");

    std::filesystem::create_directories(temp.path() / "user/ports.toml");
    EXPECT_EQ(onlyName(findPortFile(usualPlaces())),
              "failed: port file " + (temp.path() / "user/ports.toml").string() +
                  " is not a regular file");
}

} // namespace
} // namespace qelsdk::config::test
