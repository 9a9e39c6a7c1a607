// SPDX-License-Identifier: MIT
// The panel end to end: the real library on a pseudo-terminal, with a simulated module on the
// other end, reached as COM1: the way a technician sets it up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <diosim/Simulator.h>

#include "PanelHarness.h"
#include "ZarvellDlg.h"

namespace {

class PanelWithModule : public ::testing::Test {
protected:
    void StartModule(zarvell::sim::Config config) {
        module_ = std::make_unique<zarvell::sim::Simulator>(std::move(config));
        std::string error;
        ASSERT_TRUE(module_->start(&error)) << error;
        setenv("QELSDK_COM1", module_->devicePath().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QELSDK_COM1");
        module_.reset();
    }

    std::unique_ptr<zarvell::sim::Simulator> module_;
};

std::map<int, QString> Shown(const char* di, const char* do_, const char* diLow, const char* doLow,
                             const char* diHigh, const char* doHigh) {
    return {{IDC_DI_VALUE, di},        {IDC_DO_VALUE, do_},         {IDC_DI_LOW_LATCH, diLow},
            {IDC_DO_LOW_LATCH, doLow}, {IDC_DI_HIGH_LATCH, diHigh}, {IDC_DO_HIGH_LATCH, doHigh}};
}

} // namespace

TEST_F(PanelWithModule, ReadShowsWhatTheInputsDoAndLatchesRecordTheirEdges) {
    zarvell::sim::Config config;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.fixedInputs = 15;
    StartModule(config);
    WithPanel([&](Panel& panel) {
        panel.Fill({});
        panel.Press(IDC_READ);
        EXPECT_EQ(panel.OutputTexts(), Shown("0xf", "0x0", "0x0", "0x0", "0x0", "0x0"));

        module_->setInputs(0x35); // channels 1 and 3 fall, 4 and 5 rise
        panel.Press(IDC_READ);
        EXPECT_EQ(panel.OutputTexts(), Shown("0x35", "0x0", "0xa", "0x0", "0x30", "0x0"));
        EXPECT_TRUE(panel.MessageBoxes().empty());
    });
}

TEST_F(PanelWithModule, WriteThenReadThenClearOnALoopbackRig) {
    StartModule({});
    WithPanel([&](Panel& panel) {
        panel.Fill({});
        panel.Type(IDC_DO_WRITE_VALUE, "5");
        panel.Press(IDC_WRITE);
        EXPECT_EQ(module_->outputs(), 0x5u);

        panel.Press(IDC_READ);
        EXPECT_EQ(panel.OutputTexts(), Shown("0x5", "0x5", "0x0", "0x0", "0x5", "0x5"));

        panel.Press(IDC_CLEAR);
        EXPECT_EQ(panel.OutputTexts(), Shown("0x5", "0x5", "0", "0", "0", "0"));

        panel.Press(IDC_READ);
        EXPECT_EQ(panel.OutputTexts(), Shown("0x5", "0x5", "0x0", "0x0", "0x0", "0x0"));
        EXPECT_TRUE(panel.MessageBoxes().empty());
    });
}

TEST_F(PanelWithModule, AModuleThatDoesNotAnswerIsReportedAndThePortFreedForTheNextPress) {
    zarvell::sim::Config config;
    config.unit = 2;
    StartModule(config);
    WithPanel([&](Panel& panel) {
        panel.Fill({}); // address 1: nobody answers
        panel.Press(IDC_READ);
        std::vector<MessageBoxSeen> readFailed = {{"Read DIO error", "Zarvell"}};
        EXPECT_EQ(panel.MessageBoxes(), readFailed);

        panel.ForgetMessageBoxes();
        panel.Type(IDC_ADDRESS, "2");
        panel.Press(IDC_READ);
        EXPECT_TRUE(panel.MessageBoxes().empty()) << "the first press left the port open";
        EXPECT_EQ(panel.Text(IDC_DI_VALUE), "0x0");
    });
}

TEST_F(PanelWithModule, APortThatDoesNotExistIsAnOpenError) {
    StartModule({});
    WithPanel([&](Panel& panel) {
        panel.Fill({"ttyZarvellNone", "9600", "1", "8", "8"});
        panel.Press(IDC_READ);
        std::vector<MessageBoxSeen> expected = {{"Open Port Error", "Zarvell"},
                                                {"Read DIO error", "Zarvell"}};
        EXPECT_EQ(panel.MessageBoxes(), expected);
    });
}
