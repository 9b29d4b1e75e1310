#!/usr/bin/env bash
# Builds the module and the command-line host, then runs the main job on the
# bundled sample: describe its pages and render them to PNG files in out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh i686
mkdir -p out
cli=build/i686/bin/pdffilter
$cli info samples/sample.pdf --dpi 100
$cli info samples/sample.ps --dpi 100
$cli render samples/sample.pdf --page all --dpi 100 -o out/sample-pdf.png
$cli render samples/sample.ps --page 1 --dpi 100 -o out/sample-ps.png
echo "rendered pages are in out/"
