#include "pdfread/streams/RowPredictor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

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

// The neighbour nearest to left + up - upLeft, ties to left, then up;
// chosen without branches, as the choice follows the picture.
inline int paeth(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft);
  const int toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  const int nearer = toUp < toLeft ? up : left;
  const int nearest = std::min(toLeft, toUp);
  return toUpLeft < nearest ? upLeft : nearer;
}

}  // namespace

std::int32_t RowPredictor::ByteSource::readRawBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  for (int c; count < size && (c = stream_->readRawByte()) >= 0;) out[count++] = static_cast<std::uint8_t>(c);
  return count;
}

RowPredictor::RowPredictor(RowSource* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                           std::int32_t bits)
    : source_(source), predictor_(predictor), columns_(columns), colours_(colours), bits_(bits) {
  setUp();
}

RowPredictor::RowPredictor(PdfStream* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                           std::int32_t bits)
    : byteSource_(source),
      source_(&byteSource_),
      predictor_(predictor),
      columns_(columns),
      colours_(colours),
      bits_(bits) {
  setUp();
}

void RowPredictor::setUp() {
  // Only the published sample layouts; anything else describes no data a
  // producer writes, and a file could claim a row of any size with it.
  const bool publishedBits = bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16;
  if (columns_ < 1 || colours_ < 1 || colours_ > kMaxColours || !publishedBits) return;
  // The sizes are worked out wide so that hostile parameters cannot wrap;
  // each factor is below 2^31, so no product of two overflows.
  const std::int64_t values = std::int64_t{columns_} * colours_;
  if (values > std::numeric_limits<std::int32_t>::max()) return;
  const std::int64_t pixelBytes = (std::int64_t{colours_} * bits_ + 7) >> 3;
  const std::int64_t rowBytes = ((values * bits_ + 7) >> 3) + pixelBytes;
  if (rowBytes > kMaxRowBytes) return;
  valuesPerRow_ = static_cast<std::int32_t>(values);
  pixelBytes_ = static_cast<std::int32_t>(pixelBytes);
  rowBytes_ = static_cast<std::int32_t>(rowBytes);
  restart();
}

RowPredictor::~RowPredictor() { delete[] buffer_; }

// The rows are had when the first one is decoded: a stream that is parsed
// and never read costs nothing, whatever its parameters say.
bool RowPredictor::haveRows() {
  if (buffer_ != nullptr) return true;
  if (rowBytes_ == 0 || failed_) return false;
  buffer_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowBytes_) * 2];
  if (buffer_ == nullptr) {
    failed_ = true;
    return false;
  }
  std::memset(buffer_, 0, static_cast<std::size_t>(rowBytes_) * 2);
  row_ = buffer_;
  next_ = buffer_ + rowBytes_;
  return true;
}

void RowPredictor::restart() {
  rowPos_ = rowEnd_ = rowBytes_;
  ended_ = false;
  if (buffer_ == nullptr) return;
  std::memset(buffer_, 0, static_cast<std::size_t>(rowBytes_) * 2);
  row_ = buffer_;
  next_ = buffer_ + rowBytes_;
}

int RowPredictor::readByte() {
  int c = peekByte();
  if (c >= 0) ++rowPos_;
  return c;
}

int RowPredictor::peekByte() {
  // A cut row may hold nothing.
  while (rowPos_ >= rowEnd_) {
    if (!decodeRow()) return -1;
  }
  return row_[rowPos_];
}

std::int32_t RowPredictor::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t count = 0;
  while (count < size) {
    if (rowPos_ >= rowEnd_ && !decodeRow()) break;
    const std::int32_t run = std::min(rowEnd_ - rowPos_, size - count);
    std::memcpy(out + count, row_ + rowPos_, static_cast<std::size_t>(run));
    rowPos_ += run;
    count += run;
  }
  return count;
}

// The next row is decoded in next_ from its undecoded bytes, read there in
// one run, and the row in row_ above it; then the two change places.
bool RowPredictor::decodeRow() {
  if (ended_ || !haveRows()) return false;
  const bool png = predictor_ >= kPngFirst && predictor_ <= kPngLast;
  const std::int32_t step = pixelBytes_;
  std::uint8_t* row = next_;
  const std::uint8_t* up = row_;
  int algorithm = predictor_;
  std::int32_t got;
  if (png) {
    // The tag lands in the last zero byte in front of the row, which is
    // cleared again once the tag is read.
    got = source_->readRawBlock(row + step - 1, rowBytes_ - step + 1);
    if (got == 0) return false;
    algorithm = row[step - 1] + 10;
    row[step - 1] = 0;
    --got;
  } else {
    got = source_->readRawBlock(row + step, rowBytes_ - step);
    // Without tags, a row with no data at all is not delivered.
    if (got == 0) return false;
  }
  const std::int32_t end = step + got;
  // With one byte per pixel the left neighbour stays in a register rather
  // than being read back from the byte just stored.
  switch (algorithm) {
    case kSub:
      if (step == 1) {
        std::uint8_t left = 0;
        for (std::int32_t i = 1; i < end; ++i) row[i] = left = static_cast<std::uint8_t>(row[i] + left);
      } else {
        for (std::int32_t i = step; i < end; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
      }
      break;
    case kUp:
      for (std::int32_t i = step; i < end; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
      break;
    case kAverage:
      if (step == 1) {
        int left = 0;
        for (std::int32_t i = 1; i < end; ++i)
          row[i] = static_cast<std::uint8_t>(left = (row[i] + ((left + up[i]) >> 1)) & 0xFF);
      } else {
        for (std::int32_t i = step; i < end; ++i) {
          row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - step] + up[i]) >> 1));
        }
      }
      break;
    case kPaeth:
      if (step == 1) {
        int left = 0;
        for (std::int32_t i = 1; i < end; ++i) {
          row[i] = static_cast<std::uint8_t>(left = (row[i] + paeth(left, up[i], up[i - 1])) & 0xFF);
        }
      } else {
        for (std::int32_t i = step; i < end; ++i) {
          row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - step], up[i], up[i - step]));
        }
      }
      break;
    default: break;
  }
  // A cut row is the last: what it holds is handed out, and no more.
  if (end < rowBytes_) {
    std::memset(row + end, 0, static_cast<std::size_t>(rowBytes_ - end));
    ended_ = true;
  }
  if (predictor_ == kTiff) accumulateSamples(row, end);
  std::swap(row_, next_);
  rowPos_ = step;
  rowEnd_ = end;
  return true;
}

// TIFF horizontal differencing: every component value adds the value one
// pixel (colours values) to its left, modulo 2 to the bit width.
void RowPredictor::accumulateSamples(std::uint8_t* row, std::int32_t end) const {
  std::uint8_t* data = row + pixelBytes_;
  const std::int64_t dataBytes = end - pixelBytes_;
  if (bits_ == 8) {
    // The zero bytes in front of the data stand for the pixel to the left of
    // the first one.
    for (std::int32_t i = pixelBytes_; i < end; ++i) {
      row[i] = static_cast<std::uint8_t>(row[i] + row[i - colours_]);
    }
  } else if (bits_ == 16) {
    // A value whose second byte was cut still carries into its first.
    const std::int64_t values = std::min<std::int64_t>(valuesPerRow_, (dataBytes + 1) / 2);
    for (std::int64_t j = colours_; j < values; ++j) {
      std::uint8_t* value = data + 2 * j;
      const std::uint8_t* left = value - 2 * static_cast<std::int64_t>(colours_);
      unsigned sum = ((unsigned{value[0]} << 8 | value[1]) + (unsigned{left[0]} << 8 | left[1])) & 0xFFFFu;
      value[0] = static_cast<std::uint8_t>(sum >> 8);
      value[1] = static_cast<std::uint8_t>(sum);
    }
  } else if (bits_ == 1 || bits_ == 2 || bits_ == 4) {
    // Values are packed most significant first and never straddle a byte.
    // The places of a value and of the one a pixel to its left move on
    // together, a slot at a time, rather than being divided out per value.
    const unsigned mask = (1u << bits_) - 1;
    const std::int32_t perByte = 8 / bits_;
    const std::int64_t values = std::min<std::int64_t>(valuesPerRow_, dataBytes * perByte);
    std::int64_t valueByte = colours_ / perByte;
    std::int32_t valueSlot = colours_ % perByte;
    std::int64_t leftByte = 0;
    std::int32_t leftSlot = 0;
    for (std::int64_t j = colours_; j < values; ++j) {
      const int leftShift = 8 - bits_ * (leftSlot + 1);
      const int shift = 8 - bits_ * (valueSlot + 1);
      const unsigned left = (data[leftByte] >> leftShift) & mask;
      std::uint8_t& byte = data[valueByte];
      const unsigned sum = (((byte >> shift) & mask) + left) & mask;
      byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (sum << shift));
      if (++valueSlot == perByte) {
        valueSlot = 0;
        ++valueByte;
      }
      if (++leftSlot == perByte) {
        leftSlot = 0;
        ++leftByte;
      }
    }
  }
}

}  // namespace pdffilter
