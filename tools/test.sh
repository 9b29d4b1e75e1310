#!/usr/bin/env bash
# Builds everything and runs the whole test suite, as CI does:
#   the format and layer checks, the 32-bit build and its tests, the export
#   check, the sanitizer builds (32-bit, and 64-bit: the portable code as
#   64-bit code) and their tests, the Windows DLL
#   with its export table, the Windows test build under Wine, and the fuzz
#   targets: their corpora and past crashers replayed, then each fuzzed for
#   a short while.
# The builds run one after another, each on every core; a build's tests
# run beside the builds that follow, so that the long cases of one build
# overlap the next build instead of leaving the cores idle at a stage's
# end (the cases are written to bear a loaded machine).  Each test stage
# writes a log of its own under build/test-logs/, printed when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${PDFFILTER_JOBS:-$(nproc)}
logs=$root/build/test-logs

tools/setup.sh

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== layer check"
tools/check-layers.sh
tools/check-records.sh

rm -rf "$logs"
mkdir -p "$logs"
stages=()
pids=()
# start_tests NAME BUILD-DIR [VAR=VALUE...]: runs the build's tests in the
# background.
start_tests() {
  local name=$1 dir=$2
  shift 2
  echo "== $name tests started (log: build/test-logs/$name.log)"
  env "$@" ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$logs/$name.log" 2>&1 &
  stages+=("$name")
  pids+=("$!")
}
# Waits for every test stage, prints its log and fails if any failed.
finish_tests() {
  local i failed=()
  for i in "${!stages[@]}"; do
    if wait "${pids[$i]}"; then
      echo "== ${stages[$i]} tests"
      cat "$logs/${stages[$i]}.log"
    else
      echo "== ${stages[$i]} tests FAILED"
      cat "$logs/${stages[$i]}.log"
      failed+=("${stages[$i]}")
    fi
  done
  stages=()
  pids=()
  if [ ${#failed[@]} -gt 0 ]; then
    echo "test stages that failed: ${failed[*]}"
    return 1
  fi
}
# A stage still running when the script ends early is stopped with it.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

echo "== i686 build"
tools/build.sh i686
tools/check-exports.sh elf build/i686/bin/libpdffilter.so
start_tests i686 build/i686

echo "== i686 sanitizer build"
tools/build.sh asan -DPDFFILTER_BENCH=OFF
start_tests asan build/asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== x86_64 sanitizer build"
tools/build.sh asan64 -DPDFFILTER_BENCH=OFF
start_tests asan64 build/asan64 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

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
trap 'wineserver -k 2>/dev/null || true; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
ctest --test-dir build/mingw-tests --output-on-failure -j"$jobs"
tools/compare-windows-host.sh build/i686/bin/pdffilter build/mingw-tests
wineserver -k || true
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
unset WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES

echo "== fuzz builds"
tools/build.sh fuzz
tools/build.sh fuzz32

# The fuzzers run on a machine the tests no longer load: an input's time
# limit is meant for a fuzzer that has its core.
finish_tests

echo "== fuzz targets"
tools/fuzz.sh --ci

trap - EXIT
echo "all checks passed"
