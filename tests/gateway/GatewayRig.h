// SPDX-License-Identifier: MIT
// The gateway's test rig: the simulator serving units 2, 3 and 5 on one pseudo-terminal (reached
// through a link, so that the line can be unplugged and plugged back), and the real
// zarvell-gateway in front of it on a free loopback port, its metrics on another.
#ifndef GATEWAY_TESTS_GATEWAY_RIG_H
#define GATEWAY_TESTS_GATEWAY_RIG_H

#include "ModbusClient.h"
#include "ToolProcess.h"

#include <diosim/Simulator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvell::gateway::test {

inline constexpr int kLineBaud = 115200;
inline const std::vector<int> kUnits{2, 3, 5};

class GatewayRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void plugLine();   // the simulator starts, its terminal at linkPath()
    void unplugLine(); // the simulator stops: its terminal and the link go
    // Starts the gateway on linkPath(); extra: further options.
    void startGateway(const std::vector<std::string>& extra = {});
    // Reads the gateway's standard error until a line contains text; false when it ends first.
    bool errorLineWith(const std::string& text);
    // The body of GET path on the metrics address, or the whole response with status.
    std::string httpGet(const std::string& path, bool wholeResponse = false) const;
    // One sample of the metrics, e.g. metric("zarvell_gateway_unit_requests_total{unit=\"2\"}").
    std::string metric(const std::string& name) const;

    const std::string& linkPath() const { return link_; }
    const std::string& readyLine() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::unique_ptr<ModbusClient> client() const { return std::make_unique<ModbusClient>(port_); }

    // The unit of every request the simulator has taken off the line, in order.
    std::vector<int> lineOrder() const;

    std::unique_ptr<zarvell::sim::Simulator> sim_;
    std::unique_ptr<zarvell::io::test::ToolProcess> gateway_;

private:
    std::string folder_;
    std::string link_;
    std::string ready_;
    std::uint16_t port_ = 0;
    std::uint16_t metricsPort_ = 0;
    mutable std::mutex orderMutex_;
    std::vector<int> order_;
};

} // namespace zarvell::gateway::test

#endif
