// QFCMP14NU.DLL: the kit's JPEG module.  fltSaveBuffer codes rows that come
// with a BITMAPINFOHEADER as baseline JFIF into the caller's block: 8-bit
// rows as gray levels, 24-bit rows as red, green, blue samples, the order
// in which the kit's fetchRows hands them out.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "host/kit/ByteSink.h"
#include "host/kit/JpegEncoder.h"
#include "platform/CallingConvention.h"

using pdffilter::BitmapInfoHeader;
using pdffilter::host::JpegEncoder;

namespace {

// Fills the caller's block of fixed capacity; a write that does not fit
// fails and leaves the sink failed.
class BlockSink : public pdffilter::host::ByteSink {
 public:
  BlockSink(std::uint8_t* block, std::size_t capacity) : block_(block), capacity_(capacity) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (overflowed_ || size > capacity_ - length_) {
      overflowed_ = true;
      return false;
    }
    if (size > 0) std::memcpy(block_ + length_, data, size);
    length_ += size;
    return true;
  }
  std::size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }

 private:
  std::uint8_t* block_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

}  // namespace

extern "C" PF_EXPORT std::int32_t PF_WINAPI fltSaveBuffer(const std::uint8_t* rows, const BitmapInfoHeader* header,
                                                          std::uint8_t* output, std::int32_t* outputSize,
                                                          std::int32_t quality, std::int32_t, std::int32_t format,
                                                          std::int32_t, std::int32_t) {
  JpegEncoder::Settings settings;
  if (rows == nullptr || header == nullptr || output == nullptr || outputSize == nullptr || *outputSize < 1 ||
      header->size != sizeof(BitmapInfoHeader) || header->width < 1 || header->height == 0 ||
      header->height == INT32_MIN || (header->bitCount != 8 && header->bitCount != 24) ||
      !JpegEncoder::samplingForFormat(format, &settings.sampling)) {
    return -13;
  }
  // Rows are stored as a device-independent bitmap's: each padded to four
  // bytes, the top row first when the height is negative.
  const std::int32_t height = header->height < 0 ? -header->height : header->height;
  const std::int64_t stride = pdffilter::paddedRowBytes(header->bitCount, header->width);
  // Baseline JPEG holds at most 65535 rows and columns; rows beyond what a
  // 32-bit block can hold cannot have been handed over.
  if (header->width > 65535 || height > 65535 || stride * height > 0x7FFFFFFF) return -13;
  JpegEncoder::Image image;
  image.width = header->width;
  image.height = height;
  image.layout = header->bitCount == 24 ? JpegEncoder::Layout::Rgb : JpegEncoder::Layout::Gray;
  if (header->height < 0) {
    image.topRow = rows;
    image.stride = static_cast<std::ptrdiff_t>(stride);
  } else {
    image.topRow = rows + stride * (height - 1);
    image.stride = -static_cast<std::ptrdiff_t>(stride);
  }
  settings.quality = JpegEncoder::qualityFromFactor(quality);
  try {
    BlockSink sink(output, static_cast<std::size_t>(*outputSize));
    std::int32_t result = JpegEncoder::encode(image, settings, sink);
    if (result == -5 && sink.overflowed()) return -13;
    if (result < 1) return result;
    *outputSize = static_cast<std::int32_t>(sink.length());
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
