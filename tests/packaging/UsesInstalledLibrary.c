// SPDX-License-Identifier: MIT
/* Built against the installed development files only (pkg-config or find_package): opens the port
   named on the command line, reads the module and prints what it read. */
#include <QELSDK.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CONNECTION\n", argv[0]);
        return 2;
    }
    int32_t port = uart_Open(argv[1]);
    if (port == -1) {
        fprintf(stderr, "uart_Open(%s) failed\n", argv[1]);
        return 1;
    }
    uint32_t di = 0, value = 0;
    bool read = qel_ReadDIO(port, MODULE_ADDRESS_FLAG | 1, 8, 8, &di, &value);
    uart_Close(port);
    if (!read) {
        fprintf(stderr, "qel_ReadDIO failed\n");
        return 1;
    }
    printf("DI 0x%X DO 0x%X\n", (unsigned)di, (unsigned)value);
    return 0;
}
