// SPDX-License-Identifier: MIT
#include "qelsdk/Module.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "ReplyCheck.h"
#include "Requests.h"
#include "profiles/BlockReads.h"

#include <QELSDK.h>

#include <protocol/FunctionCodes.h>

#include <array>
#include <cstdio>
#include <string>

namespace qelsdk {

namespace {

using config::Block;
using config::BlockPlace;
using config::Table;
using detail::Exchange;
using detail::kMaxReadBitsPerRequest;
using detail::Outcome;
using detail::readBitsRequest;
using detail::readRegistersRequest;
using detail::replyBits;
using detail::replyRegisters;
using detail::Status;

// What a reply carried for a read: bits, or registers, from the request's first address on.
struct ReadData {
    std::uint64_t bits = 0;
    std::vector<std::uint16_t> registers;
};

bool fitsOneRequest(const config::ReadRequest& request) {
    return config::isBitTable(request.table) ? request.count <= kMaxReadBitsPerRequest
                                             : request.count <= protocol::kMaxReadRegisters;
}

Outcome<ReadData> runRead(Exchange& exchange, int unit, const config::ReadRequest& read) {
    const std::uint8_t function = config::readFunction(read.table);
    const auto request = config::isBitTable(read.table)
                             ? readBitsRequest(function, read.start, read.count)
                             : readRegistersRequest(function, read.start, read.count);
    if (!request)
        return request.failure();
    const auto reply = exchange.run(unit, *request);
    if (!reply)
        return reply.failure();
    ReadData data;
    if (config::isBitTable(read.table))
        data.bits = replyBits(*request, *reply);
    else
        data.registers = replyRegisters(*reply);
    return data;
}

std::uint32_t channelsOf(const ReadData& data, Table table, int offset, int total) {
    if (config::isBitTable(table))
        return static_cast<std::uint32_t>(data.bits >> offset) & config::channelMask(total);
    return config::channelsFromRegisters(data.registers, offset, total);
}

bool refusedAsAddress(const Error& error) {
    return error.code == ErrorCode::Exception &&
           error.exceptionCode == protocol::exception::kIllegalDataAddress;
}

std::string hexText(std::uint32_t value) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string unitRange() {
    return std::to_string(protocol::kMinUnit) + "-" + std::to_string(protocol::kMaxUnit);
}

// What was wrong with an address, in the words of the one who typed it: the panel and the tool
// OR the flag into the typed unit, so the rest of the address is what was typed.
std::string addressReason(std::int32_t address) {
    if ((address & MODULE_ADDRESS_FLAG) == 0)
        return "address " + hexText(static_cast<std::uint32_t>(address)) +
               " is not a module address (a program's fault: it is 0x1000 | unit)";
    const std::int32_t unit = address & ~static_cast<std::int32_t>(MODULE_ADDRESS_FLAG);
    if (unit == 0)
        return "no unit given (the module's address, " + unitRange() + ")";
    // A negative number had the flag's bit set already: it is the typed number itself.
    return "unit " + std::to_string(unit < 0 ? address : unit) + " is outside " + unitRange();
}

std::string totalReason(const char* direction, int total) {
    return std::string(direction) + " channel total " + std::to_string(total) + " is outside 0-" +
           std::to_string(config::kMaxChannels);
}

bool validTotal(int total) {
    return total >= 0 && total <= config::kMaxChannels;
}

detail::Outcome<int> checkArguments(Exchange& exchange, std::int32_t address, int totalDi,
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

Error missingBlock(Exchange& exchange, const config::Profile& profile, int unit, Block block) {
    const detail::Where where{exchange.transport().name(), unit};
    return detail::failureWith(where, ErrorCode::NotInProfile, profile.missingReason(block),
                               "unit " + std::to_string(unit) + " on " + std::string(where.device) +
                                   " has no " + std::string(config::blockName(block)) +
                                   " (profile " + profile.name + ")");
}

// A block's channels masked to total; 0 without traffic when total is 0.
Outcome<std::uint32_t> readBlock(Exchange& exchange, const config::Profile& profile, int unit,
                                 Block block, int total) {
    if (total <= 0)
        return 0u;
    const auto& place = profile.place(block);
    if (!place)
        return missingBlock(exchange, profile, unit, block);
    const auto data = runRead(exchange, unit, config::blockRead(*place, total));
    if (!data)
        return data.failure();
    return channelsOf(*data, place->table, 0, total);
}

} // namespace

Module::Module(std::unique_ptr<detail::Exchange> exchange)
    : exchange_(std::move(exchange)), forAll_(config::builtInDefaultProfile()) {}

Module::~Module() = default;

void Module::setRetries(int retries) {
    exchange_->setRetries(retries);
}

void Module::setResponseMargin(std::optional<Micros> margin) {
    exchange_->setResponseMargin(margin);
}

void Module::setProfiles(config::Profile forAll, std::map<int, config::Profile> perUnit) {
    forAll_ = std::move(forAll);
    perUnit_ = std::move(perUnit);
    noSpans_.clear();
}

const config::Profile& Module::profileFor(int unit) const {
    const auto own = perUnit_.find(unit);
    return own != perUnit_.end() ? own->second : forAll_;
}

std::optional<int> Module::unitFromAddress(std::int32_t address) {
    if ((address & MODULE_ADDRESS_FLAG) == 0)
        return std::nullopt;
    const std::int32_t unit = address & ~static_cast<std::int32_t>(MODULE_ADDRESS_FLAG);
    if (unit < protocol::kMinUnit || unit > protocol::kMaxUnit)
        return std::nullopt;
    return unit;
}

std::optional<DioValues> Module::readDio(std::int32_t address, int totalDi, int totalDo) {
    const auto values = [&]() -> Outcome<DioValues> {
        const auto unit = checkArguments(*exchange_, address, totalDi, totalDo);
        if (!unit)
            return unit.failure();
        const config::Profile& profile = profileFor(*unit);
        const auto di = readBlock(*exchange_, profile, *unit, Block::Di, totalDi);
        if (!di)
            return di.failure();
        const auto dout = readBlock(*exchange_, profile, *unit, Block::Do, totalDo);
        if (!dout)
            return dout.failure();
        return DioValues{*di, *dout};
    }();
    if (!leave(values))
        return std::nullopt;
    return *values;
}

// Both blocks of a latch read: in one spanning request where the profile allows it and the unit
// has not refused one, else one request per block.
std::optional<DioValues> Module::readLatches(std::int32_t address, int totalDi, int totalDo,
                                             int latchType) {
    const auto values = [&]() -> Outcome<DioValues> {
        const auto unit = checkArguments(*exchange_, address, totalDi, totalDo);
        if (!unit)
            return unit.failure();
        if (latchType != QEL_LATCH_LOW && latchType != QEL_LATCH_HIGH)
            return detail::failureOn(ErrorCode::InvalidArgument, exchange_->transport().name(),
                                     "latch type " + std::to_string(latchType) +
                                         " is neither 0 (low) nor 1 (high)");
        const bool high = latchType == QEL_LATCH_HIGH;
        const Block diBlock = high ? Block::DiHighLatch : Block::DiLowLatch;
        const Block doBlock = high ? Block::DoHighLatch : Block::DoLowLatch;
        const config::Profile& profile = profileFor(*unit);
        const auto& a = profile.place(diBlock);
        const auto& b = profile.place(doBlock);
        if (totalDi > 0 && totalDo > 0 && a && b && profile.spanReads &&
            !noSpans_.contains(*unit)) {
            const auto span = config::spanningRead(*a, totalDi, *b, totalDo);
            if (span && fitsOneRequest(span->request)) {
                const auto data = runRead(*exchange_, *unit, span->request);
                if (data)
                    return DioValues{channelsOf(*data, a->table, span->firstOffset, totalDi),
                                     channelsOf(*data, b->table, span->secondOffset, totalDo)};
                // A module that keeps nothing between the blocks refuses the span as an address
                // it does not have; it gets one request per block from now on.
                if (!refusedAsAddress(data.failure()))
                    return data.failure();
                noSpans_.insert(*unit);
            }
        }
        const auto di = readBlock(*exchange_, profile, *unit, diBlock, totalDi);
        if (!di)
            return di.failure();
        const auto dout = readBlock(*exchange_, profile, *unit, doBlock, totalDo);
        if (!dout)
            return dout.failure();
        return DioValues{*di, *dout};
    }();
    if (!leave(values))
        return std::nullopt;
    return *values;
}

// With 05 or 06, as the profile says.
bool Module::clearLatches(std::int32_t address) {
    const auto done = [&]() -> Status {
        const auto unit = checkArguments(*exchange_, address, 0, 0);
        if (!unit)
            return unit.failure();
        const config::Profile& profile = profileFor(*unit);
        if (!profile.clear) {
            const detail::Where where{exchange_->transport().name(), *unit};
            return detail::failureWith(where, ErrorCode::NotInProfile, profile.missingClearReason(),
                                       "unit " + std::to_string(*unit) + " on " +
                                           std::string(where.device) +
                                           " has no latch clear (profile " + profile.name + ")");
        }
        const config::ClearWrite& clear = *profile.clear;
        const detail::Request request =
            clear.table == Table::Coils ? detail::writeCoilRequest(clear.address, clear.value != 0)
                                        : detail::writeRegisterRequest(clear.address, clear.value);
        if (const auto reply = exchange_->run(*unit, request); !reply)
            return reply.failure();
        return {};
    }();
    return leave(done);
}

// With 15 or 16, as the profile says.
bool Module::writeDo(std::int32_t address, int totalDo, std::uint32_t value) {
    const auto done = [&]() -> Status {
        const auto unit = checkArguments(*exchange_, address, 0, totalDo);
        if (!unit)
            return unit.failure();
        if (totalDo <= 0)
            return {};
        const config::Profile& profile = profileFor(*unit);
        const auto& place = profile.place(Block::Do);
        if (!place)
            return missingBlock(*exchange_, profile, *unit, Block::Do);
        const std::uint32_t masked = value & config::channelMask(totalDo);
        Outcome<detail::Request> request = detail::Request{};
        if (place->table == Table::Coils) {
            request = detail::writeCoilsRequest(place->start, totalDo, masked);
        } else {
            // A register is written whole: its channels at or above the total are written 0.
            const std::array<std::uint16_t, 2> words{config::registerOfValue(masked, 0),
                                                     config::registerOfValue(masked, 1)};
            const auto count =
                static_cast<std::size_t>(config::addressCount(place->table, totalDo));
            request = detail::writeRegistersRequest(place->start, std::span(words).first(count));
        }
        if (!request)
            return request.failure();
        if (const auto reply = exchange_->run(*unit, *request); !reply)
            return reply.failure();
        return {};
    }();
    return leave(done);
}

} // namespace qelsdk
