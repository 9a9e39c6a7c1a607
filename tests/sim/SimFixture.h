// SPDX-License-Identifier: MIT
// A simulator started in process for one test, and a master on its device.
#ifndef DIOSIM_TESTS_SIM_FIXTURE_H
#define DIOSIM_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <diosim/Simulator.h>

#include "ModbusMaster.h"

class SimTest : public ::testing::Test {
protected:
    void Start(zarvell::sim::Config config = {}) {
        sim_ = std::make_unique<zarvell::sim::Simulator>(std::move(config));
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        master_ = std::make_unique<ModbusMaster>(sim_->devicePath(), 1, LineOptions{});
        ASSERT_TRUE(master_->connected()) << modbus_strerror(errno);
    }
    void TearDown() override {
        master_.reset();
        sim_.reset();
    }

    zarvell::sim::Simulator& sim() { return *sim_; }
    ModbusMaster& master() { return *master_; }

    std::unique_ptr<zarvell::sim::Simulator> sim_;
    std::unique_ptr<ModbusMaster> master_;
};

#endif
