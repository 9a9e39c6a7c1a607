// SPDX-License-Identifier: MIT
// The compiled resources (.res bytes) of the program. The resource layer embeds the compiled
// script and registers it from a static initializer; the framework reads dialog templates,
// dialog-init data, icons and the version block from it.
#ifndef AFX_RESOURCE_BLOB_H
#define AFX_RESOURCE_BLOB_H

#include <cstddef>

namespace afx {

void RegisterResourceBlob(const unsigned char* data, std::size_t size);

} // namespace afx

#endif
