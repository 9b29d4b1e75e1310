#pragma once

// Reading PNG, JPEG and PNM images as the kit's bitmaps, and writing PNG,
// JPEG, PNM and (several pages in one file) TIFF.  Pixels are stored as the host keeps them: palette indices with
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
// .jpg, .jpeg, .pnm, .pbm, .pgm or .ppm (in any case), and "-"; or, when
// imageOutputHoldsPages says so, PagedImageFile.
bool imageOutputSupported(const std::string& path);

// Whether the name's format holds several pages in one file (.tif,
// .tiff): those are written with PagedImageFile.
bool imageOutputHoldsPages(const std::string& path);

// The list of the extensions written, for messages: ".png, .jpg, ...".
std::string imageOutputExtensions();

struct ImageWriteOptions {
  int jpegQuality = 85;  // libjpeg's quality, 1 to 100
};

// Writes the format the name's extension says: .png PNG; .jpg and .jpeg
// baseline JPEG (gray for a gray bitmap, else colour); .pnm the PNM kind the
// bitmap fits (PBM for black and white, PGM for a gray ramp, else PPM);
// .pbm black and white (a black-and-white 1-bit bitmap as it is, anything
// else cut at half luminance); .pgm the luminance; .ppm RGB.  PNG and JPEG
// record the bitmap's resolution when it has one (pHYs, JFIF density).
// "-" writes PNG to standard output.  Any other name is refused.
bool writeImageFile(const std::string& path, const HostBitmap& bitmap, std::string* error,
                    const ImageWriteOptions& options = {});

// Several bitmaps as the pages of one TIFF file, in the order added: G4
// for a black-and-white 1-bit page, LZW for any other (gray, palette or
// RGB), the resolution recorded.  The file is written beside its name and
// takes its place only when finish() succeeds; a failure, or an object
// destroyed before, leaves whatever stood there as it was.
class PagedImageFile {
 public:
  PagedImageFile() = default;
  PagedImageFile(const PagedImageFile&) = delete;
  PagedImageFile& operator=(const PagedImageFile&) = delete;
  ~PagedImageFile();

  // pageCount: the pages that will be added, recorded in each page.
  bool open(const std::string& path, int pageCount, std::string* error);
  bool addPage(const HostBitmap& bitmap, std::string* error);
  bool finish(std::string* error);

 private:
  struct Writer;
  bool openWriter(std::string* error);
  bool writePage(const HostBitmap& bitmap, std::string* error);
  bool closeWriter(std::string* error);
  void discard();

  std::string path_;
  std::string staged_;
  Writer* writer_ = nullptr;
  int pageCount_ = 0;
  int pagesWritten_ = 0;
};

// The colour of pixel (x, y), y counted from the top, as red, green, blue.
void pixelColor(const HostBitmap& bitmap, int x, int y, unsigned char rgb[3]);

}  // namespace pdffilter::host
