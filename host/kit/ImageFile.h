#pragma once

// Reading PNG, JPEG and PNM images as the kit's bitmaps, and writing PNG
// and PNM.  Pixels are stored as the host keeps them: palette indices with
// a colour table of blue, green, red, 0 entries for 1, 2, 4 and 8 bits,
// B, G, R for 24 bits, B, G, R, x for 32 bits and 5-5-5 for 16 bits.
#include <string>

struct HostBitmap;

namespace pdffilter::host {

// Reads a PNG or JPEG file (by its signature) or a PNM file (P1 to P6) at
// its own depth: gray and palette images keep their depth with their colour
// table (gray images get a gray ramp; PBM gets white at 0 and black at 1),
// except that a 1-bit image of other colours than black and white becomes a
// 4-bit palette; colour images become 24 bits.  Transparency (alpha, tRNS)
// is laid over white; 16-bit samples are cut to 8; CMYK JPEG is turned into
// RGB.  The bitmap's resolution is the file's when it records one, else 0.
// rowOrder is the bitmap's row order (1: row 0 is the top row).
bool readImageFile(const std::string& path, HostBitmap* out, std::string* error, int rowOrder = 1);

// Whether writeImageFile writes to the path: the names ending in .png,
// .pnm, .pbm, .pgm or .ppm (in any case), and "-".
bool imageOutputSupported(const std::string& path);

// Writes the format the name's extension says: .png PNG; .pnm the PNM
// kind the bitmap fits (PBM for black and white, PGM for a gray ramp, else
// PPM); .pbm black and white (a black-and-white 1-bit bitmap as it is,
// anything else cut at half luminance); .pgm the luminance; .ppm RGB.
// "-" writes PNG to standard output.  Any other name is refused.
bool writeImageFile(const std::string& path, const HostBitmap& bitmap, std::string* error);

// The colour of pixel (x, y), y counted from the top, as red, green, blue.
void pixelColor(const HostBitmap& bitmap, int x, int y, unsigned char rgb[3]);

}  // namespace pdffilter::host
