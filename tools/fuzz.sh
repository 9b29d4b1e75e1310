#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/targets/) under libFuzzer with the limits a host
# would feel: the process under 1 GB, no single allocation of 64 MB or more
# (an input of at most a megabyte has no business asking for that), and at
# most 10 seconds per input.
#
#   tools/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTIONS]
#       fuzzes one target from its corpus in build/fuzz-corpus/TARGET (made
#       by fuzz/make-corpus.sh when missing; new inputs are added to it);
#       what it finds goes to build/fuzz-findings/TARGET/.
#   tools/fuzz.sh --replay [TARGET...]
#       runs every input of the corpora and of fuzz/crashers/TARGET/ once.
#       The crashers listed in fuzz/crashers/known.txt are findings not
#       mended yet: they are expected to fail (and said so); one that passes
#       is reported, so that its line can be taken out and it becomes a hard
#       check.  Every other crasher must pass.
#   tools/fuzz.sh --ci
#       what CI runs: the replay, then every target for a short while, in
#       parallel.  A finding whose report matches a signature of known.txt
#       is reported and does not fail the run; any other does.
#
# Fuzzing and the corpus replay run with the sanitizer suppressions of
# fuzz/known.supp (findings not mended yet that would otherwise stop every
# run); the crashers are replayed without them.
#   tools/fuzz.sh --list
#
# The targets are built by tools/build.sh fuzz (64-bit) and fuzz32 (the
# info request, 32-bit); this script builds both first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
corpora=$root/build/fuzz-corpus
findings=$root/build/fuzz-findings
known=$root/fuzz/crashers/known.txt
suppressions=$root/fuzz/known.supp
limits=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10)

targets=(page_query document_objects object_model lexer_parser filter_chain flate_predictor lzw dct dsc own_file xref_streams font_names info)

binary() {
  case "$1" in
    info) echo "$root/build/fuzz32/fuzz/fuzz_info" ;;
    *) echo "$root/build/fuzz/fuzz/fuzz_$1" ;;
  esac
}
dictionary() {
  case "$1" in
    page_query | document_objects | object_model | lexer_parser | xref_streams) echo pdf ;;
    filter_chain) echo filter ;;
    flate_predictor) echo flate ;;
    lzw) echo lzw ;;
    dct) echo jpeg ;;
    dsc) echo ps ;;
    own_file) echo own ;;
    font_names) echo font ;;
    info) echo info ;;
  esac
}
known_target() {  # TARGET: 0 when it is one
  local t
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done
  echo "tools/fuzz.sh: no target '$1' (tools/fuzz.sh --list)" >&2
  return 1
}

build() {
  PDFFILTER_JOBS=${PDFFILTER_JOBS:-$(nproc)} tools/build.sh fuzz >/dev/null
  PDFFILTER_JOBS=${PDFFILTER_JOBS:-$(nproc)} tools/build.sh fuzz32 >/dev/null
}
ensure_corpus() {
  if [ ! -d "$corpora/page_query" ]; then
    echo "== making the seed corpora (fuzz/make-corpus.sh)"
    [ -x "$root/build/i686/bin/pdffilter" ] || PDFFILTER_JOBS=${PDFFILTER_JOBS:-$(nproc)} tools/build.sh i686 >/dev/null
    rm -rf "$corpora.new"
    fuzz/make-corpus.sh "$corpora.new" >/dev/null
    mv "$corpora.new" "$corpora"
  fi
}

# Known findings, one a line: "crasher | kind | frame | what mends it",
# kind and frame being extended regular expressions that its report and the
# report of any input failing the same way match (the sanitizer's or the
# fuzzer's error line, and a frame of the stack).
known_lines() { [ -f "$known" ] && grep -v -e '^#' -e '^[[:space:]]*$' "$known" || true; }
# Fields are parted by a bar with blanks around it; a bar inside a pattern
# has none.
field() { awk -F' +[|] +' -v n="$1" '{ print $n }'; }
known_line() {  # CRASHER: its line, when it is listed
  known_lines | while IFS= read -r line; do
    if [ "$(echo "$line" | field 1)" = "$1" ]; then
      echo "$line"
      break
    fi
  done
}
shows() {  # LINE REPORT-FILE: 0 when the report shows the line's kind and frame
  grep -qE -- "$(echo "$1" | field 2)" "$2" && grep -qE -- "$(echo "$1" | field 3)" "$2"
}
# The reason of the first known finding whose kind and frame the report
# shows, if any.
matching_signature() {  # REPORT-FILE
  known_lines | while IFS= read -r line; do
    if shows "$line" "$1"; then
      echo "$line" | field 4
      break
    fi
  done
}

sanitizers() {  # with-suppressions|bare: the ASAN_OPTIONS
  # A smaller quarantine than the sanitizer's default: with it, a long run of
  # the 32-bit info target passed the RSS limit while its live heap was under
  # 50 MB, so the limit measured the sanitizer, not the code.
  local options=detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64
  [ "${1:-}" = bare ] || options+=:suppressions=$suppressions
  echo "$options"
}
# A replayed input that fails is written out again by the fuzzer; those
# copies go here, not into the working folder.
scratch=$root/build/fuzz-scratch
# The targets' input files and the module's temporary copies too: an input
# that kills its process leaves them behind.
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
run_once() {  # TARGET FILE REPORT [bare]: the target's status on one input
  local status=0
  mkdir -p "$scratch"
  ASAN_OPTIONS=$(sanitizers "${4:-}") UBSAN_OPTIONS=print_stacktrace=1 \
    "$(binary "$1")" "${limits[@]}" -artifact_prefix="$scratch/" "$2" >"$3" 2>&1 || status=$?
  return "$status"
}

replay() {  # TARGET...
  local failed=0 t f name line report count
  report=$(mktemp)
  mkdir -p "$scratch"
  for t in "$@"; do
    count=0
    if [ -d "$corpora/$t" ]; then
      # The corpus in one run; a failing input stops it and is named.
      if ! ASAN_OPTIONS=$(sanitizers) UBSAN_OPTIONS=print_stacktrace=1 \
        "$(binary "$t")" "${limits[@]}" -artifact_prefix="$scratch/" -runs=0 "$corpora/$t" >"$report" 2>&1; then
        echo "FAIL $t: an input of its corpus fails:"
        grep -E "ERROR|SUMMARY|Test unit written|runtime error" "$report" | head -5
        failed=1
      fi
      count=$(find "$corpora/$t" -type f | wc -l)
    fi
    local crashers=0 xfail=0
    for f in "$root/fuzz/crashers/$t"/*; do
      [ -f "$f" ] || continue
      crashers=$((crashers + 1))
      name=$t/$(basename "$f")
      line=$(known_line "$name")
      if run_once "$t" "$f" "$report" bare; then
        [ -n "$line" ] && echo "XPASS $name now passes: take its line out of fuzz/crashers/known.txt"
      elif [ -n "$line" ] && shows "$line" "$report"; then
        xfail=$((xfail + 1))
        echo "XFAIL $name, expected until mended: $(echo "$line" | field 4)"
      else
        echo "FAIL $name:"
        grep -E "ERROR|SUMMARY|runtime error" "$report" | head -5
        failed=1
      fi
    done
    echo "replay $t: $count corpus inputs, $crashers crashers ($xfail expected to fail)"
  done
  rm -f "$report"
  return "$failed"
}

fuzz_one() {  # TARGET SECONDS OPTIONS...
  local t=$1 seconds=$2
  shift 2
  mkdir -p "$corpora/$t" "$findings/$t"
  ASAN_OPTIONS=$(sanitizers) UBSAN_OPTIONS=print_stacktrace=1 \
    "$(binary "$t")" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$root/fuzz/dict/$(dictionary "$t").dict" -artifact_prefix="$findings/$t/" "$@" "$corpora/$t"
}

# Every finding of a CI run is reproduced and matched against known.txt.
judge_findings() {  # TARGET LOG: 0 when every finding is a known one
  local t=$1 failed=0 f reason report
  report=$(mktemp)
  local -A seen=()
  for f in "$findings/$t"/*; do
    [ -f "$f" ] || continue
    if run_once "$t" "$f" "$report"; then
      echo "  $t/$(basename "$f") failed in the run but not alone (see its log)"
      continue
    fi
    reason=$(matching_signature "$report")
    if [ -n "$reason" ]; then
      seen[$reason]=$((${seen[$reason]:-0} + 1))
    else
      echo "NEW FINDING $t/$(basename "$f") (keep it under fuzz/crashers/$t/):"
      grep -E "ERROR|SUMMARY|runtime error|#[0-9] .*pdffilter" "$report" | head -8
      failed=1
    fi
  done
  rm -f "$report"
  for reason in "${!seen[@]}"; do
    echo "  known finding, ${seen[$reason]} input(s), not mended yet: $reason"
  done
  # Fork mode ends with this line however its inputs fared; without it the
  # fuzzer itself broke down.
  if ! grep -q "^INFO: exiting:" "$2"; then
    echo "$t: the fuzzer did not finish:"
    tail -20 "$2"
    failed=1
  fi
  return "$failed"
}

ci() {
  build
  ensure_corpus
  echo "== fuzz replay: every corpus and every crasher"
  replay "${targets[@]}"
  # About 30 seconds each; on fewer cores than targets the runs go in
  # rounds, and each is shortened so that they take about 90 seconds
  # together (at least 10 each).
  local jobs=${PDFFILTER_JOBS:-$(nproc)}
  [ "$jobs" -gt "${#targets[@]}" ] && jobs=${#targets[@]}
  local rounds=$(((${#targets[@]} + jobs - 1) / jobs))
  local seconds=$((90 / rounds))
  [ "$seconds" -gt 30 ] && seconds=30
  [ "$seconds" -lt 10 ] && seconds=10
  echo "== fuzz runs: ${#targets[@]} targets, $seconds s each, $jobs at a time"
  rm -rf "$findings"
  local logs=$root/build/fuzz-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  local running=0 t
  for t in "${targets[@]}"; do
    # Fork mode keeps going after a finding (each is judged below); the
    # fuzzer's own output is in the log.
    (fuzz_one "$t" "$seconds" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
      >"$logs/$t.log" 2>&1 || true) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  local failed=0
  for t in "${targets[@]}"; do
    local stats
    stats=$(grep -E "^#[0-9]+: cov:" "$logs/$t.log" | tail -1 || true)
    echo "$t: ${stats:-no statistics (see $logs/$t.log)}"
    judge_findings "$t" "$logs/$t.log" || failed=1
  done
  return "$failed"
}

case "${1:-}" in
  --list) printf '%s\n' "${targets[@]}" ;;
  --replay)
    shift
    [ $# -gt 0 ] || set -- "${targets[@]}"
    for t in "$@"; do known_target "$t"; done
    build
    ensure_corpus
    replay "$@"
    ;;
  --ci) ci ;;
  "" | -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' ;;
  *)
    [ $# -ge 2 ] || { echo "usage: tools/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTIONS]" >&2; exit 2; }
    known_target "$1"
    build
    ensure_corpus
    t=$1 seconds=$2
    shift 2
    fuzz_one "$t" "$seconds" "$@"
    ;;
esac
