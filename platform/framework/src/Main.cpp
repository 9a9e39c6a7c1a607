// SPDX-License-Identifier: MIT
// The program's entry point: the framework runs the application object.
#include <afx/WinApp.h>

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
