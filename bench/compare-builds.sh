#!/usr/bin/env bash
# Runs one benchmark program of two builds in turn, A B A B ..., in one
# sitting, and prints each benchmark's median time per build and the ratio
# new / old, so that a change is measured against the code before it on the
# same machine under the same load.
#   bench/compare-builds.sh OLD_BUILD NEW_BUILD PROGRAM [ROUNDS] [FILTER]
# e.g. bench/compare-builds.sh ../old/build/i686 build/i686 bench_pdfread 5 'BM_(fltInfo|queryPdfPage)/'
set -euo pipefail
old=$1 new=$2 program=$3 rounds=${4:-5} filter=${5:-.}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; ++r)); do
  for side in old new; do
    build=$old
    [ "$side" = new ] && build=$new
    "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
      awk -F, -v side="$side"  'NR > 1 && $1 ~ /^"BM_/ { gsub(/"/, "", $1); print side, $1, $3 }' >>"$out/times"
  done
done
# real_time is in the benchmark's own unit; the ratio does not depend on it.
awk '
  function median(list, n,   i, j, t, a) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { times[$2, $1] = times[$2, $1] " " $3; if (!($2 in seen)) { seen[$2] = 1; order[++count] = $2 } }
  END {
    printf "%-44s %12s %12s %8s\n", "benchmark", "old", "new", "new/old"
    for (k = 1; k <= count; ++k) {
      name = order[k]; o = median(times[name, "old"]); n = median(times[name, "new"])
      printf "%-44s %12.1f %12.1f %8.2f\n", name, o, n, (o > 0 ? n / o : 0)
    }
  }' "$out/times"
