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
# And back: the rendered pages saved as a PDF file of the module's own, the
# second page appended by incremental update, then described again.
rm -f out/saved.pdf
$cli save out/sample-pdf-1.png -o out/saved.pdf --dpi 100 --size-from-dpi
$cli save out/sample-pdf-2.png -o out/saved.pdf --append --dpi 100 --size-from-dpi --compression jpeg
$cli info out/saved.pdf --dpi 100 --page 2
echo "rendered pages and out/saved.pdf are in out/"
