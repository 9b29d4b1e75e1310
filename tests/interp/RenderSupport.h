#pragma once

// Rendering a page through the load request as a host does, and the
// Ghostscript command's own raster of the same page to compare it with.
#include <cstdint>
#include <memory>
#include <string>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "host/kit/LoadRequestRecords.h"

namespace pdffilter::test {

struct PageSetup {
  std::string path;
  std::int32_t format = FileInfoRecord::kFormatPostScript;  // the info record's format
  std::int32_t page = 1;
  std::int32_t pageCount = 1;
  std::int32_t width = 0;  // bitmap size in pixels
  std::int32_t height = 0;
  std::int32_t bits = 24;
  std::int32_t xResolution = 72;
  std::int32_t yResolution = 72;
  std::int32_t rowOrder = 1;
  std::int32_t loadFlags = 0;
  std::int32_t defaultFonts = 0;
  std::int32_t alphaBits = 1;
  std::int32_t loadStatus = 0;
  std::string password;
};

// The records of one load, filled from the setup as fltInfo would have
// left them, with the bitmap allocated.
std::unique_ptr<host::LoadRequestRecords> makeLoad(const PageSetup& setup);

// Runs the load request on the records.
std::int32_t runLoad(host::LoadRequestRecords& records);

// The gs command's raster of a page as a kit bitmap, at the setup's
// resolution and alpha bits: 24-bit colour, or gray for 8 bits.  extra are
// further gs arguments (page size, cropping).
bool referenceRaster(const PageSetup& setup, const std::string& device, const std::string& extra, HostBitmap* out);

// How far two bitmaps of the same size are apart, compared as colours:
// sample by sample, or (for dithered palette depths) as the averages of
// square blocks of pixels.
struct RasterDifference {
  std::int64_t samples = 0;    // colour samples (or block averages) compared
  std::int64_t differing = 0;  // those that differ by more than the noise
  int largest = 0;             // largest difference of one of them
  bool sameSize = false;
  double share() const { return samples == 0 ? 1.0 : static_cast<double>(differing) / static_cast<double>(samples); }
};
RasterDifference compareRasters(const HostBitmap& rendered, const HostBitmap& reference, int block = 1, int noise = 2);

// Differences up to this are colour-conversion noise between the display
// device and the file devices (one or two levels over whole areas).
constexpr int kSampleNoise = 2;
// Block averages of dithered pages differ by up to this without being
// another page: 1-bit halftones differ in phase only; the 96-colour native
// palette dithers even pure primaries, which the file devices do not.
constexpr int kDitherBlock = 8;
constexpr int kHalftoneNoise = 40;
constexpr int kPaletteNoise = 110;
// The share of samples beyond the noise that a matching page may have.
constexpr double kMaxDifferingShare = 0.001;

}  // namespace pdffilter::test
