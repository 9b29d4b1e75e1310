#!/usr/bin/env bash
# Checks that a module exports exactly DllMain and the four filter entries:
#   check-exports.sh elf  build/i686/bin/libpdffilter.so
#   check-exports.sh pe   build/mingw/src/pdffilter.dll
set -euo pipefail
kind=$1
file=$2
expected=$'DllMain\nfltDeletePage\nfltInfo\nfltLoad\nfltSave'
case "$kind" in
  elf)
    got=$(nm -D --defined-only "$file" | awk '$2 ~ /^[TtWiDdBbRr]$/ {print $3}' | sed 's/@.*//' | sort)
    if [ "$got" != "$expected" ]; then
      echo "exports of $file differ:"; echo "$got"; exit 1
    fi
    ;;
  pe)
    dump=$(i686-w64-mingw32-objdump -p "$file")
    base=$(awk '/^Ordinal Base/ && !found {print $3; found = 1}' <<<"$dump")
    table=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump")
    # The table lists each name with its ordinal less the ordinal base.
    got=$(echo "$table" | grep -oE '\[ *[0-9]+\] [A-Za-z_@0-9]+' |
      sed -E 's/\[ *([0-9]+)\] (.*)/\1 \2/' | awk -v base="$base" '{print $1 + base, $2}' | sort -n)
    want=$'1 DllMain\n100 fltInfo\n101 fltLoad\n102 fltSave\n103 fltDeletePage'
    if [ "$got" != "$want" ]; then
      echo "export table of $file differs:"; echo "$got"; exit 1
    fi
    if i686-w64-mingw32-objdump -p "$file" | grep -qE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
      echo "$file depends on the compiler's run-time DLLs"; exit 1
    fi
    ;;
  *) echo "usage: $0 elf|pe FILE" >&2; exit 2 ;;
esac
echo "exports of $file: ok"
