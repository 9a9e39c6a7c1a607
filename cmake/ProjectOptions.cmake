# Build settings shared by every target: warnings and, when asked, sanitizers.
add_library(zarvell_options INTERFACE)
add_library(zarvell::options ALIAS zarvell_options)
target_compile_features(zarvell_options INTERFACE cxx_std_20)
target_compile_options(zarvell_options INTERFACE -Wall -Wextra -Wshadow -Wconversion)
if(ZARVELL_WERROR)
  target_compile_options(zarvell_options INTERFACE -Werror)
endif()
if(ZARVELL_SANITIZE)
  target_compile_options(zarvell_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(zarvell_options INTERFACE -fsanitize=address,undefined)
endif()
