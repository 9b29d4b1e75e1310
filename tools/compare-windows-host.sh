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
  local locale=$1 file=$2 windows_name="Z:$2"
  shift 2
  # A bare name is a host-managed file: the module reads it through the
  # host's handle (here the kit's kernel opens it in the current folder).
  case "$file" in */*) ;; *) windows_name=$file ;; esac
  local want got
  # The console host, built without the reader, names no encryption method.
  want=$("$linux" info "$file" "$@" 2>&1 | sed 's/, "encryption": "[^"]*"//' || true)
  got=$(LC_ALL=$locale "$root/tools/wine-run.sh" "$windows_host" info "$windows_name" "$@" 2>&1 | tr -d '\r' || true)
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
cd "$fixtures/render"
for file in letter2.pdf enscript.ps noshow.eps; do
  compare en_US.UTF-8 "$file" --page 2
done
cd "$root"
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
# RC4, whose files are the same bytes on both systems (an AES file's
# identifier and IVs are random, so two saves never agree byte for byte).
save_sequence bilevel.pbm --compression g4 --user-password u --owner-password o --encrypt rc4-40
save_sequence bilevel.pbm --compression g4 --via-host --text hex
save_sequence bilevel.pbm --compression jbig2 --owner-password o --128
save_sequence gray.pgm --compression lzw
save_sequence gray.pgm --compression none --bits 24 --text hex
save_sequence colour.ppm --compression lzw --user-password u --128
# Rendering through the stand-in interpreter built for each system (the
# Windows one by mingw-w64, whose entries use the C convention), found as
# PdfDll32.dll beside the module, and a real processor fault inside it,
# which the module reports as -728.
linux_bin=$(dirname "$linux")
mkdir "$scratch/linux-host" "$scratch/windows-module"
cp "$linux_bin"/{pdffilter,libpdffilter.so,libqtkrn14nu.so,libfakegs_state.so} "$scratch/linux-host"
cp "$linux_bin/libfakegs.so" "$scratch/linux-host/PdfDll32.dll"
cp "$windows_build"/module-bin/* "$windows_build/fakes/PdfDll32.dll" "$scratch/windows-module"
render_windows() {
  (cd "$scratch" && PDFFILTER_MODULE=$(winepath -w "$scratch/windows-module/pdffilter.dll" 2>/dev/null) \
    "$root/tools/wine-run.sh" "$windows_host" render "$@" 2>&1 | tr -d '\r')
}
renders=0
for file in "$fixtures/render/letter2.pdf" "$fixtures/render/enscript.ps" "$fixtures/render/noshow.eps"; do
  for fault in "" 1; do
    rm -f "$scratch/linux.pnm" "$scratch/windows.pnm"
    want=$(FAKEGS_FAULT=$fault "$scratch/linux-host/pdffilter" render "$file" -o "$scratch/linux.pnm" --dpi 72 2>&1 || true)
    got=$(FAKEGS_FAULT=$fault render_windows "Z:$file" -o "Z:$scratch/windows.pnm" --dpi 72 || true)
    renders=$((renders + 1))
    cases=$((cases + 1))
    if [ -n "$fault" ]; then
      # Both fail the load with the fault's code, and nothing else.
      case "$want" in *-728*) ;; *) want="(no -728) $want" ;; esac
      ok=$([ "$want" = "$got" ] && echo yes || true)
    else
      ok=$([ -s "$scratch/linux.pnm" ] && cmp -s "$scratch/linux.pnm" "$scratch/windows.pnm" && echo yes || true)
    fi
    if [ "$ok" != yes ]; then
      failures=$((failures + 1))
      echo "renders differ: $file (fault: ${fault:-none})"; echo "  linux:   $want"; echo "  windows: $got"
    fi
  done
done
echo "windows host: $((cases - failures)) of $cases answers agree with the Linux host" \
  "($saves saved files, $renders renders)"
[ "$failures" = 0 ]
