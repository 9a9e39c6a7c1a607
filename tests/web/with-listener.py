#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a program with a listening TCP socket on a free loopback port handed to it as systemd's
# socket activation does (descriptor 3, LISTEN_FDS, LISTEN_PID), after printing the port: the
# port is listening before the program starts, so nobody has to wait for it to be ready.
import os
import socket
import sys

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
if listener.fileno() != 3:
    os.dup2(listener.fileno(), 3)
os.set_inheritable(3, True)
os.environ["LISTEN_FDS"] = "1"
os.environ["LISTEN_PID"] = str(os.getpid())
os.execv(sys.argv[1], sys.argv[1:])
