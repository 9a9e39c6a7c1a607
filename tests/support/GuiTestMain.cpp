// SPDX-License-Identifier: MIT
// One QApplication for all GUI tests, headless unless the environment names a platform.
#include <QApplication>

#include <gtest/gtest.h>

// Under ASan, Qt and fontconfig keep caches for the process's life, which LeakSanitizer reports
// as leaks that are not ours: leak checking is off for the GUI test programs only.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
