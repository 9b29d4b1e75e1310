# The 32-bit fuzz build: clang on i686 Linux, for libFuzzer's 32-bit runtime.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-i686-linux.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
