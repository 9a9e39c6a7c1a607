// SPDX-License-Identifier: MIT
// The library's reply handling, fed whatever a module, a gateway or a noisy line may send back:
// one request goes out, the input comes back as the line would carry it, and the framing, the
// reply check and the value decoding must end in a value or a reason, by the exchange's deadline.
//
// Input: byte 0 picks the framing (RTU on a line, RTU on a stream, Modbus TCP), the echo mode and
// whether the last burst repeats for ever (a server that floods the connection, e.g. with frames
// of other transactions); byte 1 the request; the rest is what arrives, in bursts each led by its
// length, with a frame gap of silence between bursts. A burst of length 0 is a reset: from there
// on every read and write fails.
#include "Exchange.h"
#include "MbapFraming.h"
#include "ReplyCheck.h"
#include "Requests.h"
#include "RtuFraming.h"
#include "Transport.h"

#include <protocol/FunctionCodes.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace {

using namespace qelsdk::detail;

// Hands out the bursts in turn. On a line, between two of them and after the last, it is silent
// until the reader stops waiting. On a stream the bursts follow one another and the far end closes
// after the last: a gateway's own pauses last long enough to make each input cost a fifth of a
// second, which would leave the fuzzer few runs.
class BurstTransport final : public Transport {
public:
    BurstTransport(std::vector<std::span<const std::uint8_t>> bursts, bool stream, bool flood)
        : bursts_(std::move(bursts)), stream_(stream) {
        if (flood && !bursts_.empty() && !bursts_.back().empty())
            flood_ = bursts_.back();
    }

    std::string_view name() const override { return "fuzz"; }
    bool network() const override { return stream_; }
    IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point) override {
        if (reset_)
            return {0, EPIPE};
        return {bytes.size(), 0};
    }
    IoResult read(std::span<std::uint8_t> into, Clock::time_point until) override {
        if (reset_)
            return {0, ECONNRESET};
        if (next_ < bursts_.size() && bursts_[next_].empty()) {
            reset_ = true;
            return {0, ECONNRESET};
        }
        if (next_ + 1 == bursts_.size() && !flood_.empty() && bursts_[next_].size() < into.size()) {
            // Never runs dry: the same burst again, as fast as it is read.
            bursts_[next_] = flood_;
            silent_ = false;
        }
        if (next_ < bursts_.size() && !silent_) {
            std::span<const std::uint8_t>& burst = bursts_[next_];
            const std::size_t n = std::min(into.size(), burst.size());
            std::memcpy(into.data(), burst.data(), n);
            burst = burst.subspan(n);
            if (burst.empty() && flood_.empty()) {
                ++next_;
                silent_ = !stream_;
            }
            return {n, 0};
        }
        if (stream_)
            return {0, ECONNRESET};
        silent_ = false;
        std::this_thread::sleep_until(until);
        return {0, 0};
    }
    std::size_t discardInput() override { return 0; }

private:
    std::vector<std::span<const std::uint8_t>> bursts_;
    bool stream_;
    std::span<const std::uint8_t> flood_;
    std::size_t next_ = 0;
    bool silent_ = false;
    bool reset_ = false;
};

Outcome<Request> pickRequest(std::uint8_t choice) {
    switch (choice % 6) {
    case 0:
        return readBitsRequest(protocol::function::kReadDiscreteInputs, 0, 8);
    case 1:
        return readBitsRequest(protocol::function::kReadCoils, 64, 40);
    case 2:
        return readRegistersRequest(protocol::function::kReadInputRegisters, 30, 2);
    case 3:
        return writeCoilRequest(256, true);
    case 4:
        return writeCoilsRequest(0, 8, 0xA5);
    default: {
        const std::uint16_t values[] = {1, 2};
        return writeRegistersRequest(40, values);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1024)
        return 0;
    const std::uint8_t mode = data[0];
    const Outcome<Request> request = pickRequest(data[1]);
    if (!request)
        return 0;
    std::vector<std::span<const std::uint8_t>> bursts;
    for (std::span<const std::uint8_t> rest(data + 2, size - 2); !rest.empty();) {
        const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
        bursts.push_back(rest.subspan(1, length)); // empty: a reset
        rest = rest.subspan(1 + length);
    }

    const bool stream = mode % 3 != 0;
    const bool flood = (mode / 9) % 2 == 1;
    auto transport = std::make_unique<BurstTransport>(std::move(bursts), stream, flood);
    std::unique_ptr<Framing> framing;
    if (mode % 3 == 2) {
        framing = std::make_unique<MbapFraming>(*transport);
    } else {
        RtuOptions options;
        options.stream = mode % 3 == 1;
        options.echo = static_cast<Echo>((mode / 3) % 3);
        framing = std::make_unique<RtuFraming>(*transport,
                                               protocol::LineSettings{115200, 'N', 8, 1}, options);
    }
    Exchange exchange(std::move(transport), std::move(framing));
    // A short think time keeps each input to a few milliseconds of waiting.
    exchange.setResponseMargin(qelsdk::Micros(3000));
    if (const Outcome<Reply> reply = exchange.run(1, *request)) {
        const std::uint8_t function = request->function();
        if (function == protocol::function::kReadCoils ||
            function == protocol::function::kReadDiscreteInputs)
            (void)replyBits(*request, *reply);
        else if (function == protocol::function::kReadInputRegisters)
            (void)replyRegisters(*reply);
    }
    return 0;
}
