#!/usr/bin/env bash
# Checks that every folder of src/ and host/ includes only itself and the
# layers below it, by the table of allowed edges here (the graph drawn in
# docs/architecture.md).  The host kit, its modules and the CLI use platform
# and base only and reach the module through its exports; the CLI's streams
# command, a developer's view of the reader, and its printer of the reader's
# warnings may also use the reader.  The
# fuzz targets drive the portable layers directly and the module through its
# exports and the kit's records, like a host.
#
# The build reads the same tables (cmake/Layers.cmake): each folder's library
# links the libraries of the folders its entry names, and a use of any other
# fails to link.  Keep one entry a line, `  [key]="folder ..."`.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]="platform"
  [base]="platform base"
  [crypto]="platform base crypto"
  [dsc]="platform base dsc"
  [pdfread]="platform base crypto pdfread"
  [pdfwrite]="platform base crypto pdfread pdfwrite"
  [interp]="platform base crypto dsc pdfread interp"
  [boundary]="platform base crypto dsc pdfread pdfwrite interp boundary"
  [host/kernel]="platform base host/kernel"
  [host/kit]="platform base host/kernel host/kit"
  [host/modules]="platform base host/kernel host/kit host/modules"
  [host/cli]="platform base host/kernel host/kit host/cli"
  [host/windows]="platform base host/kernel host/kit host/cli host/windows"
  [fuzz]="platform base crypto dsc pdfread pdfwrite host/kernel host/kit fuzz"
)
# Single files allowed one edge beyond their folder's.
declare -A exceptions=(
  [host/cli/StreamsCommand.cpp]="pdfread"
  [host/cli/ReaderWarningLines.cpp]="pdfread"
)

layer_of() {  # a source path, or an include path relative to src/ or the top
  case "$1" in
    src/*) local p=${1#src/}; echo "${p%%/*}" ;;
    host/*) local p=${1#host/}; echo "host/${p%%/*}" ;;
    fuzz/*) echo fuzz ;;
    *) echo "${1%%/*}" ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  [ -n "${allowed[$from]+x}" ] || { echo "$file: folder $from is not in the layer table"; status=1; continue; }
  while IFS= read -r inc; do
    to=$(layer_of "$inc")
    [ -n "${allowed[$to]+x}" ] || continue  # system and third-party headers
    case " ${allowed[$from]} ${exceptions[$file]:-} " in
      *" $to "*) ;;
      *) echo "$file includes $inc: $from may not use $to"; status=1 ;;
    esac
  done < <(sed -n -E 's/^#include "([^"]+)".*/\1/p' "$file")
done < <(git ls-files 'src/*.cpp' 'src/*.h' 'host/*.cpp' 'host/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
[ "$status" = 0 ] && echo "layers: every include goes downwards"
exit "$status"
