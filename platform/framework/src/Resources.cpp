// SPDX-License-Identifier: MIT
#include <afx/Resources.h>

namespace afx {

namespace {

// A function-local value: the resource layer registers from its own static initializer, which
// may run before this file's.
std::span<const std::uint8_t>& Slot() {
    static std::span<const std::uint8_t> blob;
    return blob;
}

} // namespace

void RegisterResourceBlob(const unsigned char* data, std::size_t size) {
    Slot() = data ? std::span<const std::uint8_t>(data, size) : std::span<const std::uint8_t>();
}

std::span<const std::uint8_t> RegisteredResourceBlob() {
    return Slot();
}

} // namespace afx
