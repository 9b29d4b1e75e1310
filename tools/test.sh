#!/usr/bin/env bash
# Builds everything and runs the whole test suite, as CI does:
#   the format and layer checks, the 32-bit build and its tests, the export
#   check, the 64-bit build of the portable code and its tests, the
#   sanitizer builds (32-bit and 64-bit) and their tests, the Windows DLL
#   with its export table, the Windows test build under Wine, and the fuzz
#   targets: their corpora and past crashers replayed, then each fuzzed for
#   a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${PDFFILTER_JOBS:-$(nproc)}

tools/setup.sh

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== layer check"
tools/check-layers.sh
tools/check-records.sh

echo "== i686 build and tests"
tools/build.sh i686
ctest --test-dir build/i686 --output-on-failure -j"$jobs"
tools/check-exports.sh elf build/i686/bin/libpdffilter.so

echo "== x86_64 build and tests (portable code)"
tools/build.sh x86_64
ctest --test-dir build/x86_64 --output-on-failure -j"$jobs"

echo "== i686 sanitizer build and tests"
tools/build.sh asan -DPDFFILTER_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== x86_64 sanitizer build and tests"
tools/build.sh asan64 -DPDFFILTER_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan64 --output-on-failure -j"$jobs"

echo "== Windows DLL"
tools/build.sh mingw -DPDFFILTER_BENCH=OFF
tools/check-exports.sh pe build/mingw/src/pdffilter.dll

echo "== Windows tests under Wine"
tools/build.sh mingw-tests
export WINEPREFIX="$root/build/mingw-tests/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
# One server for the whole stage: each program then starts in a fraction of
# a second.  A server left running (wineboot's, or an earlier run's) is
# stopped first: a second persistent server refuses to start.
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build/mingw-tests --output-on-failure -j"$jobs"
tools/compare-windows-host.sh build/i686/bin/pdffilter build/mingw-tests
wineserver -k || true
trap - EXIT

echo "== fuzz targets"
tools/fuzz.sh --ci

echo "all checks passed"
