// SPDX-License-Identifier: MIT
// The compiled resource file and every resource it holds, as a damaged program image would give
// them to the reader. Malformed input must end as FormatError, never as an overrun.
#include <afx/res/DialogInit.h>
#include <afx/res/DialogTemplate.h>
#include <afx/res/IconGroup.h>
#include <afx/res/ResFormat.h>

#include <cstddef>
#include <cstdint>

namespace res = afx::res;

namespace {

template <class Parse> void tryParse(Parse parse, res::Bytes data) {
    try {
        (void)parse(data);
    } catch (const res::FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const res::Bytes bytes(data, size);
    try {
        for (const res::ResEntry& entry : res::ParseResFile(bytes)) {
            if (entry.type.Is(res::kTypeDialog))
                tryParse(res::ParseDialogTemplate, entry.data);
            else if (entry.type.Is(res::kTypeDialogInit))
                tryParse(res::ParseDialogInit, entry.data);
            else if (entry.type.Is(res::kTypeGroupIcon))
                tryParse(res::ParseIconGroup, entry.data);
        }
    } catch (const res::FormatError&) {
    }
    // The resource parsers on raw bytes too, where most of the structure is.
    tryParse(res::ParseDialogTemplate, bytes);
    tryParse(res::ParseDialogInit, bytes);
    tryParse(res::ParseIconGroup, bytes);
    return 0;
}
