# SPDX-License-Identifier: MIT
# Build settings shared by every target: warnings per compiler and, when asked, sanitizers and
# clang-tidy.
add_library(zarvell_options INTERFACE)
add_library(zarvell::options ALIAS zarvell_options)
target_compile_features(zarvell_options INTERFACE cxx_std_20)

set(ZARVELL_COMMON_WARNINGS -Wall -Wextra -Wshadow -Wconversion)
# Each compiler has warnings the other lacks or spells differently; keep the lists apart so that
# neither build carries flags it does not know.
set(ZARVELL_GCC_WARNINGS -Wduplicated-cond -Wlogical-op)
set(ZARVELL_CLANG_WARNINGS -Wunused-const-variable -Wunreachable-code -Wloop-analysis)
target_compile_options(zarvell_options INTERFACE ${ZARVELL_COMMON_WARNINGS}
  $<$<CXX_COMPILER_ID:GNU>:${ZARVELL_GCC_WARNINGS}>
  $<$<CXX_COMPILER_ID:Clang>:${ZARVELL_CLANG_WARNINGS}>)
if(ZARVELL_WERROR)
  target_compile_options(zarvell_options INTERFACE -Werror)
endif()
if(ZARVELL_SANITIZE)
  # Library assertions catch an index past a container's end that ASan may not see (inside the
  # container's capacity).
  target_compile_definitions(zarvell_options INTERFACE _GLIBCXX_ASSERTIONS)
  target_compile_options(zarvell_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(zarvell_options INTERFACE -fsanitize=address,undefined)
endif()

if(ZARVELL_FUZZ)
  # Coverage for libFuzzer in every target; only the harnesses link the fuzzer's main.
  target_compile_options(zarvell_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zarvell_options INTERFACE -fsanitize=address,undefined)
endif()

option(ZARVELL_CLANG_TIDY "Run clang-tidy with the project's checks on every compiled file" OFF)
if(ZARVELL_CLANG_TIDY)
  find_program(ZARVELL_CLANG_TIDY_EXE NAMES clang-tidy clang-tidy-14 REQUIRED)
  # The checks live in .clang-tidy; every finding is an error.
  set(CMAKE_CXX_CLANG_TIDY ${ZARVELL_CLANG_TIDY_EXE} --warnings-as-errors=*)
endif()
