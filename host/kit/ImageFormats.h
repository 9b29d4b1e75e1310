#pragma once

// The image formats behind ImageFile.h, and what their readers and writers
// share: row addressing, colour tables, the size limit.  Internal to the
// kit.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::host::image {

// Rows converted or staged together: bounds the staging memory of a band
// while keeping the calls into the coders few.
constexpr int kBandRows = 64;

// Row y of the bitmap, counted from the top.
std::uint8_t* rowAt(const HostBitmap& bitmap, int y);

void setColor(HostBitmap* bitmap, int index, int red, int green, int blue);
// A gray ramp over every index of the depth.
void grayRamp(HostBitmap* bitmap, int bits);
// True when the table holds exactly black and white, in either order.
bool isBlackAndWhite(const HostBitmap& bitmap);
// True when the bitmap is indexed and its table is the gray ramp of its
// depth: its indices are gray levels.
bool isGrayRamp(const HostBitmap& bitmap);

// Sets *error (when given) and gives false.
bool fail(std::string* error, const std::string& message);

// The widest and tallest image read.  A decoder's row buffers grow with the
// width (up to 8 bytes a pixel with 16-bit samples and alpha), so the
// width is bounded on its own, past the bound on the samples together.
constexpr std::uint64_t kMaxImageWidth = 1u << 24;
constexpr std::uint64_t kMaxImageHeight = 0x7FFF'FFFF;

// Refuses, with a message, a size past the kit's limits, checked without
// overflow; allocates nothing, so that a decoder can be stopped before it
// allocates for the size.
bool checkImageSize(std::uint64_t width, std::uint64_t height, unsigned bytesPerPixel, std::string* error);

// Creates the bitmap for an image of the given size read from a file, whose
// samples take bytesPerPixel bytes there; refuses, with a message, a size
// past the kit's limit (checked without overflow) or one the kernel cannot
// allocate.
bool createImageBitmap(HostBitmap* out, std::uint64_t width, std::uint64_t height, unsigned bytesPerPixel, int bits,
                       int rowOrder, std::string* error);

// Row y, counted from the top, as red, green, blue samples.
void rgbRow(const HostBitmap& bitmap, int y, std::uint8_t* out);

// Luminance of red, green, blue samples, 0 to 255.
inline int luminance(int red, int green, int blue) { return (299 * red + 587 * green + 114 * blue + 500) / 1000; }

// Each reader fills out from the file's start and releases it again when it
// fails.
bool readPnm(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder);
#if !defined(PDFFILTER_KIT_NO_PNG)
bool readPng(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder);
bool writePng(std::FILE* file, const HostBitmap& bitmap, std::string* error);
#endif
#if !defined(PDFFILTER_KIT_NO_JPEG)
bool readJpeg(std::FILE* file, HostBitmap* out, std::string* error, int rowOrder);
// quality: libjpeg's, 1 to 100.
bool writeJpeg(std::FILE* file, const HostBitmap& bitmap, int quality, std::string* error);
#endif

}  // namespace pdffilter::host::image
