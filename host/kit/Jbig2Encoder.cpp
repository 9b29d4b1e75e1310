#include "host/kit/Jbig2Encoder.h"

#include <cstring>
#include <utility>

#include "host/kernel/HostBitmap.h"
#include "host/kit/BilevelRows.h"

namespace pdffilter::host {

namespace {

constexpr std::uint32_t kLinePadding = 4;
// The context in which template 0 codes a row's typical-prediction flag.
constexpr std::uint32_t kTypicalContext = 0x9B25;

constexpr std::uint8_t kPageInformation = 48;
constexpr std::uint8_t kImmediateLosslessGenericRegion = 39;

inline std::uint32_t pixel(const std::uint8_t* line, std::int32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1u; }

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// A segment header: number, type, no referred-to segments, page 1, length.
void putSegmentHeader(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint8_t type, std::uint32_t length) {
  put32(out, number);
  out.push_back(type);
  out.push_back(0);
  out.push_back(1);
  put32(out, length);
}

}  // namespace

Jbig2Encoder::Jbig2Encoder(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      rowBytes_(static_cast<std::int32_t>((static_cast<std::int64_t>(width) + 7) / 8)),
      lines_(3 * (static_cast<std::size_t>(rowBytes_) + kLinePadding), 0),
      coder_(1u << 16) {
  std::size_t stride = static_cast<std::size_t>(rowBytes_) + kLinePadding;
  above2_ = lines_.data();
  above1_ = above2_ + stride;
  current_ = above1_ + stride;
}

void Jbig2Encoder::encodeRow(const std::uint8_t* row) {
  std::memcpy(current_, row, static_cast<std::size_t>(rowBytes_));
  if (width_ % 8 != 0) current_[rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width_ % 8));
  // A row equal to the one above is "typical": it is coded by the flag
  // alone, which says whether typicality changed since the last row.
  bool typical = std::memcmp(current_, above1_, static_cast<std::size_t>(rowBytes_)) == 0;
  coder_.encode(kTypicalContext, typical != typical_ ? 1 : 0);
  typical_ = typical;
  if (!typical) codeRow();
  std::uint8_t* oldest = above2_;
  above2_ = above1_;
  above1_ = current_;
  current_ = oldest;
}

void Jbig2Encoder::codeRow() {
  // The context, from the most significant bit: row y-2 at x-2..x+2, row
  // y-1 at x-3..x+3, row y at x-4..x-1.  Each window shifts one pixel in
  // per step, so the context is three masked registers.
  const std::uint8_t* l2 = above2_;
  const std::uint8_t* l1 = above1_;
  const std::uint8_t* l0 = current_;
  std::uint32_t r2 = (pixel(l2, 0) << 1) | pixel(l2, 1);
  std::uint32_t r1 = (pixel(l1, 0) << 2) | (pixel(l1, 1) << 1) | pixel(l1, 2);
  std::uint32_t r0 = 0;
  for (std::int32_t x = 0; x < width_; ++x) {
    r2 = ((r2 << 1) | pixel(l2, x + 2)) & 0x1F;
    r1 = ((r1 << 1) | pixel(l1, x + 3)) & 0x7F;
    std::uint32_t bit = pixel(l0, x);
    coder_.encode((r2 << 11) | (r1 << 4) | r0, static_cast<int>(bit));
    r0 = ((r0 << 1) | bit) & 0xF;
  }
}

std::vector<std::uint8_t> Jbig2Encoder::finish() {
  std::vector<std::uint8_t> coded = coder_.finish();
  std::vector<std::uint8_t> out;
  out.reserve(coded.size() + 64);

  putSegmentHeader(out, 0, kPageInformation, 19);
  put32(out, static_cast<std::uint32_t>(width_));
  put32(out, static_cast<std::uint32_t>(height_));
  put32(out, 0);  // resolution unknown
  put32(out, 0);
  out.push_back(0x01);  // lossless, default pixel 0, combination OR
  out.push_back(0);     // not striped
  out.push_back(0);

  static constexpr std::uint8_t kHeader[] = {
      0x08,                                         // arithmetic, template 0, typical prediction
      3,    0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE,  // adaptive pixels (3,-1) (-3,-1) (2,-2) (-2,-2)
  };
  putSegmentHeader(out, 1, kImmediateLosslessGenericRegion,
                   static_cast<std::uint32_t>(17 + sizeof kHeader + coded.size()));
  put32(out, static_cast<std::uint32_t>(width_));
  put32(out, static_cast<std::uint32_t>(height_));
  put32(out, 0);  // at the page's origin
  put32(out, 0);
  out.push_back(0);  // combination OR
  out.insert(out.end(), std::begin(kHeader), std::end(kHeader));
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

std::vector<std::uint8_t> Jbig2Encoder::encodeBitmap(const HostBitmap& bitmap) {
  BilevelRows rows(bitmap, true);
  Jbig2Encoder encoder(bitmap.width, bitmap.height);
  for (std::int32_t y = 0; y < bitmap.height; ++y) encoder.encodeRow(rows.row(y));
  return encoder.finish();
}

}  // namespace pdffilter::host
