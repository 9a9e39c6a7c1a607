// SPDX-License-Identifier: MIT
// The module I/O library as the panel calls it: open and close a serial port from a connection
// string, and the digital I/O module's value, latch and output calls.
//
// Connection string: "<port>,<baud>[,<parity N|E|O>,<data bits 8>,<stop bits 1|2>]", for
// example "COM1:,9600". Integers are 32-bit; a port handle of -1 means the open failed. Every call
// accepts -1 (or any handle not open) and then fails without touching a port.
#ifndef QELSDK_H
#define QELSDK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Set in every module address the panel passes; the low bits are the module's unit id (1-247).
#define MODULE_ADDRESS_FLAG 0x1000

// Latch types for qel_ReadDIOLatch.
#define QEL_LATCH_LOW 0
#define QEL_LATCH_HIGH 1

#if defined(__GNUC__)
#define QELSDK_API __attribute__((visibility("default")))
#else
#define QELSDK_API
#endif

QELSDK_API int32_t uart_Open(const char* connection);
QELSDK_API void uart_Close(int32_t port);

QELSDK_API bool qel_ReadDIO(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                            uint32_t* diValue, uint32_t* doValue);
QELSDK_API bool qel_ReadDIOLatch(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                                 int32_t latchType, uint32_t* diLatch, uint32_t* doLatch);
QELSDK_API bool qel_ClearDIOLatch(int32_t port, int32_t address);
QELSDK_API bool qel_WriteDO(int32_t port, int32_t address, int32_t totalDo, uint32_t doValue);

#ifdef __cplusplus
}
#endif

#endif
