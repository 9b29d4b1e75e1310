#!/usr/bin/env bash
# Compares the Windows console host's answers (the real DLL under Wine) with
# the Linux command-line host's: every info answer field for field, every
# saved file byte for byte.
#   compare-windows-host.sh LINUX_CLI WINDOWS_BUILD
# WINEPREFIX names the Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "$1")
windows_build=$(realpath "$2")
windows_host="$windows_build/host-bin/pdffilter-win.exe"
# The module and its fax module lie in a folder of their own, away from the
# host and the current folder: the module must find its sibling beside
# itself.
export PDFFILTER_MODULE
PDFFILTER_MODULE=$(winepath -w "$windows_build/module-bin/pdffilter.dll" 2>/dev/null)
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
# Saves: a new file, an append, an insert, a replace and a deletion, with
# each compression the Windows kit offers (JPEG needs libjpeg, which it has
# not), text encodings and encryption.
awk 'BEGIN { printf "P4\n61 40\n"; for (i = 0; i < 8 * 40; i++) printf "%c", (i * 37 + int(i / 8) * 11) % 256 }' \
  >"$scratch/bilevel.pbm"
awk 'BEGIN { printf "P5\n33 20\n255\n"; for (i = 0; i < 33 * 20; i++) printf "%c", (i * 7) % 256 }' >"$scratch/gray.pgm"
awk 'BEGIN { printf "P6\n17 9\n255\n"; for (i = 0; i < 17 * 9 * 3; i++) printf "%c", (i * 13) % 256 }' \
  >"$scratch/colour.ppm"
saves=0
save_sequence() {  # image, save options...
  local image=$1
  shift
  local steps=("save|$*" "save|$*" "save|$* --page 1 --insert" "save|$* --page 2 --replace" "delete|--page 1")
  rm -f "$scratch/linux.pdf" "$scratch/windows.pdf"
  for step in "${steps[@]}"; do
    local command=${step%%|*} options=${step#*|} input=()
    [ "$command" = save ] && input=("$scratch/$image" -o)
    # shellcheck disable=SC2086
    "$linux" "$command" "${input[@]}" "$scratch/linux.pdf" $options >/dev/null 2>&1 || true
    # shellcheck disable=SC2086
    (cd "$scratch" && "$root/tools/wine-run.sh" "$windows_host" "$command" "${input[@]/#$scratch/Z:$scratch}" \
      "Z:$scratch/windows.pdf" $options >/dev/null 2>&1) || true
    saves=$((saves + 1))
    cases=$((cases + 1))
    if [ ! -s "$scratch/linux.pdf" ] || ! cmp -s "$scratch/linux.pdf" "$scratch/windows.pdf"; then
      failures=$((failures + 1))
      echo "saved files differ: $image $command $options"
    fi
  done
}
save_sequence bilevel.pbm --compression none
save_sequence bilevel.pbm --compression g3 --text ascii85
save_sequence bilevel.pbm --compression g3-2d
save_sequence bilevel.pbm --compression g4 --user-password u --owner-password o
save_sequence bilevel.pbm --compression g4 --via-host --text hex
save_sequence bilevel.pbm --compression jbig2 --owner-password o --128
save_sequence gray.pgm --compression lzw
save_sequence gray.pgm --compression none --bits 24 --text hex
save_sequence colour.ppm --compression lzw --user-password u --128
echo "windows host: $((cases - failures)) of $cases answers agree with the Linux host ($saves saved files)"
[ "$failures" = 0 ]
