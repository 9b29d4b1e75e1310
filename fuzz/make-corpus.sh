#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target in OUT/<target>/ from the
# project's fixtures and from files the independent tools write: qpdf
# (object streams, linearised, QDF, RC4 and AES encryption of revisions 2 to
# 6), Ghostscript (pdfwrite, ps2write, eps2write, its encoding filters, page
# images), groff, enscript, cjpeg and zlib (zlib-flate), the cross-reference
# forms written by the tests' builder, and files of the writer's own layout
# written through the module by the command-line host.  The committed seeds
# of fuzz/seeds/<target>/ are added too.
#   usage: fuzz/make-corpus.sh OUT [BIN]
# BIN is the folder of the 32-bit build's pdffilter (build/i686/bin); the
# fuzz flavour's seed writer is taken from build/fuzz.  A file larger than
# 256 KB is left out: the fuzzer mutates small files faster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
bin=${2:-$root/build/i686/bin}
xref_seeds=$root/build/fuzz/fuzz/fuzz_make_xref_seeds
fixtures=$root/tests/fixtures
for tool in qpdf gs groff enscript cjpeg zlib-flate "$xref_seeds" "$bin/pdffilter"; do
  command -v "$tool" >/dev/null || { echo "make-corpus: $tool is missing (tools/setup.sh, tools/build.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pdf=$tmp/pdf ps=$tmp/ps own=$tmp/own jpeg=$tmp/jpeg chain=$tmp/chain flate=$tmp/flate lzw=$tmp/lzw
mkdir -p "$pdf" "$ps" "$own" "$jpeg" "$chain" "$flate" "$lzw"
gsq() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" >/dev/null 2>&1; }
# qpdf's exit status 3 means it wrote the file with warnings.
qp() { qpdf "$@" >/dev/null 2>&1 || [ $? -eq 3 ]; }

# PDF files: the fixtures, the cross-reference forms, Ghostscript's pdfwrite
# of the PostScript fixtures, and qpdf's rewritings of some of them.
cp "$fixtures"/pdf/*.pdf "$fixtures"/render/*.pdf "$fixtures"/streams/*.pdf "$pdf"/
"$xref_seeds" "$pdf"
for f in "$fixtures"/render/a5land.ps "$fixtures"/render/letter2.ps "$fixtures"/render/groff.ps \
  "$fixtures"/render/noshow.eps "$fixtures"/compress/textpage.ps; do
  gsq -sDEVICE=pdfwrite -o "$pdf/gs-$(basename "${f%.*}").pdf" "$f"
done
gsq -sDEVICE=pdfwrite -dCompatibilityLevel=1.7 -o "$pdf/gs-enscript-17.pdf" "$fixtures/render/enscript.ps"
for f in tree gs-images gs-two-pages letter2 rotated xref-hybrid xref-classic-then-stream; do
  src=$pdf/$f.pdf
  qp --object-streams=generate "$src" "$pdf/$f-objstm.pdf"
  qp --qdf --object-streams=disable "$src" "$pdf/$f-qdf.pdf"
  qp --linearize "$src" "$pdf/$f-linear.pdf"
  qp --object-streams=generate --encrypt user owner 128 --use-aes=y -- "$src" "$pdf/$f-r4-aes.pdf"
  qp --encrypt user owner 256 -- "$src" "$pdf/$f-r6.pdf"
  qp --object-streams=generate --encrypt "" owner 256 -- "$src" "$pdf/$f-r6-open-objstm.pdf"
  qp --encrypt user owner 256 --force-R5 -- "$src" "$pdf/$f-r5.pdf"
  qp --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- "$src" "$pdf/$f-r3.pdf"
  qp --allow-weak-crypto --encrypt "" owner 40 -- "$src" "$pdf/$f-r2-open.pdf"
  qp --allow-weak-crypto --encrypt "" owner 128 --use-aes=y --cleartext-metadata -- "$src" "$pdf/$f-r4-open.pdf"
done

# Files of the writer's own layout: new ones, pages appended, inserted and
# replaced, a page deleted, in each text encoding and compression, and
# encrypted.
pf=$bin/pdffilter
"$pf" save "$fixtures/pdf/gray2.png" -o "$own/own-new.pdf" >/dev/null
cp "$own/own-new.pdf" "$own/own-sections.pdf"
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-sections.pdf" --append >/dev/null
"$pf" save "$fixtures/pdf/gray2.png" -o "$own/own-sections.pdf" --page 1 --insert --text hex >/dev/null
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-sections.pdf" --page 2 --replace --bits 1 --compression g4 >/dev/null
cp "$own/own-sections.pdf" "$own/own-deleted.pdf"
"$pf" delete "$own/own-deleted.pdf" --page 2 >/dev/null
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-ascii85-lzw.pdf" --text ascii85 --compression lzw >/dev/null
"$pf" save "$fixtures/pdf/gray2.png" -o "$own/own-rc4.pdf" --user-password user --owner-password owner >/dev/null
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-rc4.pdf" --append --user-password user --owner-password owner >/dev/null
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-rc4-128.pdf" --owner-password owner --128 --bits 1 --compression jbig2 >/dev/null
"$pf" save "$fixtures/pdf/gray4.png" -o "$own/own-jpeg.pdf" --bits 8 --compression jpeg --via-host >/dev/null
cp "$own"/*.pdf "$pdf"/

# PostScript and EPS: the fixtures of real producers, groff and enscript
# now, Ghostscript's ps2write and eps2write of PDF pages.
cp "$fixtures"/dsc/producers/* "$fixtures"/render/*.ps "$fixtures"/render/*.eps "$fixtures"/compress/textpage.ps "$ps"/
printf '.TH FUZZ 1\n.SH NAME\nfuzz \\- seeds\n.SH DESCRIPTION\nA page of text.\n.bp\nA second page.\n' >"$tmp/page.man"
groff -man -Tps "$tmp/page.man" >"$ps/groff-man.ps"
groff -Tps -P-pa5 -P-l "$tmp/page.man" >"$ps/groff-a5-landscape.ps"
printf 'line %s of the listing\n' $(seq 1 120) >"$tmp/listing.txt"
enscript -q -p "$ps/enscript-2up.ps" -2r "$tmp/listing.txt"
enscript -q -p "$ps/enscript-letter.ps" -M Letter -B "$tmp/listing.txt"
gsq -sDEVICE=ps2write -o "$ps/ps2write-rotated.ps" "$fixtures/render/rotated.pdf"
gsq -sDEVICE=eps2write -o "$ps/eps2write-a5land.eps" "$fixtures/render/a5land.pdf"
gsq -sDEVICE=eps2write -o "$ps/eps2write-letter2.eps" -dFirstPage=1 -dLastPage=1 "$fixtures/render/letter2.pdf"

# JPEG data: cjpeg of page images in several shapes, and the DCT images of
# Ghostscript's fixture.
gsq -sDEVICE=ppmraw -r12 -o "$tmp/page.ppm" "$fixtures/render/letter2.pdf"
gsq -sDEVICE=pgmraw -r9 -o "$tmp/page.pgm" "$fixtures/render/rotated.pdf"
cjpeg -quality 75 "$tmp/page.ppm" >"$jpeg/colour-420.jpg"
cjpeg -sample 1x1 -quality 95 "$tmp/page.ppm" >"$jpeg/colour-444.jpg"
cjpeg -sample 2x1 -restart 1 "$tmp/page.ppm" >"$jpeg/colour-422-restarts.jpg"
cjpeg -optimize -quality 30 "$tmp/page.ppm" >"$jpeg/colour-optimised.jpg"
cjpeg -grayscale "$tmp/page.ppm" >"$jpeg/grey-from-colour.jpg"
cjpeg -restart 2B "$tmp/page.pgm" >"$jpeg/grey-restarts.jpg"
cjpeg -progressive "$tmp/page.pgm" >"$jpeg/grey-progressive.jpg"
cjpeg -arithmetic "$tmp/page.pgm" >"$jpeg/grey-arithmetic.jpg"
cjpeg -rgb "$tmp/page.ppm" >"$jpeg/rgb-no-transform.jpg"
for n in $(seq 1 40); do
  qpdf --show-object="$n" --raw-stream-data "$fixtures/streams/gs-images.pdf" >"$tmp/raw" 2>/dev/null || continue
  [ "$(head -c 2 "$tmp/raw" | od -An -tx1 | tr -d ' ')" = ffd8 ] && cp "$tmp/raw" "$jpeg/gs-image-$n.jpg"
done

# Filter chains: a line of dictionary entries, then data that Ghostscript's
# encoding filters, zlib and cjpeg made.
payload=$tmp/payload
{ printf 'BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n'; seq 1 200; head -c 300 "$tmp/page.pgm"; } >"$payload"
encode() {  # OUT "PostScript filters on the file f" DICTIONARY-LINE
  gs -q -dNODISPLAY -dBATCH -dNOPAUSE --permit-file-write="$tmp/" --permit-file-read="$tmp/" \
    -c "/f ($tmp/encoded) (w) file def /o $2 def /i ($payload) (r) file def
        { i 4096 string readstring exch o exch writestring not { exit } if } loop o closefile f closefile quit" >/dev/null 2>&1
  { printf '%s\n' "$3"; cat "$tmp/encoded"; } >"$chain/$1"
}
encode ahx.bin "f /ASCIIHexEncode filter" "/Filter /ASCIIHexDecode"
encode a85.bin "f /ASCII85Encode filter" "/Filter /A85"
encode rl.bin "f 0 /RunLengthEncode filter" "/Filter /RunLengthDecode /Length 99"
encode fl.bin "f /FlateEncode filter" "/Filter /FlateDecode"
encode a85-fl.bin "f /ASCII85Encode filter /FlateEncode filter" "/Filter [/ASCII85Decode /FlateDecode]"
encode ahx-rl-fl.bin "f /ASCIIHexEncode filter 0 /RunLengthEncode filter /FlateEncode filter" \
  "/F [/AHx /RL /Fl] /DP [null null << /Predictor 1 >>]"
encode lzw.bin "f /LZWEncode filter" "/Filter /LZWDecode"
{ printf '/Filter /DCTDecode\n'; cat "$jpeg/colour-420.jpg"; } >"$chain/dct.bin"
{ printf '/Filter [/AHx /DCT] /DecodeParms [null << /ColorTransform 0 >>]\n'; od -An -tx1 -v "$jpeg/grey-restarts.jpg"; } >"$chain/ahx-dct.bin"
{ printf '/Filter /Crypt /DecodeParms << /Name /Identity >>\n'; cat "$payload"; } >"$chain/crypt.bin"

# Flate with predictors: rows written with their PNG type bytes (or plain
# for TIFF), compressed by zlib.  The flate target's input is the four
# parameters as little-endian words, then the zlib data; the filter
# chain's is the same as DecodeParms.
le32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
rows() {  # TYPE-BYTE-OR-none ROW-BYTES COUNT
  for r in $(seq 1 "$3"); do
    [ "$1" = none ] || printf "\\$(printf %03o "$1")"
    head -c "$2" "$tmp/page.pgm" | tail -c "$(($2 > 50 ? 50 : $2))"
    head -c "$(($2 > 50 ? $2 - 50 : 0))" /dev/zero
  done
}
predicted() {  # NAME PREDICTOR COLUMNS COLOURS BITS TYPE-BYTE ROWS
  local bytes=$((($3 * $4 * $5 + 7) / 8))
  rows "$6" "$bytes" "$7" | zlib-flate -compress >"$tmp/z"
  { le32 "$2"; le32 "$3"; le32 "$4"; le32 "$5"; cat "$tmp/z"; } >"$flate/$1.bin"
  { printf '/Filter /FlateDecode /DecodeParms << /Predictor %d /Columns %d /Colors %d /BitsPerComponent %d >>\n' \
      "$2" "$3" "$4" "$5"; cat "$tmp/z"; } >"$chain/predictor-$1.bin"
}
predicted none 1 1 1 8 none 20
predicted png-none 10 16 1 8 0 8
predicted png-sub 11 8 3 8 1 8
predicted png-up 12 5 1 8 2 12
predicted png-average 13 10 4 8 3 6
predicted png-paeth 14 12 3 8 4 6
predicted png-optimum 15 7 1 16 4 9
predicted png-bits1 15 33 1 1 1 10
predicted png-bits4 12 9 3 4 2 5
predicted tiff-8 2 11 3 8 none 7
predicted tiff-1 2 20 1 1 none 4
predicted tiff-16 2 6 2 16 none 4
predicted tiff-2 2 13 4 2 none 4

# LZW: the flag byte (EarlyChange in its low bit) and the four predictor
# parameters as for Flate, then what Ghostscript's LZWEncode wrote of the
# payload with them.
lzw() {  # NAME EARLY PREDICTOR COLUMNS COLOURS BITS
  gs -q -dNODISPLAY -dBATCH -dNOPAUSE --permit-file-write="$tmp/" --permit-file-read="$tmp/" \
    -c "/f ($tmp/encoded) (w) file def
        /o f << /EarlyChange $2 /Predictor $3 /Columns $4 /Colors $5 /BitsPerComponent $6 >> /LZWEncode filter def
        /i ($payload) (r) file def
        { i 4096 string readstring exch o exch writestring not { exit } if } loop o closefile f closefile quit" \
    >/dev/null 2>&1
  { printf "\\$(printf %03o "$2")"; le32 "$3"; le32 "$4"; le32 "$5"; le32 "$6"; cat "$tmp/encoded"; } >"$lzw/$1.bin"
}
lzw early 1 1 1 1 8
lzw late 0 1 1 1 8
lzw png-up 1 12 10 1 8
lzw png-optimum 0 15 8 3 8
lzw tiff 1 2 12 1 8

# Every target's folder; the committed seeds go in beside.
copy() {  # TARGET FILES...
  local target=$1
  shift
  mkdir -p "$out/$target"
  for f in "$@"; do
    [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 262144 ] && cp "$f" "$out/$target/"
  done
  if [ -d "$root/fuzz/seeds/$target" ]; then cp "$root/fuzz/seeds/$target"/* "$out/$target/"; fi
}
copy page_query "$pdf"/*
copy document_objects "$pdf"/*
copy object_model "$pdf"/*-qdf.pdf "$pdf"/xref-*.pdf "$pdf"/tree*.pdf "$pdf"/own-new.pdf
copy xref_streams "$pdf"/*
copy info "$pdf"/* "$ps"/*
copy lexer_parser "$pdf"/*-qdf.pdf "$pdf"/xref-*.pdf "$pdf"/tree*.pdf "$pdf"/own-new.pdf
copy own_file "$own"/*
copy dsc "$ps"/*
copy dct "$jpeg"/*
copy filter_chain "$chain"/*
copy flate_predictor "$flate"/*
copy lzw "$lzw"/*
# The system's own fonts, as many kinds as it has (the small ones; the
# copy takes none past 256 KB).
copy font_names $(find /usr/share/fonts -type f \( -name "*.t1" -o -name "*.pfb" -o -name "*.pfa" -o -name "*.otf" -o -name "*.ttf" \) 2>/dev/null | sort | head -12)
for d in "$out"/*/; do echo "$(basename "$d"): $(find "$d" -type f | wc -l) seeds"; done
