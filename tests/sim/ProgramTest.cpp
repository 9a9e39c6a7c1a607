// SPDX-License-Identifier: MIT
// dio-module-sim as a script runs it: ready line, link, commands on stdin, clean stops.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "ModbusMaster.h"

namespace fs = std::filesystem;

namespace {

// Runs the simulator program as a child process and checks it from outside: its output lines, its
// exit status, the link it makes and its answers to a Modbus master. The fixture gives each test a
// directory of its own with an unused link path. A test first reads the ready line, which carries
// the device or address and shows that the program is serving, and only then connects. Commands go
// in on stdin, with results read from stdout and complaints from stderr.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "diosim-prog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        link_ = dir_ / "com1";
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed removal cannot upset the test.
        fs::remove_all(dir_, ignored);
    }

    // Writes 5 and reads the inputs back through the link.
    static void TalkThrough(const fs::path& link) {
        // A failed ASSERT in here ends only this helper; the calling test runs on.
        ModbusMaster master(link.string());
        ASSERT_TRUE(master.connected()) << modbus_strerror(errno);
        ASSERT_TRUE(master.writeCoils(0, 8, 0x5)) << modbus_strerror(errno);
        std::uint64_t di = 0;
        ASSERT_TRUE(master.readInputs(0, 8, &di)) << modbus_strerror(errno);
        EXPECT_EQ(di, 0x5u);
    }

    // Returns what lies between the first `before` and the next `after`, or an empty string when
    // either is missing. With "(this one is " and ")", the text "(this one is /dev/pts/4)" gives
    // "/dev/pts/4".
    static std::string Between(const std::string& text, const std::string& before,
                               const std::string& after) {
        const auto start = text.find(before);
        if (start == std::string::npos) {
            return {};
        }
        const auto from = start + before.size();
        const auto end = text.find(after, from);
        return end == std::string::npos ? std::string{} : text.substr(from, end - from);
    }

    fs::path dir_;
    fs::path link_;
};

} // namespace

TEST_F(ProgramTest, PrintsItsDeviceServesItTakesCommandsAndQuits) {
    ChildProcess sim(DIO_MODULE_SIM, {"--link", link_.string(), "--quiet"});
    ASSERT_TRUE(sim.started());
    const std::string device = sim.readLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    EXPECT_EQ(fs::read_symlink(link_).string(), device);

    TalkThrough(link_);
    sim.send("state\n");
    // The outputs rose from 0 to 5 and the inputs followed, so both high latches hold 5 and both
    // low latches 0.
    EXPECT_EQ(sim.readLine(), "di=0x5 do=0x5 di_low=0x0 do_low=0x0 di_high=0x5 do_high=0x5");
    // Upper case is accepted too. The held bits are combined with the outputs: 0x5 OR 0x3 is 0x7.
    sim.send("DI 3\n");
    EXPECT_EQ(sim.readLine(), "di: 0x3 held on by hand, inputs now 0x7 (outputs 0x5 OR 0x3)");
    sim.send("di 1ff\n");
    EXPECT_EQ(sim.readErrorLine(),
              "di: 0x1ff is wider than the 8 inputs (at most 0xff); inputs kept at 0x7");
    sim.send("clear\n");
    EXPECT_EQ(sim.readLine(), "clear: the four latches are cleared");
    sim.send("bogus\n");
    EXPECT_NE(sim.readErrorLine().find("unknown command"), std::string::npos);

    sim.send("quit\n");
    EXPECT_EQ(sim.wait(), 0);
    // symlink_status looks at the link itself. A plain exists would follow it to the terminal,
    // which is gone by now, and report false even for a link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(ProgramTest, EndOfInputIsNoStopButTerminateInterruptAndHangUpAre) {
    for (int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        // The last argument starts the program with its input already at its end.
        ChildProcess sim(DIO_MODULE_SIM, {"--link", link_.string(), "--quiet"}, true);
        ASSERT_TRUE(sim.started());
        ASSERT_FALSE(sim.readLine().empty());
        TalkThrough(link_); // still serving with its input at its end

        sim.signal(stopSignal);
        EXPECT_EQ(sim.wait(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
}

TEST_F(ProgramTest, RestartsOnItsOwnLinkAfterBeingKilled) {
    // The kernel usually hands the killed run's terminal number to the next run; another process
    // (a test running alongside) may take it first, and then the link is rightly refused.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        ChildProcess sim(DIO_MODULE_SIM, {"--link", link_.string(), "--quiet"}, true);
        ASSERT_TRUE(sim.started());
        const std::string device = sim.readLine();
        // No ready line means the start was refused. That is accepted only if the link named a
        // terminal other than this run's own.
        if (device.empty()) {
            const std::string error = sim.readErrorLine();
            const std::string named = Between(error, "already points to ", ", a terminal in use");
            const std::string own = Between(error, "(this one is ", ")");
            ASSERT_FALSE(named.empty() || own.empty()) << error;
            EXPECT_NE(named, own) << "refused its own terminal";
            EXPECT_EQ(sim.wait(), 1);
            // Removed so that the next run starts without the link that caused the refusal.
            fs::remove(link_);
            continue;
        }
        ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
        TalkThrough(link_);
        sim.signal(SIGKILL);
        // -1 stands for death by a signal, as there is no exit status. SIGKILL leaves the program
        // no chance to remove its link, so the next run finds it in place.
        EXPECT_EQ(sim.wait(), -1);
        EXPECT_EQ(fs::read_symlink(link_).string(), device) << "the kill left the link behind";
    }
}

TEST_F(ProgramTest, ListensOnTcpAndPrintsTheAddressWithThePortItTook) {
    // Port 0 lets the system choose a free one, so the real number has to be read from the printed
    // address.
    ChildProcess sim(DIO_MODULE_SIM, {"--listen", "tcp://127.0.0.1:0", "--quiet"});
    const std::string address = sim.readLine();
    const std::string prefix = "tcp://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << address << sim.readErrorLine();
    const int port = std::stoi(address.substr(prefix.size()));
    ASSERT_GT(port, 0);

    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    // Coils 1 and 2 are on: 2 + 4 = 0x6 in the state line.
    const std::uint8_t outputs[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(modbus_write_bits(ctx, 0, 8, outputs), 8) << modbus_strerror(errno);
    modbus_close(ctx);
    modbus_free(ctx);
    sim.send("state\n");
    EXPECT_EQ(sim.readLine(), "di=0x6 do=0x6 di_low=0x0 do_low=0x0 di_high=0x6 do_high=0x6");
    sim.send("quit\n");
    EXPECT_EQ(sim.wait(), 0);
}

TEST_F(ProgramTest, ServesTheProfileItIsGiven) {
    const std::string profile = std::string(ZARVELL_PROFILES) + "/packed-registers.toml";
    ChildProcess sim(DIO_MODULE_SIM,
                     {"--profile", profile, "--di", "16", "--inputs", "fixed:1234", "--quiet"});
    const std::string device = sim.readLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << sim.readErrorLine();
    ModbusMaster master(device);
    std::uint16_t di = 0;
    EXPECT_EQ(modbus_read_input_registers(master.ctx(), 30, 1, &di), 1) << modbus_strerror(errno);
    // The digits after "fixed:" are hexadecimal, and 16 inputs fill exactly one register.
    EXPECT_EQ(di, 0x1234u);
    sim.send("quit\n");
    EXPECT_EQ(sim.wait(), 0);
}

TEST_F(ProgramTest, TracesFramesWhenAsked) {
    ChildProcess sim(DIO_MODULE_SIM, {"--trace", "--quiet", "--inputs", "fixed:81"});
    const std::string device = sim.readLine();
    ModbusMaster master(device);
    std::uint64_t di = 0;
    ASSERT_TRUE(master.readInputs(0, 8, &di));
    EXPECT_EQ(di, 0x81u);
    // Unit 1, function 2, address 0, count 8, then the CRC. The reply carries one data byte, 0x81.
    // Frames are traced on stderr, so stdout still begins with the device line.
    EXPECT_EQ(sim.readErrorLine(), "<- 01 02 00 00 00 08 79 cc");
    EXPECT_EQ(sim.readErrorLine(), "-> 01 02 01 81 61 e8");
    sim.send("quit\n");
    EXPECT_EQ(sim.wait(), 0);
}

TEST_F(ProgramTest, BadOptionsOrALinkInTheWayExitWithAMessage) {
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    const fs::path occupied = dir_ / "occupied";
    fs::create_directory(occupied);
    // Status 2 means the options themselves were refused; status 1 means they were valid but the
    // start failed, here because a directory stands where the link should go.
    const Row rows[] = {
        {{"--unit", "0"}, 2},
        {{"--baud", "12345"}, 2},
        {{"--inputs", "fixed:xyz"}, 2},
        {{"--bogus"}, 2},
        {{"--link", occupied.string()}, 1},
        {{"--listen", "tcp://127.0.0.1:0", "--echo"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        ChildProcess sim(DIO_MODULE_SIM, row.args);
        ASSERT_TRUE(sim.started());
        EXPECT_FALSE(sim.readErrorLine().empty());
        EXPECT_EQ(sim.readLine(), "") << "printed a device though it did not start";
        EXPECT_EQ(sim.wait(), row.status);
    }
    // The directory in the way was not replaced by the link.
    EXPECT_TRUE(fs::is_directory(occupied));
}

TEST_F(ProgramTest, APathFromTheCommandLineIsToldEscaped) {
    // The name holds a raw escape and a bell character, which a terminal would act on if they were
    // printed as they are. The message has to spell them out as visible text such as \x1b. The
    // file does not exist, so the start fails with status 1.
    const fs::path profile = dir_ / "\x1b]0;owned\x07.toml";
    ChildProcess sim(DIO_MODULE_SIM, {"--profile", profile.string()});
    ASSERT_TRUE(sim.started());
    const std::string error = sim.readErrorLine();
    EXPECT_NE(error.find("\\x1b]0;owned\\x07.toml"), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(sim.wait(), 1);
}

TEST_F(ProgramTest, HelpListsTheOptions) {
    ChildProcess sim(DIO_MODULE_SIM, {"--help"});
    const std::string text = sim.readAllOutput();
    EXPECT_EQ(sim.wait(), 0);
    // Only the option names are looked for, so the wording around them can change freely.
    for (const char* option : {"--unit", "--baud", "--parity", "--data-bits", "--stop-bits", "--di",
                               "--do", "--link", "--inputs", "--pace", "--quiet", "--trace"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}
