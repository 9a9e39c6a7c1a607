// SPDX-License-Identifier: MIT
// Marks the core's C++ API for export from libqelsdk.so; everything else stays hidden.
#ifndef QELSDK_EXPORT_H
#define QELSDK_EXPORT_H

#if defined(__GNUC__)
#define QELSDK_CORE_API __attribute__((visibility("default")))
#else
#define QELSDK_CORE_API
#endif

#endif
