// SPDX-License-Identifier: MIT
// Everything the panel code takes from the controller's runtime.
#ifndef RT_RUNTIME_H
#define RT_RUNTIME_H

#include "rt/Types.h"
#include "rt/Text.h"
#include "rt/MessageBox.h"

#endif
