#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
#   i686      the 32-bit module, host kit, CLI and all tests (the main build)
#   x86_64    the portable code and its tests as 64-bit code
#   asan      the 32-bit build with AddressSanitizer and UBSan
#   asan64    the 64-bit build with the sanitizers
#   mingw     the 32-bit Windows DLL
#   mingw-tests  the Windows host kit and the portable test suites as
#             Windows programs (run under Wine), around the DLL of mingw
#   fuzz      the fuzz targets, 64-bit, clang with libFuzzer, ASan and UBSan
#   fuzz32    the 32-bit fuzz build (the info request's target)
# PDFFILTER_JOBS sets the number of parallel jobs (all cores by default);
# PDFFILTER_TARGETS, when set, the targets built (all by default).  The
# tests and benchmarks are on unless the arguments after the flavour turn
# them off, also in a folder configured without them before.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-i686}
shift || true
dir="$root/build/$flavour"
args=(-S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDFFILTER_TESTS=ON -DPDFFILTER_BENCH=ON)
case "$flavour" in
  i686) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-linux.cmake") ;;
  x86_64) ;;
  asan) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-linux.cmake" -DPDFFILTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  asan64) args+=(-DPDFFILTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  fuzz) args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DPDFFILTER_FUZZ=ON) ;;
  fuzz32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-linux-clang.cmake" -DPDFFILTER_FUZZ=ON) ;;
  mingw) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" -DPDFFILTER_TESTS=OFF) ;;
  mingw-tests)
    # The DLL under test is the one that ships, from the win32-thread
    # compiler: the posix-thread one links a threads library that takes a
    # thread slot at every load of a DLL and never gives it back.
    "$0" mingw -DPDFFILTER_BENCH=OFF
    args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw-posix.cmake" -DPDFFILTER_BENCH=OFF
      -DPDFFILTER_WINDOWS_MODULE="$root/build/mingw/src/pdffilter.dll") ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake "${args[@]}" "$@" >/dev/null
targets=()
for t in ${PDFFILTER_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"${PDFFILTER_JOBS:-$(nproc)}" "${targets[@]}"
