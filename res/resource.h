// SPDX-License-Identifier: MIT
// Resource and control IDs of the panel, shared by the resource script and the code.
#ifndef ZARVELL_RESOURCE_H
#define ZARVELL_RESOURCE_H

#define IDD_PANEL 102
#define IDI_PANEL 128

#define IDC_COM_PORT 1000
#define IDC_READ 1001
#define IDC_CLEAR 1002
#define IDC_WRITE 1003
#define IDC_ADDRESS 1005
#define IDC_BAUD_RATE 1006
#define IDC_DI_TOTAL 1007
#define IDC_DO_TOTAL 1008
#define IDC_DI_VALUE 1009
#define IDC_DO_VALUE 1010
#define IDC_DI_HIGH_LATCH 1011
#define IDC_DI_LOW_LATCH 1012
#define IDC_DO_HIGH_LATCH 1013
#define IDC_DO_LOW_LATCH 1014
#define IDC_DO_WRITE_VALUE 1015

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
