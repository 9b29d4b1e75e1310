#pragma once

// The rows of a 1-bit bitmap, top row first, with black pixels as the bit
// value the caller asks for whatever order the bitmap's colour table has:
// the darker of the two entries is black.  A row the bitmap already holds
// in that sense is handed out in place; otherwise it is inverted into one
// buffer that every row reuses.
#include <cstdint>
#include <vector>

struct HostBitmap;

namespace pdffilter::host {

class BilevelRows {
 public:
  BilevelRows(const HostBitmap& bitmap, bool blackIsOne);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // Bytes of a row: (width + 7) / 8.
  std::int32_t rowBytes() const { return rowBytes_; }
  // Row y counted from the top; valid until the next call.
  const std::uint8_t* row(std::int32_t y);

  // True when index 1 of the bitmap's colour table is the black entry.
  static bool indexOneIsBlack(const HostBitmap& bitmap);

 private:
  const HostBitmap& bitmap_;
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t rowBytes_;
  bool invert_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace pdffilter::host
