// SPDX-License-Identifier: MIT
#include "ProfileIo.h"

#include "ErrorRecord.h"
#include "ReplyCheck.h"
#include "Requests.h"
#include "qelsdk/config/BlockReads.h"

#include <protocol/FunctionCodes.h>

#include <array>
#include <string>

namespace qelsdk::detail {

namespace {

using config::Block;
using config::BlockPlace;
using config::Table;

// What a reply carried for a read: bits, or registers, from the request's first address on.
struct ReadData {
    // Filled by bit table reads only; a register read leaves it 0.
    std::uint64_t bits = 0;
    std::vector<std::uint16_t> registers;
};

// Needed for spans, which take in the gap between two blocks and so can outgrow a request that
// each block would fit.
bool fitsOneRequest(const config::ReadRequest& request) {
    return config::isBitTable(request.table) ? request.count <= kMaxReadBitsPerRequest
                                             : request.count <= protocol::kMaxReadRegisters;
}

// Fails without traffic if the request cannot be built. Otherwise the table selects the member of
// ReadData that is filled, and channelsOf() must be given that table too.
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

// offset is where the block begins within the request. Bits 0x0300 with offset 8 and total 4 give
// 0x3. For a bit table it must be below 64.
std::uint32_t channelsOf(const ReadData& data, Table table, int offset, int total) {
    if (config::isBitTable(table))
        return static_cast<std::uint32_t>(data.bits >> offset) & config::channelMask(total);
    return config::channelsFromRegisters(data.registers, offset, total);
}

// Tells an address the module does not have from a line fault or another exception, which say
// nothing about the span.
bool refusedAsAddress(const Error& error) {
    return error.code == ErrorCode::Exception &&
           error.exceptionCode == protocol::exception::kIllegalDataAddress;
}

} // namespace

// The built-in default profile serves every unit until setProfiles() is called.
ProfileIo::ProfileIo(Exchange& exchange)
    : exchange_(exchange), forAll_(config::builtInDefaultProfile()) {}

void ProfileIo::setProfiles(config::Profile forAll, std::map<int, config::Profile> perUnit) {
    forAll_ = std::move(forAll);
    perUnit_ = std::move(perUnit);
    // A refusal holds for the old block places only, so spans are tried afresh with the new
    // profiles.
    noSpans_.clear();
}

// A unit's own profile replaces the common one entirely. The reference is good until the next
// setProfiles().
const config::Profile& ProfileIo::profileFor(int unit) const {
    const auto own = perUnit_.find(unit);
    return own != perUnit_.end() ? own->second : forAll_;
}

// Builds the error only and sends nothing. The profile supplies the reason, and the message adds
// unit, device, block and profile name.
Error ProfileIo::missing(int unit, Block block) const {
    const config::Profile& profile = profileFor(unit);
    const Where where{exchange_.transport().name(), unit};
    return failureWith(where, ErrorCode::NotInProfile, profile.missingReason(block),
                       "unit " + std::to_string(unit) + " on " + std::string(where.device) +
                           " has no " + std::string(config::blockName(block)) + " (profile " +
                           profile.name + ")");
}

// Reads one block alone, so its channels begin at offset 0. read() has already turned away totals
// of 0 or less.
Outcome<std::uint32_t> ProfileIo::readPlace(int unit, const BlockPlace& place, int total) {
    const config::ReadRequest read = config::blockRead(place, total);
    const auto data = runRead(exchange_, unit, read);
    if (!data)
        return data.failure();
    return channelsOf(*data, place.table, 0, total);
}

Outcome<std::uint32_t> ProfileIo::read(int unit, Block block, int total) {
    // Tested before the profile, so asking for no channels succeeds even for a block the profile
    // lacks.
    if (total <= 0)
        return 0u;
    const auto& place = profileFor(unit).place(block);
    if (!place)
        return missing(unit, block);
    return readPlace(unit, *place, total);
}

// Gives both values or a failure, never one value alone. One spanning request is tried where it
// can be; otherwise the first block is read, then the second.
Outcome<std::pair<std::uint32_t, std::uint32_t>>
ProfileIo::readPair(int unit, Block first, int firstTotal, Block second, int secondTotal) {
    const config::Profile& profile = profileFor(unit);
    const auto& a = profile.place(first);
    const auto& b = profile.place(second);
    // If a total is 0 or a block is missing, read() below deals with it, giving 0 or the missing
    // block's error.
    if (firstTotal > 0 && secondTotal > 0 && a && b && profile.spanReads &&
        !noSpans_.contains(unit)) {
        const auto span = config::spanningRead(*a, firstTotal, *b, secondTotal);
        // A span that does not exist or does not fit leaves the unit unmarked, as smaller totals
        // may still fit.
        if (span && fitsOneRequest(span->request)) {
            const auto data = runRead(exchange_, unit, span->request);
            if (data)
                return std::pair{channelsOf(*data, a->table, span->firstOffset, firstTotal),
                                 channelsOf(*data, b->table, span->secondOffset, secondTotal)};
            // A module that keeps nothing between the blocks refuses the span as an address it
            // does not have; it gets one request per block from now on.
            if (!refusedAsAddress(data.failure()))
                return data.failure();
            // Only an illegal data address gets here, so a timeout does not cost the unit its
            // spans. The reads below then serve this same call.
            noSpans_.insert(unit);
        }
    }
    const auto firstValue = read(unit, first, firstTotal);
    if (!firstValue)
        return firstValue.failure();
    const auto secondValue = read(unit, second, secondTotal);
    if (!secondValue)
        return secondValue.failure();
    return std::pair{*firstValue, *secondValue};
}

Status ProfileIo::writeDo(int unit, int total, std::uint32_t value) {
    // Nothing to write counts as success, with no request sent and no look at the profile.
    if (total <= 0)
        return {};
    const auto& place = profileFor(unit).place(Block::Do);
    if (!place)
        return missing(unit, Block::Do);
    // Drops bits beyond the total: 0xff with 4 channels becomes 0x0f.
    value &= config::channelMask(total);
    Outcome<Request> request = Request{};
    if (place->table == Table::Coils) {
        request = writeCoilsRequest(place->start, total, value);
    } else {
        // A register is written whole: its channels at or above the total are written 0.
        const std::array<std::uint16_t, 2> words{config::registerOfValue(value, 0),
                                                 config::registerOfValue(value, 1)};
        // Only the registers that total needs are sent. count must stay within the two in words.
        const auto count = static_cast<std::size_t>(config::addressCount(place->table, total));
        request = writeRegistersRequest(place->start, std::span(words).first(count));
    }
    if (!request)
        return request.failure();
    if (const auto reply = exchange_.run(unit, *request); !reply)
        return reply.failure();
    return {};
}

// The profile says which coil or register to write and with what value. Without such an entry the
// call fails before any traffic.
Status ProfileIo::clearLatches(int unit) {
    const config::Profile& profile = profileFor(unit);
    if (!profile.clear) {
        const Where where{exchange_.transport().name(), unit};
        return failureWith(where, ErrorCode::NotInProfile, profile.missingClearReason(),
                           "unit " + std::to_string(unit) + " on " + std::string(where.device) +
                               " has no latch clear (profile " + profile.name + ")");
    }
    const config::ClearWrite& clear = *profile.clear;
    // For a coil any value but 0 means on; a register is written with the value itself.
    const Request request = clear.table == Table::Coils
                                ? writeCoilRequest(clear.address, clear.value != 0)
                                : writeRegisterRequest(clear.address, clear.value);
    if (const auto reply = exchange_.run(unit, request); !reply)
        return reply.failure();
    return {};
}

} // namespace qelsdk::detail
