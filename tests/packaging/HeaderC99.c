// SPDX-License-Identifier: MIT
/* QELSDK.h and QELSDKError.h as a C99 program sees them: every declaration usable, nothing C++ or
 * newer. */
#include <QELSDK.h>
#include <QELSDKError.h>

int qelsdk_header_compiles_as_c99(void) {
    bool (*readValues)(int32_t, int32_t, int32_t, int32_t, uint32_t*, uint32_t*) = qel_ReadDIO;
    bool (*readLatches)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*, uint32_t*) =
        qel_ReadDIOLatch;
    bool (*clearLatches)(int32_t, int32_t) = qel_ClearDIOLatch;
    bool (*writeOutputs)(int32_t, int32_t, int32_t, uint32_t) = qel_WriteDO;
    int32_t (*openPort)(const char*) = uart_Open;
    void (*closePort)(int32_t) = uart_Close;
    const char* (*lastError)(void) = qel_LastError;
    return readValues != 0 && readLatches != 0 && clearLatches != 0 && writeOutputs != 0 &&
           openPort != 0 && closePort != 0 && lastError != 0 &&
           (MODULE_ADDRESS_FLAG | 1) == 0x1001 && QEL_LATCH_LOW != QEL_LATCH_HIGH;
}
