# SPDX-License-Identifier: MIT
# Writes a C++ source holding the bytes of a compiled .res and registering them with the
# framework from a static initializer. Run as: cmake -DINPUT=<res> -DOUTPUT=<cpp> -P <this>
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "EmbedResource.cmake needs -DINPUT=<file.res> -DOUTPUT=<file.cpp>")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "EmbedResource.cmake: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no {n}).
string(REPEAT "0x..," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
string(STRIP "${bytes}" bytes)

file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT} at build time; do not edit.
#include <afx/ResourceBlob.h>

namespace {

const unsigned char kRes[] = {
    ${bytes}
};

// The object library keeps this file in every program, so the registration always runs.
[[maybe_unused]] const bool registered = (afx::RegisterResourceBlob(kRes, sizeof kRes), true);

} // namespace
")
# Only a changed .res rebuilds what depends on the source.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
