// SPDX-License-Identifier: MIT
// A Module speaking RTU over a descriptor the test holds (one end of a socket pair to a scripted
// slave), built as Session builds it over a serial port. The descriptor stays the test's.
#ifndef QELSDK_TEST_FD_MODULE_H
#define QELSDK_TEST_FD_MODULE_H

#include "Exchange.h"
#include "RtuFraming.h"
#include "Transport.h"

#include "qelsdk/ConnectionString.h"
#include "qelsdk/Module.h"

#include <memory>

namespace qelsdk::test {

inline std::unique_ptr<detail::Exchange> rtuExchangeOver(int fd, const LineSettings& line) {
    auto transport = std::make_unique<detail::DescriptorTransport>(fd, line.port);
    auto framing = std::make_unique<detail::RtuFraming>(*transport, line);
    return std::make_unique<detail::Exchange>(std::move(transport), std::move(framing));
}

class FdModule : public Module {
public:
    FdModule(int fd, const LineSettings& line) : Module(rtuExchangeOver(fd, line)) {}
};

} // namespace qelsdk::test

#endif
