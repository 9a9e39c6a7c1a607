#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The peer for bench-gateway: a Modbus TCP to RTU forwarder made of pymodbus's own parts.

pymodbus's TCP server takes the clients; each unit 1-247 has a context that forwards the request
to the serial line through pymodbus's serial client and hands back what the unit said, the usual
way of making a gateway with pymodbus. Requests for units 248-255 are answered at once without
the line (exception 11), as a gateway answers for a unit beyond its line.

Usage: pymodbus_gateway.py DEVICE BAUD. Prints "listening on 127.0.0.1:PORT" once it takes
clients; runs until SIGTERM. Exit status 3 when pymodbus is not installed.
"""
import asyncio
import logging
import signal
import sys

try:
    from pymodbus.client import ModbusSerialClient
    from pymodbus.datastore import ModbusServerContext
    from pymodbus.exceptions import NoSuchSlaveException
    from pymodbus.interfaces import IModbusSlaveContext
    from pymodbus.server.async_io import ModbusTcpServer
except ImportError:
    sys.exit(3)

LAST_UNIT = 247
ANY_UNIT = 0xFF  # in the server's list of units: take a request for any unit id


class ForwardingContext(IModbusSlaveContext):
    """One unit on the line. pymodbus asks validate() first: the request goes out there."""

    def __init__(self, client, unit):
        self._unit = unit
        self._result = None
        self._written = []
        self._reads = {"c": client.read_coils, "d": client.read_discrete_inputs,
                       "h": client.read_holding_registers, "i": client.read_input_registers}
        self._writes = {"c": client.write_coils, "h": client.write_registers}

    def reset(self):
        pass

    def validate(self, fc_as_hex, address, count=1):
        kind = self.decode(fc_as_hex)
        if fc_as_hex in (5, 6, 15, 16):
            return kind in self._writes  # a write goes out in setValues
        try:
            self._result = self._reads[kind](address, count, slave=self._unit)
        except Exception:  # pylint: disable=broad-except
            return False  # no reply: the server answers with an exception
        return not self._result.isError()

    def getValues(self, fc_as_hex, address, count=1):
        if self._result is None:
            return self._written[:count]  # a write's reply repeats what was written
        if self.decode(fc_as_hex) in ("c", "d"):
            return self._result.bits[:count]
        return self._result.registers[:count]

    def setValues(self, fc_as_hex, address, values):
        self._writes[self.decode(fc_as_hex)](address, values, slave=self._unit)
        self._result = None
        self._written = list(values)


class LineContext(ModbusServerContext):
    """Units 1-247 on the line; any other unit id is refused without it."""

    def __init__(self, client):
        super().__init__(slaves={u: ForwardingContext(client, u) for u in range(1, LAST_UNIT + 1)},
                         single=False)

    def slaves(self):
        return [ANY_UNIT]

    def __getitem__(self, slave):
        if 1 <= slave <= LAST_UNIT:
            return self._slaves[slave]
        raise NoSuchSlaveException(f"unit {slave} is not on the line")


async def serve(device, baud):
    client = ModbusSerialClient(port=device, baudrate=baud, bytesize=8, parity="N", stopbits=1)
    # pymodbus 3.0 (Debian 12) drops the timeout argument and would give up at once.
    client.params.timeout = 0.5
    if not client.connect():
        raise RuntimeError("cannot open " + device)
    server = ModbusTcpServer(LineContext(client), address=("127.0.0.1", 0), allow_reuse_address=True)
    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    running = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print("listening on 127.0.0.1:%d" % port, flush=True)
    await stop
    running.cancel()
    await server.server_close()
    client.close()


def main():
    # pymodbus logs each request for a unit it does not serve as an error: a flood of them would be
    # measured as logging.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    asyncio.run(serve(sys.argv[1], int(sys.argv[2])))


if __name__ == "__main__":
    main()
