#!/usr/bin/env bash
# Compares the Windows console host's answers (the real DLL under Wine) with
# the Linux command-line host's, field for field:
#   compare-windows-host.sh LINUX_CLI WINDOWS_BUILD
# WINEPREFIX names the Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$1
windows_host="$2/host-bin/pdffilter-win.exe"
fixtures="$root/tests/fixtures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
cases=0

compare() {  # LC_ALL value, file, info options...
  local locale=$1 file=$2
  shift 2
  local want got
  want=$("$linux" info "$file" "$@" 2>&1 || true)
  got=$(LC_ALL=$locale "$root/tools/wine-run.sh" "$windows_host" info "Z:$file" "$@" 2>&1 | tr -d '\r' || true)
  cases=$((cases + 1))
  if [ "$want" != "$got" ]; then
    failures=$((failures + 1))
    echo "differs: $file $* ($locale)"; echo "  linux:   $want"; echo "  windows: $got"
  fi
}

files=("$fixtures"/render/*.pdf "$fixtures"/render/*.ps "$fixtures"/render/*.eps "$fixtures"/dsc/producers/*)
for file in "${files[@]}"; do
  for options in "" "--page 2 --dpi 72" "--page 99 --dpi 300,200 --bits 8"; do
    # shellcheck disable=SC2086
    compare en_US.UTF-8 "$file" $options
  done
done
for password in "" wrong user owner; do
  compare en_US.UTF-8 "$fixtures/pdf/tree-r3.pdf" --password "$password"
done
# Names outside ASCII under a Western and a Cyrillic code page.
cp "$fixtures/render/letter2.pdf" "$scratch/caf$(printf '\xc3\xa9').pdf"
cp "$fixtures/render/a5land.pdf" "$scratch/$(printf '\xd0\xb4\xd0\xbe\xd0\xba').pdf"
compare en_US.UTF-8 "$scratch/caf$(printf '\xc3\xa9').pdf"
compare ru_RU.UTF-8 "$scratch/$(printf '\xd0\xb4\xd0\xbe\xd0\xba').pdf"
echo "windows host: $((cases - failures)) of $cases answers agree with the Linux host"
[ "$failures" = 0 ]
