#include "qelsdk/Module.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "RtuFraming.h"
#include "qelsdk/RegisterMap.h"

#include <QELSDK.h>

#include <protocol/FunctionCodes.h>

#include <cstdio>
#include <string>

namespace qelsdk {

namespace {

std::uint32_t lowBits(int count) {
    return count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
}

std::uint8_t readFunction(map::Table table) {
    return table == map::Table::Coils ? protocol::function::kReadCoils
                                      : protocol::function::kReadDiscreteInputs;
}

std::string hexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool validTotal(int total) {
    return total >= 0 && total <= map::kMaxChannels;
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

std::unique_ptr<detail::Exchange> rtuOver(int fd, const LineSettings& line) {
    auto transport = std::make_unique<detail::DescriptorTransport>(fd, line.port);
    auto framing = std::make_unique<detail::RtuFraming>(
        *transport, protocol::LineSettings{line.baud, line.parity, line.dataBits, line.stopBits});
    return std::make_unique<detail::Exchange>(std::move(transport), std::move(framing));
}

// Bit i is the request's first address + i.
std::optional<std::uint64_t> readBits(detail::Exchange& exchange, int unit, map::Table table,
                                      std::uint16_t start, int count) {
    const auto request = detail::readBitsRequest(readFunction(table), start, count);
    if (!request)
        return std::nullopt;
    const auto reply = exchange.run(unit, *request);
    if (!reply)
        return std::nullopt;
    return detail::replyBits(*request, *reply);
}

} // namespace

Module::Module(int fd, const LineSettings& line) : exchange_(rtuOver(fd, line)) {}

Module::Module(std::unique_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}

Module::~Module() = default;

void Module::setResponseMargin(std::optional<Micros> margin) {
    exchange_->setResponseMargin(margin);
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
    const auto di = readBlock(*unit, map::Block::DiValue, totalDi);
    if (!di)
        return std::nullopt;
    const auto dout = readBlock(*unit, map::Block::DoValue, totalDo);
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
    const auto& di = map::info(high ? map::Block::DiHighLatch : map::Block::DiLowLatch);
    const auto& dout = map::info(high ? map::Block::DoHighLatch : map::Block::DoLowLatch);
    DioValues values;
    // Both blocks in one request when they can be: it saves a whole transaction.
    const bool oneRequest = totalDi > 0 && totalDo > 0 && di.table == dout.table &&
                            dout.channel0 >= di.channel0 + map::kMaxChannels;
    if (oneRequest) {
        const int span = dout.channel0 - di.channel0;
        const auto bits = readBits(*exchange_, *unit, di.table, di.channel0, span + totalDo);
        if (!bits)
            return std::nullopt;
        values.di = static_cast<std::uint32_t>(*bits) & lowBits(totalDi);
        values.dout = static_cast<std::uint32_t>(*bits >> span) & lowBits(totalDo);
    } else {
        const auto diBits = readBlock(*unit, di.block, totalDi);
        if (!diBits)
            return std::nullopt;
        const auto doBits = readBlock(*unit, dout.block, totalDo);
        if (!doBits)
            return std::nullopt;
        values = DioValues{*diBits, *doBits};
    }
    detail::clearError();
    return values;
}

std::optional<std::uint32_t> Module::readBlock(int unit, map::Block block, int total) {
    if (total <= 0)
        return 0u;
    const auto& info = map::info(block);
    const auto bits = readBits(*exchange_, unit, info.table, info.channel0, total);
    if (!bits)
        return std::nullopt;
    return static_cast<std::uint32_t>(*bits) & lowBits(total);
}

bool Module::clearLatches(std::int32_t address) {
    const std::optional<int> unit = checkArguments(address, 0, 0);
    if (!unit)
        return false;
    if (!exchange_->run(*unit, detail::writeCoilRequest(map::kClearLatchesCoil, true)))
        return false;
    detail::clearError();
    return true;
}

bool Module::writeDo(std::int32_t address, int totalDo, std::uint32_t value) {
    const std::optional<int> unit = checkArguments(address, 0, totalDo);
    if (!unit)
        return false;
    if (totalDo > 0) {
        const auto& dout = map::info(map::Block::DoValue);
        const auto request =
            detail::writeCoilsRequest(dout.channel0, totalDo, value & lowBits(totalDo));
        if (!request || !exchange_->run(*unit, *request))
            return false;
    }
    detail::clearError();
    return true;
}

} // namespace qelsdk
