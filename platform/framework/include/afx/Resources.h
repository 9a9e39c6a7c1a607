// SPDX-License-Identifier: MIT
// The registered resource bytes (see afx/ResourceBlob.h).
#ifndef AFX_RESOURCES_H
#define AFX_RESOURCES_H

#include <afx/ResourceBlob.h>

#include <cstdint>
#include <span>

namespace afx {

// Empty until the resource layer has registered its bytes.
std::span<const std::uint8_t> RegisteredResourceBlob();

} // namespace afx

#endif
