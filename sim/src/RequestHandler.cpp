#include "RequestHandler.h"

#include <variant>

#include <protocol/FunctionCodes.h>

namespace diosim {

namespace {

using qelsdk::map::Block;
using qelsdk::map::Table;

namespace function = protocol::function;
namespace exception = protocol::exception;

constexpr unsigned kMaxReadBits = protocol::kMaxReadBits;
constexpr unsigned kMaxWriteBits = protocol::kMaxWriteBits;
// The two values function 05 takes.
constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::uint16_t kCoilOff = 0x0000;

struct Failure {
    std::uint8_t code;
};

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The bit at one address of a table, or nothing when the address is outside the map.
std::optional<bool> readBit(const ModuleState& state, Table table, unsigned address) {
    if (table == Table::Coils && address == qelsdk::map::kClearLatchesCoil) {
        return false;
    }
    for (const auto& block : qelsdk::map::kBlocks) {
        if (block.table != table || address < block.channel0 ||
            address >= block.channel0 + unsigned{qelsdk::map::kMaxChannels}) {
            continue;
        }
        const unsigned channel = address - block.channel0;
        if (channel >= static_cast<unsigned>(state.channels(block.block))) {
            return false;
        }
        return ((state.value(block.block) >> channel) & 1u) != 0;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> exceptionReply(std::uint8_t unit, std::uint8_t functionCode,
                                         std::uint8_t code) {
    return {unit, static_cast<std::uint8_t>(functionCode | function::kExceptionFlag), code};
}

std::variant<std::vector<std::uint8_t>, Failure> readBits(const ModuleState& state, Table table,
                                                          std::span<const std::uint8_t> req) {
    if (req.size() != 6) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(req, 2);
    const unsigned quantity = be16(req, 4);
    if (quantity == 0 || quantity > kMaxReadBits) {
        return Failure{exception::kIllegalDataValue};
    }
    std::vector<std::uint8_t> reply{req[0], req[1], static_cast<std::uint8_t>((quantity + 7) / 8)};
    reply.resize(3 + reply[2], 0);
    for (unsigned i = 0; i < quantity; ++i) {
        const auto bit = readBit(state, table, address + i);
        if (!bit) {
            return Failure{exception::kIllegalDataAddress};
        }
        if (*bit) {
            reply[3 + i / 8] = static_cast<std::uint8_t>(reply[3 + i / 8] | (1u << (i % 8)));
        }
    }
    return reply;
}

bool writableOutput(const ModuleState& state, unsigned address, unsigned quantity) {
    return address + quantity <= static_cast<unsigned>(state.channels(Block::DoValue));
}

std::variant<std::vector<std::uint8_t>, Failure>
writeSingleCoil(ModuleState& state, std::span<const std::uint8_t> req) {
    if (req.size() != 6) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(req, 2);
    const std::uint16_t value = be16(req, 4);
    if (value != kCoilOn && value != kCoilOff) {
        return Failure{exception::kIllegalDataValue};
    }
    if (address == qelsdk::map::kClearLatchesCoil) {
        if (value == kCoilOn) {
            state.clearLatches();
        }
    } else if (writableOutput(state, address, 1)) {
        std::uint32_t outputs = state.value(Block::DoValue);
        const std::uint32_t bit = 1u << address;
        state.writeOutputs(value == kCoilOn ? outputs | bit : outputs & ~bit);
    } else {
        return Failure{exception::kIllegalDataAddress};
    }
    return std::vector<std::uint8_t>(req.begin(), req.end());
}

std::variant<std::vector<std::uint8_t>, Failure>
writeMultipleCoils(ModuleState& state, std::span<const std::uint8_t> req) {
    if (req.size() < 7) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(req, 2);
    const unsigned quantity = be16(req, 4);
    const unsigned byteCount = req[6];
    if (quantity == 0 || quantity > kMaxWriteBits || byteCount != (quantity + 7) / 8 ||
        req.size() != 7 + byteCount) {
        return Failure{exception::kIllegalDataValue};
    }
    auto bitAt = [&](unsigned i) { return ((req[7 + i / 8] >> (i % 8)) & 1u) != 0; };
    if (address == qelsdk::map::kClearLatchesCoil && quantity == 1) {
        if (bitAt(0)) {
            state.clearLatches();
        }
    } else if (writableOutput(state, address, quantity)) {
        std::uint32_t outputs = state.value(Block::DoValue);
        for (unsigned i = 0; i < quantity; ++i) {
            const std::uint32_t bit = 1u << (address + i);
            outputs = bitAt(i) ? outputs | bit : outputs & ~bit;
        }
        state.writeOutputs(outputs);
    } else {
        return Failure{exception::kIllegalDataAddress};
    }
    return std::vector<std::uint8_t>(req.begin(), req.begin() + 6);
}

} // namespace

std::optional<std::vector<std::uint8_t>> answerRequest(ModuleState& state,
                                                       std::span<const std::uint8_t> request) {
    if (request.size() < 2) {
        return std::nullopt; // not even a function code: nothing to answer to
    }
    const std::uint8_t unit = request[0];
    const std::uint8_t functionCode = request[1];
    const bool broadcast = unit == 0;

    std::variant<std::vector<std::uint8_t>, Failure> result = Failure{exception::kIllegalFunction};
    switch (functionCode) {
    case function::kReadCoils:
    case function::kReadDiscreteInputs:
        if (broadcast) {
            return std::nullopt;
        }
        result = readBits(
            state, functionCode == function::kReadCoils ? Table::Coils : Table::DiscreteInputs,
            request);
        break;
    case function::kWriteSingleCoil:
        result = writeSingleCoil(state, request);
        break;
    case function::kWriteMultipleCoils:
        result = writeMultipleCoils(state, request);
        break;
    default:
        break;
    }
    if (broadcast) {
        return std::nullopt;
    }
    if (const auto* failure = std::get_if<Failure>(&result)) {
        return exceptionReply(unit, functionCode, failure->code);
    }
    return std::get<std::vector<std::uint8_t>>(std::move(result));
}

} // namespace diosim
