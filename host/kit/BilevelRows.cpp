/*
 * Compares the two colour entries once, at construction, to decide whether rows need inverting;
 * each row request then finds the stored line and returns either the bitmap's own bytes or an
 * inverted copy.
 */
#include "host/kit/BilevelRows.h"

#include <cstddef>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::host {

namespace {

// Weighted luminance of a blue, green, red entry, scaled by 1000.
int luminance(const std::uint8_t* entry) { return 114 * entry[0] + 587 * entry[1] + 299 * entry[2]; }

}  // namespace

// Equal entries, or fewer than two, give false.
bool BilevelRows::indexOneIsBlack(const HostBitmap& bitmap) {
  if (bitmap.colors == nullptr || bitmap.colorCount < 2) return false;
  return luminance(bitmap.colors + 4) < luminance(bitmap.colors);
}

// The bitmap is kept by reference and must outlive this object.
BilevelRows::BilevelRows(const HostBitmap& bitmap, bool blackIsOne)
    : bitmap_(bitmap),
      width_(bitmap.width),
      height_(bitmap.height),
      rowBytes_(static_cast<std::int32_t>((static_cast<std::int64_t>(bitmap.width) + 7) / 8)),
      invert_(indexOneIsBlack(bitmap) != blackIsOne) {
  if (invert_) buffer_.resize(static_cast<std::size_t>(rowBytes_));
}

const std::uint8_t* BilevelRows::row(std::int32_t y) {
  std::int32_t stored = bitmap_.rowOrder == 1 ? y : height_ - 1 - y;
  const std::uint8_t* source =
      bitmap_.pixels + static_cast<std::size_t>(stored) * static_cast<std::size_t>(bitmap_.bytesPerLine);
  if (!invert_) return source;
  for (std::int32_t i = 0; i < rowBytes_; ++i) buffer_[i] = static_cast<std::uint8_t>(~source[i]);
  return buffer_.data();
}

}  // namespace pdffilter::host
