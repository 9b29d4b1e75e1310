#include "pdfread/streams/RowPredictor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kTiff = 2;
constexpr std::int32_t kPngFirst = 10;
constexpr std::int32_t kPngLast = 15;

constexpr int kSub = 11;
constexpr int kUp = 12;
constexpr int kAverage = 13;
constexpr int kPaeth = 14;

int paeth(int left, int up, int upLeft) {
  int p = left + up - upLeft;
  int pa = std::abs(p - left);
  int pb = std::abs(p - up);
  int pc = std::abs(p - upLeft);
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return up;
  return upLeft;
}

}  // namespace

RowPredictor::RowPredictor(PdfStream* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                           std::int32_t bits)
    : source_(source), predictor_(predictor), columns_(columns), colours_(colours), bits_(bits) {
  if (columns < 1 || colours < 1 || bits < 1) return;
  // The sizes are worked out wide so that hostile parameters cannot wrap;
  // each factor is below 2^31, so no product of two overflows.
  const std::int64_t values = std::int64_t{columns} * colours;
  if (values > std::numeric_limits<std::int32_t>::max()) return;
  const std::int64_t pixelBytes = (std::int64_t{colours} * bits + 7) >> 3;
  const std::int64_t rowBytes = ((values * bits + 7) >> 3) + pixelBytes;
  // Twice the row is allocated (the Paeth step keeps the previous row), so
  // that must fit too.
  if (rowBytes > std::numeric_limits<std::int32_t>::max() / 2) return;
  valuesPerRow_ = static_cast<std::int32_t>(values);
  pixelBytes_ = static_cast<std::int32_t>(pixelBytes);
  rowBytes_ = static_cast<std::int32_t>(rowBytes);
  row_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowBytes_) * 2];
  if (row_ == nullptr) {
    rowBytes_ = 0;
    return;
  }
  restart();
}

RowPredictor::~RowPredictor() { delete[] row_; }

void RowPredictor::restart() {
  if (row_ == nullptr) return;
  std::memset(row_, 0, static_cast<std::size_t>(rowBytes_) * 2);
  rowPos_ = rowBytes_;
}

int RowPredictor::readByte() {
  int c = peekByte();
  if (c >= 0) ++rowPos_;
  return c;
}

int RowPredictor::peekByte() {
  if (row_ == nullptr) return -1;
  if (rowPos_ >= rowBytes_ && !decodeRow()) return -1;
  return row_[rowPos_];
}

bool RowPredictor::decodeRow() {
  const bool png = predictor_ >= kPngFirst && predictor_ <= kPngLast;
  int algorithm = predictor_;
  if (png) {
    int tag = source_->readRawByte();
    if (tag < 0) return false;
    algorithm = tag + 10;
  }
  std::uint8_t* row = row_;
  // Paeth needs the previous row's byte to the left, which this row has
  // already overwritten: it reads that from a copy.
  const std::uint8_t* previous = row_ + rowBytes_;
  if (algorithm == kPaeth) std::memcpy(row_ + rowBytes_, row_, static_cast<std::size_t>(rowBytes_));
  const std::int32_t step = pixelBytes_;
  for (std::int32_t i = step; i < rowBytes_; ++i) {
    int c = source_->readRawByte();
    if (c < 0) {
      // The rest of a cut row keeps the previous row's bytes.
      if (!png && i == step) return false;
      break;
    }
    int value;
    switch (algorithm) {
      case kSub: value = row[i - step] + c; break;
      case kUp: value = row[i] + c; break;
      case kAverage: value = ((row[i - step] + row[i]) >> 1) + c; break;
      case kPaeth: value = paeth(row[i - step], previous[i], previous[i - step]) + c; break;
      default: value = c; break;
    }
    row[i] = static_cast<std::uint8_t>(value);
  }
  if (predictor_ == kTiff) accumulateSamples();
  rowPos_ = step;
  return true;
}

// TIFF horizontal differencing: every component value adds the value one
// pixel (colours values) to its left, modulo 2 to the bit width.
void RowPredictor::accumulateSamples() {
  std::uint8_t* data = row_ + pixelBytes_;
  if (bits_ == 8) {
    // The zero bytes in front of the data stand for the pixel to the left of
    // the first one.
    for (std::int32_t i = pixelBytes_; i < rowBytes_; ++i) {
      row_[i] = static_cast<std::uint8_t>(row_[i] + row_[i - colours_]);
    }
  } else if (bits_ == 16) {
    for (std::int32_t j = colours_; j < valuesPerRow_; ++j) {
      std::uint8_t* value = data + 2 * static_cast<std::size_t>(j);
      const std::uint8_t* left = value - 2 * static_cast<std::size_t>(colours_);
      unsigned sum = ((unsigned{value[0]} << 8 | value[1]) + (unsigned{left[0]} << 8 | left[1])) & 0xFFFFu;
      value[0] = static_cast<std::uint8_t>(sum >> 8);
      value[1] = static_cast<std::uint8_t>(sum);
    }
  } else if (bits_ == 1 || bits_ == 2 || bits_ == 4) {
    // Values are packed most significant first and never straddle a byte.
    const unsigned mask = (1u << bits_) - 1;
    const std::int32_t perByte = 8 / bits_;
    auto shiftOf = [&](std::int32_t j) { return 8 - bits_ * (j % perByte + 1); };
    for (std::int32_t j = colours_; j < valuesPerRow_; ++j) {
      const std::int32_t k = j - colours_;
      const unsigned left = (data[k / perByte] >> shiftOf(k)) & mask;
      std::uint8_t& byte = data[j / perByte];
      const int shift = shiftOf(j);
      const unsigned sum = (((byte >> shift) & mask) + left) & mask;
      byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (sum << shift));
    }
  }
}

}  // namespace pdffilter
