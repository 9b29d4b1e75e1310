#pragma once

// JBIG2 generic-region coding of a bilevel image (1 bits are black) in the
// embedded stream organisation that a PDF JBIG2Decode filter reads: a page
// information segment and one immediate lossless generic region segment,
// without file header, end-of-page or end-of-file segments.  The region is
// arithmetically coded with template 0 at its nominal adaptive pixels and
// typical prediction, so rows equal to the one above cost one decision.
#include <cstdint>
#include <vector>

#include "host/kit/MqEncoder.h"

struct HostBitmap;

namespace pdffilter::host {

class Jbig2Encoder {
 public:
  Jbig2Encoder(std::int32_t width, std::int32_t height);

  // Codes the next row, top row first: (width + 7) / 8 bytes, leftmost
  // pixel in the high bit; bits past the width are ignored.
  void encodeRow(const std::uint8_t* row);
  // The whole stream, once every row has been coded.
  std::vector<std::uint8_t> finish();

  // Codes a 1-bit bitmap, its black pixels (by its colour table) as 1.
  static std::vector<std::uint8_t> encodeBitmap(const HostBitmap& bitmap);

 private:
  void codeRow();

  std::int32_t width_;
  std::int32_t height_;
  std::int32_t rowBytes_;
  // Rows y-2, y-1 and y, each followed by zero bytes so that pixels past
  // the right edge read as white.
  std::vector<std::uint8_t> lines_;
  std::uint8_t* above2_;
  std::uint8_t* above1_;
  std::uint8_t* current_;
  bool typical_ = false;
  MqEncoder coder_;
};

}  // namespace pdffilter::host
