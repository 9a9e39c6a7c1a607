#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Clients that are not ours speak to the secure gateway: pymodbus's asyncio TLS client with its
# socket framer (MBAP inside TLS, as Modbus over TLS keeps it) and `openssl s_client`. The
# gateway serves the simulator's line; certificates are made with openssl for this run.
#
# mbaps_third_party.py GATEWAY SIMULATOR MAKE_CERTIFICATES
import asyncio
import os
import select
import shutil
import ssl
import subprocess
import sys
import tempfile

gateway_bin, sim_bin, make_certificates = sys.argv[1:4]

try:
    from pymodbus.client import AsyncModbusTlsClient
    from pymodbus.framer.socket_framer import ModbusSocketFramer
except ImportError:
    print("pymodbus is not installed (python3-pymodbus); skipped")
    sys.exit(77)

folder = tempfile.mkdtemp(prefix="zarvell-mbaps-")
children = []


def start(args, text=True):
    child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=text)
    children.append(child)
    return child


def finish(status):
    for child in children:
        child.kill()
        child.wait()
    shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)


def check(condition, what):
    if not condition:
        print("FAILED: " + what)
        finish(1)
    print("ok: " + what)


subprocess.run([make_certificates, folder], check=True)
with open(os.path.join(folder, "roles.toml"), "w") as roles:
    roles.write('[roles.viewer]\nfunctions = ["read"]\n[roles.operator]\nfunctions = ["read", "write"]\n')
line = os.path.join(folder, "line")
sim = start([sim_bin, "--unit", "2", "--baud", "115200", "--link", line, "--quiet"])
sim.stdout.readline()  # ready: the terminal's path
pem = lambda name: os.path.join(folder, name)
gateway = start([gateway_bin, "--port", line, "--baud", "115200",
                 "--listen", "mbaps://127.0.0.1:0", "--cert", pem("gateway.pem"),
                 "--key", pem("gateway.key"), "--client-ca", pem("ca.pem"),
                 "--roles", pem("roles.toml")])
ready = gateway.stdout.readline()
check("mbaps://127.0.0.1:" in ready, "the gateway listens: " + ready.strip())
port = int(ready.rsplit(":", 1)[1])


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_verify_locations(pem("ca.pem"))
    ctx.load_cert_chain(pem(name + ".pem"), pem(name + ".key"))
    return ctx


async def pymodbus_session(name):
    client = AsyncModbusTlsClient("127.0.0.1", port=port, framer=ModbusSocketFramer,
                                  sslctx=context(name), server_hostname="localhost",
                                  timeout=5, retries=0)
    await client.connect()
    try:
        wrote = await client.write_coils(0, [True, False, True], slave=2)
        read = await client.read_coils(0, 3, slave=2)
        return wrote, read
    finally:
        await client.close()


wrote, read = asyncio.run(pymodbus_session("operator"))
check(not wrote.isError(), "pymodbus as operator writes coils")
check(not read.isError() and read.bits[:3] == [True, False, True],
      "pymodbus as operator reads them back")
wrote, read = asyncio.run(pymodbus_session("viewer"))
check(wrote.isError() and getattr(wrote, "exception_code", None) == 1,
      "pymodbus as viewer: the write is refused with exception 1")
check(not read.isError(), "pymodbus as viewer reads")

# openssl s_client: one read of 3 coils of unit 2 as raw MBAP, the reply read back as it comes.
def s_client(name, request, want):
    shell = start(["openssl", "s_client", "-quiet", "-connect", "127.0.0.1:%d" % port,
                   "-CAfile", pem("ca.pem"), "-verify_return_error", "-verify_hostname",
                   "localhost", "-cert", pem(name + ".pem"), "-key", pem(name + ".key"),
                   "-ign_eof"], text=False)
    os.write(shell.stdin.fileno(), request)
    got = b""
    out = shell.stdout.fileno()
    while len(got) < want:
        ready, _, _ = select.select([out], [], [], 10)
        if not ready:
            break
        chunk = os.read(out, 256)
        if not chunk:
            break
        got += chunk
    shell.kill()
    return got, shell.wait(), shell.stderr.read().decode(errors="replace")


request = bytes.fromhex("000700000006020100000003")
got, _, _ = s_client("operator", request, 10)
check(got == bytes.fromhex("00070000000402010105"),
      "openssl s_client reads coils as raw MBAP: " + got.hex())
got, _, errors = s_client("stranger", request, 10)
check(got == b"" and "alert" in errors,
      "openssl s_client with another CA's certificate is refused with an alert")
finish(0)
