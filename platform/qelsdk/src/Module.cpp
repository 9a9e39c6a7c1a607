// SPDX-License-Identifier: MIT
#include "qelsdk/Module.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "ProfileIo.h"

#include <QELSDK.h>

#include <cstdio>
#include <string>

namespace qelsdk {

namespace {

std::string hexText(std::uint32_t value) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool validTotal(int total) {
    return total >= 0 && total <= config::kMaxChannels;
}

std::optional<int> checkArguments(std::int32_t address, int totalDi, int totalDo) {
    const std::optional<int> unit = Module::unitFromAddress(address);
    if (!unit) {
        detail::fail(ErrorCode::InvalidArgument,
                     "invalid module address " + hexText(static_cast<std::uint32_t>(address)) +
                         " (expected MODULE_ADDRESS_FLAG | unit 1-247)");
        return std::nullopt;
    }
    if (!validTotal(totalDi) || !validTotal(totalDo)) {
        detail::fail(ErrorCode::InvalidArgument, "invalid channel totals DI " +
                                                     std::to_string(totalDi) + ", DO " +
                                                     std::to_string(totalDo) + " (0-32 each)");
        return std::nullopt;
    }
    return unit;
}

} // namespace

Module::Module(std::unique_ptr<detail::Exchange> exchange)
    : exchange_(std::move(exchange)), io_(std::make_unique<detail::ProfileIo>(*exchange_)) {}

Module::~Module() = default;

void Module::setRetries(int retries) {
    exchange_->setRetries(retries);
}

void Module::setResponseMargin(std::optional<Micros> margin) {
    exchange_->setResponseMargin(margin);
}

void Module::setProfiles(config::Profile forAll, std::map<int, config::Profile> perUnit) {
    io_->setProfiles(std::move(forAll), std::move(perUnit));
}

const config::Profile& Module::profileFor(int unit) const {
    return io_->profileFor(unit);
}

std::optional<int> Module::unitFromAddress(std::int32_t address) {
    if ((address & MODULE_ADDRESS_FLAG) == 0)
        return std::nullopt;
    const std::int32_t unit = address & ~static_cast<std::int32_t>(MODULE_ADDRESS_FLAG);
    if (unit < 1 || unit > 247)
        return std::nullopt;
    return unit;
}

std::optional<DioValues> Module::readDio(std::int32_t address, int totalDi, int totalDo) {
    const std::optional<int> unit = checkArguments(address, totalDi, totalDo);
    if (!unit)
        return std::nullopt;
    const auto di = io_->read(*unit, config::Block::Di, totalDi);
    if (!di)
        return std::nullopt;
    const auto dout = io_->read(*unit, config::Block::Do, totalDo);
    if (!dout)
        return std::nullopt;
    detail::clearError();
    return DioValues{*di, *dout};
}

std::optional<DioValues> Module::readLatches(std::int32_t address, int totalDi, int totalDo,
                                             int latchType) {
    const std::optional<int> unit = checkArguments(address, totalDi, totalDo);
    if (!unit)
        return std::nullopt;
    if (latchType != QEL_LATCH_LOW && latchType != QEL_LATCH_HIGH) {
        detail::fail(ErrorCode::InvalidArgument,
                     "invalid latch type " + std::to_string(latchType) + " (0 low, 1 high)");
        return std::nullopt;
    }
    const bool high = latchType == QEL_LATCH_HIGH;
    const auto values =
        io_->readPair(*unit, high ? config::Block::DiHighLatch : config::Block::DiLowLatch, totalDi,
                      high ? config::Block::DoHighLatch : config::Block::DoLowLatch, totalDo);
    if (!values)
        return std::nullopt;
    detail::clearError();
    return DioValues{values->first, values->second};
}

bool Module::clearLatches(std::int32_t address) {
    const std::optional<int> unit = checkArguments(address, 0, 0);
    if (!unit)
        return false;
    if (!io_->clearLatches(*unit))
        return false;
    detail::clearError();
    return true;
}

bool Module::writeDo(std::int32_t address, int totalDo, std::uint32_t value) {
    const std::optional<int> unit = checkArguments(address, 0, totalDo);
    if (!unit)
        return false;
    if (!io_->writeDo(*unit, totalDo, value))
        return false;
    detail::clearError();
    return true;
}

} // namespace qelsdk
