#pragma once

// Reading and writing PNG and PNM images as the kit's bitmaps.  Pixels are
// stored as the host keeps them: palette indices with a colour table of
// blue, green, red, 0 entries for 1, 2, 4 and 8 bits, B, G, R for 24 bits,
// B, G, R, x for 32 bits and 5-5-5 for 16 bits.
#include <string>

struct HostBitmap;

namespace pdffilter::host {

// Reads a PNG (by its signature) or a PNM file (P1 to P6) at its own depth:
// gray and palette images keep their depth with their colour table (gray
// images get a gray ramp; PBM gets white at 0 and black at 1), colour images
// become 24 bits.  16-bit samples are cut to 8.  The bitmap's resolution is
// the file's when it records one, else 0.  rowOrder is the bitmap's row
// order (1: row 0 is the top row).
bool readImageFile(const std::string& path, HostBitmap* out, std::string* error, int rowOrder = 1);

// Writes PNG, or PNM when the name ends in .pnm, .ppm, .pgm or .pbm.
bool writeImageFile(const std::string& path, const HostBitmap& bitmap, std::string* error);

// The colour of pixel (x, y), y counted from the top, as red, green, blue.
void pixelColor(const HostBitmap& bitmap, int x, int y, unsigned char rgb[3]);

}  // namespace pdffilter::host
