#!/usr/bin/env bash
# The quick start: installs what the module and the command-line host need
# (tools/setup.sh --quick-start), builds only those into build/i686, then
# runs the main job on the bundled sample: describe its pages, render them
# to PNG files in out/, and save them back as one PDF file.
# PDFFILTER_JOBS sets the number of parallel build jobs (all cores by
# default).  A later tools/build.sh i686 builds the rest (tests,
# benchmarks) in the same folder, reusing what this built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh --quick-start
PDFFILTER_TARGETS="pdffilter qffax14nu qfcmp14nu" tools/build.sh i686 -DPDFFILTER_TESTS=OFF -DPDFFILTER_BENCH=OFF
mkdir -p out
cli=build/i686/bin/pdffilter
$cli info samples/sample.pdf --dpi 100
$cli info samples/sample.ps --dpi 100
$cli render samples/sample.pdf --page all --dpi 100 -o out/sample-pdf.png
$cli render samples/sample.ps --page 1 --dpi 100 -o out/sample-ps.png
# And back: the rendered pages saved as one PDF file of the module's own,
# each page the size of the original (the PNG files record 100 dpi), the
# second added by incremental update; then a page of it described again.
rm -f out/saved.pdf
$cli save out/sample-pdf-1.png out/sample-pdf-2.png -o out/saved.pdf
$cli info out/saved.pdf --dpi 100 --page 2
echo "rendered pages and out/saved.pdf are in out/"
