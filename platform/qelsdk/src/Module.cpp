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

// What was wrong with an address, in the words of the one who typed it: the panel and the tool
// OR the flag into the typed unit, so the rest of the address is what was typed.
std::string addressReason(std::int32_t address) {
    if ((address & MODULE_ADDRESS_FLAG) == 0)
        return "address " + hexText(static_cast<std::uint32_t>(address)) +
               " is not a module address (a program's fault: it is 0x1000 | unit)";
    const std::int32_t unit = address & ~static_cast<std::int32_t>(MODULE_ADDRESS_FLAG);
    if (unit == 0)
        return "no unit given (the module's address, 1-247)";
    // A negative number had the flag's bit set already: it is the typed number itself.
    return "unit " + std::to_string(unit < 0 ? address : unit) + " is outside 1-247";
}

std::string totalReason(const char* direction, int total) {
    return std::string(direction) + " channel total " + std::to_string(total) + " is outside 0-" +
           std::to_string(config::kMaxChannels);
}

bool validTotal(int total) {
    return total >= 0 && total <= config::kMaxChannels;
}

detail::Outcome<int> checkArguments(detail::Exchange& exchange, std::int32_t address, int totalDi,
                                    int totalDo) {
    const std::string_view device = exchange.transport().name();
    const std::optional<int> unit = Module::unitFromAddress(address);
    if (!unit)
        return detail::failureOn(ErrorCode::InvalidArgument, device, addressReason(address));
    if (!validTotal(totalDi) || !validTotal(totalDo))
        return detail::failureOn(ErrorCode::InvalidArgument, device,
                                 validTotal(totalDi) ? totalReason("DO", totalDo)
                                                     : totalReason("DI", totalDi));
    return *unit;
}

// Where a call leaves the library: its failure goes to lastError(), a success clears it.
template <class T> bool leave(const qelsdk::Result<T, Error>& outcome) {
    if (!outcome)
        return detail::record(outcome.failure());
    detail::clearError();
    return true;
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
    const auto values = [&]() -> detail::Outcome<DioValues> {
        const auto unit = checkArguments(*exchange_, address, totalDi, totalDo);
        if (!unit)
            return unit.failure();
        const auto di = io_->read(*unit, config::Block::Di, totalDi);
        if (!di)
            return di.failure();
        const auto dout = io_->read(*unit, config::Block::Do, totalDo);
        if (!dout)
            return dout.failure();
        return DioValues{*di, *dout};
    }();
    if (!leave(values))
        return std::nullopt;
    return *values;
}

std::optional<DioValues> Module::readLatches(std::int32_t address, int totalDi, int totalDo,
                                             int latchType) {
    const auto values = [&]() -> detail::Outcome<DioValues> {
        const auto unit = checkArguments(*exchange_, address, totalDi, totalDo);
        if (!unit)
            return unit.failure();
        if (latchType != QEL_LATCH_LOW && latchType != QEL_LATCH_HIGH)
            return detail::failureOn(ErrorCode::InvalidArgument, exchange_->transport().name(),
                                     "latch type " + std::to_string(latchType) +
                                         " is neither 0 (low) nor 1 (high)");
        const bool high = latchType == QEL_LATCH_HIGH;
        const auto pair = io_->readPair(
            *unit, high ? config::Block::DiHighLatch : config::Block::DiLowLatch, totalDi,
            high ? config::Block::DoHighLatch : config::Block::DoLowLatch, totalDo);
        if (!pair)
            return pair.failure();
        return DioValues{pair->first, pair->second};
    }();
    if (!leave(values))
        return std::nullopt;
    return *values;
}

bool Module::clearLatches(std::int32_t address) {
    const auto unit = checkArguments(*exchange_, address, 0, 0);
    if (!unit)
        return leave(unit);
    return leave(io_->clearLatches(*unit));
}

bool Module::writeDo(std::int32_t address, int totalDo, std::uint32_t value) {
    const auto unit = checkArguments(*exchange_, address, 0, totalDo);
    if (!unit)
        return leave(unit);
    return leave(io_->writeDo(*unit, totalDo, value));
}

} // namespace qelsdk
