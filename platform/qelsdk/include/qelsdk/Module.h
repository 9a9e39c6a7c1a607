// SPDX-License-Identifier: MIT
// A digital I/O module on an open line: its profile (where it keeps its values) turned into Modbus
// requests, the replies checked and shaped into channel values, each exchange bounded by a
// deadline from the line. Blocks are read as bits or packed registers, a latch pair in one
// spanning request where the profile allows it and the unit has not refused one, DO written with
// 15 or 16, the latches cleared with 05 or 06.
//
// Addresses are as the panel passes them: MODULE_ADDRESS_FLAG | unit id (1-247). Channel totals
// are 0-32; bit i of a value is channel i, bits at or above the total are 0 when read and ignored
// when written. Every call fails (false / nullopt, reason in lastError()) on bad arguments before
// any traffic, and on any fault of the reply. A block the unit's profile does not have fails the
// call that needs it, before any traffic, with ErrorCode::NotInProfile.
#ifndef QELSDK_MODULE_H
#define QELSDK_MODULE_H

#include "qelsdk/Export.h"
#include "qelsdk/ConnectionString.h"
#include "qelsdk/WireTiming.h"
#include "profiles/Profile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qelsdk {

namespace detail {
class Exchange;
} // namespace detail

struct DioValues {
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
};

class QELSDK_CORE_API Module {
public:
    // Over an exchange the library has set up (Session does).
    explicit Module(std::unique_ptr<detail::Exchange> exchange);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // How long the module may take to think before its reply starts, on top of the wire time.
    // nullopt: the default (100 ms, the whole exchange capped at 500 ms).
    void setResponseMargin(std::optional<Micros> margin);
    // How often an exchange is tried again after no reply, noise or a damaged reply (0-5; 0 by
    // default). Each try has its own deadline.
    void setRetries(int retries);

    // Where each unit keeps its values: its own profile, else forAll. Until set, every unit has
    // the built-in default profile.
    void setProfiles(config::Profile forAll, std::map<int, config::Profile> perUnit = {});
    const config::Profile& profileFor(int unit) const;

    std::optional<DioValues> readDio(std::int32_t address, int totalDi, int totalDo);
    // latchType QEL_LATCH_LOW (0) or QEL_LATCH_HIGH (1); any other is refused.
    std::optional<DioValues> readLatches(std::int32_t address, int totalDi, int totalDo,
                                         int latchType);
    bool clearLatches(std::int32_t address);
    bool writeDo(std::int32_t address, int totalDo, std::uint32_t value);

    // The unit id of a panel address, or nullopt when the flag is missing, another bit is set or
    // the unit is outside 1-247.
    static std::optional<int> unitFromAddress(std::int32_t address);

    // The exchange under it, for callers in the core that pass requests through as they are.
    detail::Exchange& exchange() { return *exchange_; }

private:
    std::unique_ptr<detail::Exchange> exchange_;
    config::Profile forAll_;
    std::map<int, config::Profile> perUnit_;
    // Units that answered a spanning read with exception 2: one request per block from then on.
    std::set<int> noSpans_;
};

} // namespace qelsdk

#endif
