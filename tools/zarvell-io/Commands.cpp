#include "Commands.h"

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"
#include "qelsdk/Trace.h"

#include <QELSDK.h>

#include <cstdio>

namespace zarvellio {

namespace {

int failure() {
    const qelsdk::Error& error = qelsdk::lastError();
    std::fprintf(stderr, "zarvell-io: %s\n", error.message.c_str());
    const bool usage = error.code == qelsdk::ErrorCode::InvalidConnectionString ||
                       error.code == qelsdk::ErrorCode::InvalidArgument;
    return usage ? 2 : 1;
}

struct Reading {
    const char* name;
    std::uint32_t value;
};

void printReadings(const Reading (&readings)[6], bool json) {
    if (json) {
        std::printf("{");
        for (std::size_t i = 0; i < 6; ++i)
            std::printf("%s\"%s\": %u", i ? ", " : "", readings[i].name, readings[i].value);
        std::printf("}\n");
        return;
    }
    for (const Reading& reading : readings)
        std::printf("%s 0x%x\n", reading.name, reading.value);
}

} // namespace

int runCommand(const ToolOptions& options) {
    if (options.trace)
        qelsdk::setTraceEnabled(true);
    qelsdk::LineSettings line;
    line.port = options.port;
    line.baud = options.baud;
    line.parity = options.parity;
    line.dataBits = options.dataBits;
    line.stopBits = options.stopBits;
    const auto session = qelsdk::Session::open(line);
    if (!session)
        return failure();
    qelsdk::Module& module = session->module();
    const std::int32_t address = MODULE_ADDRESS_FLAG | options.address;

    switch (options.command) {
    case Command::Read: {
        const auto values = module.readDio(address, options.totalDi, options.totalDo);
        if (!values)
            return failure();
        const auto low =
            module.readLatches(address, options.totalDi, options.totalDo, QEL_LATCH_LOW);
        if (!low)
            return failure();
        const auto high =
            module.readLatches(address, options.totalDi, options.totalDo, QEL_LATCH_HIGH);
        if (!high)
            return failure();
        const Reading readings[6] = {{"DI", values->di},    {"DO", values->dout},
                                     {"DI_LOW", low->di},   {"DO_LOW", low->dout},
                                     {"DI_HIGH", high->di}, {"DO_HIGH", high->dout}};
        printReadings(readings, options.json);
        return 0;
    }
    case Command::Clear:
        return module.clearLatches(address) ? 0 : failure();
    case Command::Write:
        return module.writeDo(address, options.totalDo, options.writeValue) ? 0 : failure();
    case Command::Help:
        break;
    }
    return 0;
}

} // namespace zarvellio
