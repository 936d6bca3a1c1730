# Coverage-guided fuzzing with libFuzzer. Everything compiled in this build carries the coverage
# instrumentation and the address and undefined-behaviour checks; only the fuzz programs link the
# fuzzer's own main. They link a library of just the sources they reach (tests/fuzz/CMakeLists.txt), so
# llama.cpp is neither rebuilt nor linked.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TRESSIVAL_FUZZ needs clang (the fuzz preset sets it): ${CMAKE_CXX_COMPILER_ID}")
endif()

# The function-type check is left out: clang 14 cannot emit its prologue data for coroutines.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
# Checks stay on (no NDEBUG); -O1 keeps the build quick and the reports readable.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g")
