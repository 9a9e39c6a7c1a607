#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The peer for bench-read-press: the same Read press through pymodbus, on the same simulator.

A press is open, read DI, read DO, read the low latches, read the high latches, close; each read
as the library asks it (8 DI, 8 DO, both latch blocks of a type in one request). Prints each
press's time in ms on a line of its own. Exit status 3 when pymodbus is not installed.
"""
import sys
import time

try:
    from pymodbus.client import ModbusSerialClient
except ImportError:
    sys.exit(3)


def press(device, baud):
    client = ModbusSerialClient(port=device, baudrate=baud, bytesize=8, parity="N", stopbits=1)
    # pymodbus 3.0 (Debian 12) drops the timeout argument and would give up at once.
    client.params.timeout = 0.5
    if not client.connect():
        raise RuntimeError("cannot open " + device)
    try:
        for reply in (client.read_discrete_inputs(0, 8, slave=1),
                      client.read_coils(0, 8, slave=1),
                      client.read_discrete_inputs(64, 40, slave=1),
                      client.read_discrete_inputs(128, 40, slave=1)):
            if reply.isError():
                raise RuntimeError(str(reply))
    finally:
        client.close()


def main():
    device, baud, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    press(device, baud)  # the first press loads what the others then find ready
    times = []
    for _ in range(count):
        start = time.perf_counter()
        press(device, baud)
        times.append((time.perf_counter() - start) * 1000.0)
    for each in times:
        print("%.4f" % each)


if __name__ == "__main__":
    main()
