// SPDX-License-Identifier: MIT
#include "RequestHandler.h"

#include <algorithm>
#include <array>
#include <variant>

#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

namespace zarvell::sim {

namespace {

using qelsdk::config::Block;
using qelsdk::config::Profile;
using qelsdk::config::Table;
namespace config = qelsdk::config;
namespace function = protocol::function;
namespace exception = protocol::exception;

// The two values function 05 takes.
constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::uint16_t kCoilOff = 0x0000;

struct Failure {
    std::uint8_t code;
};
using Reply = std::variant<std::vector<std::uint8_t>, Failure>;

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void putBe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

bool usesTable(const Profile& profile, Table table) {
    for (const Block block : config::kBlocks) {
        if (profile.place(block) && profile.place(block)->table == table) {
            return true;
        }
    }
    return profile.clear && profile.clear->table == table;
}

bool isClearAddress(const Profile& profile, Table table, unsigned address) {
    return profile.clear && profile.clear->table == table && profile.clear->address == address;
}

// One bit (0 or 1) or one register at an address of a table, or nothing outside the map.
std::optional<std::uint16_t> readAddress(const ModuleState& state, const Profile& profile,
                                         Table table, unsigned address) {
    if (isClearAddress(profile, table, address)) {
        return 0;
    }
    const auto window = static_cast<unsigned>(config::addressCount(table, config::kMaxChannels));
    for (const Block block : config::kBlocks) {
        const auto& place = profile.place(block);
        if (!place || place->table != table || address < place->start ||
            address >= place->start + window) {
            continue;
        }
        const unsigned offset = address - place->start;
        const std::uint32_t value = state.value(block); // 0 above the channel count
        if (config::isBitTable(table)) {
            return static_cast<std::uint16_t>((value >> offset) & 1u);
        }
        return config::registerOfValue(value, static_cast<int>(offset));
    }
    return std::nullopt;
}

Reply readBits(const ModuleState& state, const Profile& profile, Table table,
               std::span<const std::uint8_t> req) {
    if (req.size() != 6) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(req, 2);
    const unsigned quantity = be16(req, 4);
    if (quantity == 0 || quantity > unsigned{protocol::kMaxReadBits}) {
        return Failure{exception::kIllegalDataValue};
    }
    std::vector<std::uint8_t> reply{
        req[0], req[1], static_cast<std::uint8_t>(protocol::readDataBytes(true, quantity))};
    reply.resize(3 + reply[2], 0);
    for (unsigned i = 0; i < quantity; ++i) {
        const auto bit = readAddress(state, profile, table, address + i);
        if (!bit) {
            return Failure{exception::kIllegalDataAddress};
        }
        if (*bit != 0) {
            reply[3 + i / 8] = static_cast<std::uint8_t>(reply[3 + i / 8] | (1u << (i % 8)));
        }
    }
    return reply;
}

Reply readRegisters(const ModuleState& state, const Profile& profile, Table table,
                    std::span<const std::uint8_t> req) {
    if (req.size() != 6) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(req, 2);
    const unsigned quantity = be16(req, 4);
    if (quantity == 0 || quantity > unsigned{protocol::kMaxReadRegisters}) {
        return Failure{exception::kIllegalDataValue};
    }
    std::vector<std::uint8_t> reply{req[0], req[1], static_cast<std::uint8_t>(quantity * 2)};
    for (unsigned i = 0; i < quantity; ++i) {
        const auto value = readAddress(state, profile, table, address + i);
        if (!value) {
            return Failure{exception::kIllegalDataAddress};
        }
        putBe16(reply, *value);
    }
    return reply;
}

// The DO addresses [address, address + quantity) when they lie in table below the DO channel
// count: the first channel they hold.
std::optional<unsigned> outputsAt(const ModuleState& state, const Profile& profile, Table table,
                                  unsigned address, unsigned quantity) {
    const auto& place = profile.place(Block::Do);
    if (!place || place->table != table || address < place->start) {
        return std::nullopt;
    }
    const auto count =
        static_cast<unsigned>(config::addressCount(table, state.channels(Block::Do)));
    if (address + quantity > place->start + count) {
        return std::nullopt;
    }
    return address - place->start;
}

// Applies the clear write when value is the profile's; true when address is the clear address
// and quantity 1, whatever the value.
bool writeClear(ModuleState& state, const Profile& profile, Table table, unsigned address,
                unsigned quantity, std::uint16_t value) {
    if (quantity != 1 || !isClearAddress(profile, table, address)) {
        return false;
    }
    if (value == profile.clear->value) {
        state.clearLatches();
    }
    return true;
}

// What tells the four write functions apart: the table, whether the request carries one value
// in place of a quantity (05, 06) or a quantity and a byte count (15, 16), and the most it may
// carry.
struct WriteFunction {
    std::uint8_t code;
    Table table;
    bool single;
    unsigned maxQuantity;
};

constexpr std::array<WriteFunction, 4> kWriteFunctions{{
    {function::kWriteSingleCoil, Table::Coils, true, 1},
    {function::kWriteMultipleCoils, Table::Coils, false, protocol::kMaxWriteBits},
    {function::kWriteSingleRegister, Table::HoldingRegisters, true, 1},
    {function::kWriteMultipleRegisters, Table::HoldingRegisters, false,
     protocol::kMaxWriteRegisters},
}};

// The values a write request carries, each a bit (0 or 1) of a bit table or a register; nothing
// when the request is malformed.
std::optional<std::vector<std::uint16_t>> writtenValues(const WriteFunction& f,
                                                        std::span<const std::uint8_t> req) {
    const bool bits = config::isBitTable(f.table);
    if (f.single) {
        if (req.size() != 6) {
            return std::nullopt;
        }
        const std::uint16_t value = be16(req, 4);
        if (!bits) {
            return std::vector<std::uint16_t>{value};
        }
        if (value != kCoilOn && value != kCoilOff) {
            return std::nullopt;
        }
        return std::vector<std::uint16_t>{value == kCoilOn ? std::uint16_t{1} : std::uint16_t{0}};
    }
    if (req.size() < 7) {
        return std::nullopt;
    }
    const unsigned quantity = be16(req, 4);
    const unsigned byteCount = req[6];
    if (quantity == 0 || quantity > f.maxQuantity ||
        byteCount != protocol::readDataBytes(bits, quantity) || req.size() != 7 + byteCount) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> values(quantity);
    for (unsigned i = 0; i < quantity; ++i) {
        values[i] = bits ? static_cast<std::uint16_t>((req[7 + i / 8] >> (i % 8)) & 1u)
                         : be16(req, 7 + 2 * i);
    }
    return values;
}

// Puts values into the outputs from the first bit (of a bit table) or register at `first`.
void writeOutputs(ModuleState& state, Table table, unsigned first,
                  const std::vector<std::uint16_t>& values) {
    std::uint32_t outputs = state.value(Block::Do);
    for (unsigned i = 0; i < values.size(); ++i) {
        if (config::isBitTable(table)) {
            const std::uint32_t bit = 1u << (first + i);
            outputs = values[i] != 0 ? outputs | bit : outputs & ~bit;
        } else {
            const unsigned shift = 16 * (first + i);
            outputs = (outputs & ~(0xFFFFu << shift)) | (std::uint32_t{values[i]} << shift);
        }
    }
    state.writeOutputs(outputs); // bits above the DO channel count are not kept
}

Reply write(ModuleState& state, const Profile& profile, std::uint8_t functionCode,
            std::span<const std::uint8_t> request) {
    const auto* f =
        std::find_if(kWriteFunctions.begin(), kWriteFunctions.end(),
                     [&](const WriteFunction& each) { return each.code == functionCode; });
    if (f == kWriteFunctions.end()) {
        return Failure{exception::kIllegalFunction};
    }
    const auto values = writtenValues(*f, request);
    if (!values) {
        return Failure{exception::kIllegalDataValue};
    }
    const unsigned address = be16(request, 2);
    const auto quantity = static_cast<unsigned>(values->size());
    if (!writeClear(state, profile, f->table, address, quantity, values->front())) {
        const auto first = outputsAt(state, profile, f->table, address, quantity);
        if (!first) {
            return Failure{exception::kIllegalDataAddress};
        }
        writeOutputs(state, f->table, *first, *values);
    }
    // A single write is answered with itself, a multiple one with its address and quantity.
    return std::vector<std::uint8_t>(request.begin(), request.begin() + 6);
}

// The table a function works on, and whether it reads.
std::optional<std::pair<Table, bool>> tableOf(std::uint8_t functionCode) {
    switch (functionCode) {
    case function::kReadCoils:
        return std::pair{Table::Coils, true};
    case function::kReadDiscreteInputs:
        return std::pair{Table::DiscreteInputs, true};
    case function::kReadHoldingRegisters:
        return std::pair{Table::HoldingRegisters, true};
    case function::kReadInputRegisters:
        return std::pair{Table::InputRegisters, true};
    case function::kWriteSingleCoil:
    case function::kWriteMultipleCoils:
        return std::pair{Table::Coils, false};
    case function::kWriteSingleRegister:
    case function::kWriteMultipleRegisters:
        return std::pair{Table::HoldingRegisters, false};
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> exceptionReply(std::uint8_t unit, std::uint8_t functionCode,
                                         std::uint8_t code) {
    return {unit, static_cast<std::uint8_t>(functionCode | function::kExceptionFlag), code};
}

} // namespace

std::optional<std::vector<std::uint8_t>> answerRequest(ModuleState& state, const Profile& profile,
                                                       std::span<const std::uint8_t> request) {
    if (request.size() < 2) {
        return std::nullopt; // not even a function code: nothing to answer to
    }
    const std::uint8_t unit = request[0];
    const std::uint8_t functionCode = request[1];
    const bool broadcast = unit == protocol::kBroadcastUnit;

    Reply result = Failure{exception::kIllegalFunction};
    if (const auto target = tableOf(functionCode); target && usesTable(profile, target->first)) {
        const auto [table, reads] = *target;
        if (reads) {
            if (broadcast) {
                return std::nullopt;
            }
            result = config::isBitTable(table) ? readBits(state, profile, table, request)
                                               : readRegisters(state, profile, table, request);
        } else {
            result = write(state, profile, functionCode, request);
        }
    }
    if (broadcast) {
        return std::nullopt;
    }
    if (const auto* failure = std::get_if<Failure>(&result)) {
        return exceptionReply(unit, functionCode, failure->code);
    }
    return std::get<std::vector<std::uint8_t>>(std::move(result));
}

} // namespace zarvell::sim
