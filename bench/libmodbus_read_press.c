/* SPDX-License-Identifier: MIT */
/* The C peer for bench-read-press: the same Read press through libmodbus, on the same simulator.
 *
 * A press is connect, read DI, read DO, read the low latches, read the high latches, close; each
 * read as the library asks it (8 DI, 8 DO, both latch blocks of a type in one request). Usage:
 * bench-libmodbus-read-press DEVICE BAUD COUNT. Prints a line for each press: "total_ms open_ms
 * reads_ms close_ms", the press and its parts: the context made and connected, the four reads, the
 * close and the context freed.
 */
#include <modbus/modbus.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

struct Parts {
    double openMs, readsMs, closeMs;
};

static int press(const char* device, int baud, struct Parts* parts) {
    const double start = nowMs();
    modbus_t* ctx = modbus_new_rtu(device, baud, 'N', 8, 1);
    if (ctx == NULL)
        return 0;
    int ok = modbus_set_slave(ctx, 1) == 0 && modbus_set_response_timeout(ctx, 0, 500000) == 0 &&
             modbus_connect(ctx) == 0;
    const double opened = nowMs();
    double read = opened;
    if (ok) {
        uint8_t bits[40];
        ok = modbus_read_input_bits(ctx, 0, 8, bits) == 8 &&
             modbus_read_bits(ctx, 0, 8, bits) == 8 &&
             modbus_read_input_bits(ctx, 64, 40, bits) == 40 &&
             modbus_read_input_bits(ctx, 128, 40, bits) == 40;
        read = nowMs();
        if (!ok)
            (void)fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_close(ctx);
    }
    modbus_free(ctx);
    parts->openMs = opened - start;
    parts->readsMs = read - opened;
    parts->closeMs = nowMs() - read;
    return ok;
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
    struct Parts* parts = calloc((size_t)count, sizeof *parts);
    double* times = calloc((size_t)count, sizeof *times);
    int ok = parts != NULL && times != NULL;
    /* The first press loads what the others then find ready, as for the other peers. */
    struct Parts first;
    ok = ok && press(device, baud, &first);
    for (int i = 0; ok && i < count; ++i) {
        const double start = nowMs();
        ok = press(device, baud, &parts[i]);
        times[i] = nowMs() - start;
    }
    /* Printed once all are done, so that the printing is in no press. */
    for (int i = 0; ok && i < count; ++i)
        printf("%.4f %.4f %.4f %.4f\n", times[i], parts[i].openMs, parts[i].readsMs,
               parts[i].closeMs);
    free(parts);
    free(times);
    return ok ? 0 : 1;
}
