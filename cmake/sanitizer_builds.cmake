# What sanitizer and fuzzing builds change for every target.
#
# MESK_FUZZ=ON (clang only) instruments every target for libFuzzer's coverage and builds it with
# ASan and UBSan; the fuzzers under fuzz/ then link libFuzzer itself. Without it each fuzzer is a
# replay program over its corpus, registered as a test.
option(MESK_FUZZ "Build the fuzzers with libFuzzer, ASan and UBSan (clang only)" OFF)
if(MESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MESK_FUZZ=ON needs clang: configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Clang's sanitizer runtimes (and libFuzzer's) live in executables only, where shared libraries
# find them when loaded, so no clang sanitizer build can link them with --no-undefined.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (MESK_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
  set(MESK_NO_UNDEFINED OFF)
endif()
