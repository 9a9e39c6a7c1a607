/* SPDX-License-Identifier: MIT */
/* The C peer for bench-read-press: the same Read press through libmodbus, on the same simulator.
 *
 * A press is connect, read DI, read DO, read the low latches, read the high latches, close; each
 * read as the library asks it (8 DI, 8 DO, both latch blocks of a type in one request). Usage:
 * bench-libmodbus-read-press DEVICE BAUD COUNT. Prints one line: "mean_ms median_ms min_ms count".
 */
#include <modbus/modbus.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static int press(const char* device, int baud) {
    modbus_t* ctx = modbus_new_rtu(device, baud, 'N', 8, 1);
    if (ctx == NULL)
        return 0;
    int ok = modbus_set_slave(ctx, 1) == 0 && modbus_set_response_timeout(ctx, 0, 500000) == 0 &&
             modbus_connect(ctx) == 0;
    if (ok) {
        uint8_t bits[40];
        ok = modbus_read_input_bits(ctx, 0, 8, bits) == 8 &&
             modbus_read_bits(ctx, 0, 8, bits) == 8 &&
             modbus_read_input_bits(ctx, 64, 40, bits) == 40 &&
             modbus_read_input_bits(ctx, 128, 40, bits) == 40;
        if (!ok)
            (void)fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return ok;
}

static int byValue(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        (void)fprintf(stderr, "usage: bench-libmodbus-read-press DEVICE BAUD COUNT\n");
        return 2;
    }
    const char* device = argv[1];
    const int baud = atoi(argv[2]);
    const int count = atoi(argv[3]);
    if (baud <= 0 || count <= 0) {
        (void)fprintf(stderr, "bench-libmodbus-read-press: bad baud or count\n");
        return 2;
    }
    double* times = calloc((size_t)count, sizeof *times);
    if (times == NULL)
        return 1;
    /* The first press loads what the others then find ready, as for the other peers. */
    if (!press(device, baud)) {
        free(times);
        return 1;
    }
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double start = nowMs();
        if (!press(device, baud)) {
            free(times);
            return 1;
        }
        times[i] = nowMs() - start;
        sum += times[i];
    }
    qsort(times, (size_t)count, sizeof *times, byValue);
    printf("%.3f %.3f %.3f %d\n", sum / count, times[count / 2], times[0], count);
    free(times);
    return 0;
}
