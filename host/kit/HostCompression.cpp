/*
 * Checks a host's save request, runs the encoder for its format and reports the outcome as a
 * number. File saves stream through a HostFileSink, except that JBIG2 data is built in memory
 * first. LZW saves collect the coded rows in memory and then copy them to a global block. The two
 * option calls share one record behind a mutex and are independent of the saves.
 */
#include "host/kit/HostCompression.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "base/HostKernel.h"
#include "base/HostOperations.h"
#include "host/kernel/HostBitmap.h"
#include "host/kit/BilevelRows.h"
#include "host/kit/CcittEncoder.h"
#include "host/kit/HostFileSink.h"
#include "host/kit/Jbig2Encoder.h"
#include "host/kit/JpegEncoder.h"
#include "host/kit/LzwEncoder.h"
#include "host/kit/MemorySink.h"
#include "platform/Platform.h"

namespace pdffilter::host {

namespace {

// Refusing empty bitmaps here keeps height - 1 from going negative in the row arithmetic below.
bool usable(const HostBitmap* bitmap) {
  return bitmap != nullptr && bitmap->pixels != nullptr && bitmap->width > 0 && bitmap->height > 0;
}

// Describes the pixels without copying them, so the bitmap must outlive the result. A bottom-up
// bitmap is read from its last stored row with a negative stride: with 3 rows of 8 bytes, topRow
// is pixels + 16 and stride is -8.
JpegEncoder::Image jpegImageOf(const HostBitmap& bitmap) {
  JpegEncoder::Image image;
  const std::ptrdiff_t stride = bitmap.bytesPerLine;
  if (bitmap.rowOrder == 1) {
    image.topRow = bitmap.pixels;
    image.stride = stride;
  } else {
    image.topRow = bitmap.pixels + stride * (bitmap.height - 1);
    image.stride = -stride;
  }
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.layout = bitmap.bitsPerPixel == 24 ? JpegEncoder::Layout::Bgr : JpegEncoder::Layout::Indexed;
  image.palette = bitmap.colors;
  image.paletteEntries = bitmap.colorCount;
  return image;
}

std::int32_t writeFile(const char16_t* fileName, HostBitmap& bitmap, std::int32_t format, std::int32_t quality) {
  CcittEncoder::Options fax;
  JpegEncoder::Settings jpeg;
  const bool isFax = CcittEncoder::optionsForFormat(format, &fax);
  const bool isJpeg = JpegEncoder::samplingForFormat(format, &jpeg.sampling);
  if (isFax || format == kFormatJbig2) {
    if (bitmap.bitsPerPixel != 1) return -13;
  } else if (isJpeg) {
    if (bitmap.bitsPerPixel != 8 && bitmap.bitsPerPixel != 24) return -13;
  } else {
    return -13;
  }
  // Format and depth are settled before this point, because creating the file for a request that
  // is then refused would leave a useless file behind.
  HostFile file = HostFileOpen(fileName, kOpenCreate, kPermissionWrite);
  if (file == kNoHostFile) return -14;
  HostFileSink sink(file);
  std::int32_t result = 1;
  if (isFax) {
    if (!CcittEncoder::encodeBitmap(bitmap, fax, sink)) result = -5;
  } else if (isJpeg) {
    jpeg.quality = JpegEncoder::qualityFromFactor(quality);
    // The encoder's own result code is passed on, unlike the other branches, which turn a failure
    // into -5.
    result = JpegEncoder::encode(jpegImageOf(bitmap), jpeg, sink);
  } else {
    std::vector<std::uint8_t> stream = Jbig2Encoder::encodeBitmap(bitmap);
    if (!sink.write(stream.data(), stream.size())) result = -5;
  }
  HostFileClose(file);
  return result;
}

std::vector<std::uint8_t> lzwSamples(const HostBitmap& bitmap) {
  MemorySink sink;
  LzwEncoder encoder(sink);
  // Counts only the bytes that hold pixels, not the padding of a stored row: 5 pixels at 4 bits
  // take 3 bytes. The product is formed in 64 bits so that a wide row cannot overflow it.
  const auto rowBytes = static_cast<std::size_t>((std::int64_t{bitmap.bitsPerPixel} * bitmap.width + 7) / 8);
  if (bitmap.bitsPerPixel == 1) {
    // The image is DeviceGray: black is 0 whatever the colour table says.
    BilevelRows rows(bitmap, false);
    for (std::int32_t y = 0; y < bitmap.height; ++y) encoder.write(rows.row(y), rowBytes);
  } else {
    // This scratch row exists only at 24 bits; while it is empty, palette indices go to the
    // encoder straight from the bitmap.
    std::vector<std::uint8_t> rgb(bitmap.bitsPerPixel == 24 ? rowBytes : 0);
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
      std::int32_t stored = bitmap.rowOrder == 1 ? y : bitmap.height - 1 - y;
      const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(stored) * bitmap.bytesPerLine;
      if (!rgb.empty()) {
        // Swaps the stored blue, green, red into the red, green, blue order of the samples,
        // leaving the bitmap itself untouched.
        for (std::size_t i = 0; i < rowBytes; i += 3) {
          rgb[i] = row[i + 2];
          rgb[i + 1] = row[i + 1];
          rgb[i + 2] = row[i];
        }
        row = rgb.data();
      }
      encoder.write(row, rowBytes);
    }
  }
  encoder.finish();
  return sink.bytes();
}

// The operations are handed to the module as the save record's types.
static_assert(std::is_same_v<decltype(&saveToFile), SaveToFileFn>);
static_assert(std::is_same_v<decltype(&saveToMemory), SaveToMemoryFn>);
static_assert(std::is_same_v<decltype(&getSaveOptions), GetSaveOptionsFn>);
static_assert(std::is_same_v<decltype(&setSaveOptions), SetSaveOptionsFn>);

std::mutex optionsLock;
// The first byte alone sets the four-byte size field, low byte first, so the record size must fit
// in one byte. The rest starts as zeros.
std::uint8_t currentOptions[kSaveOptionsRecordSize] = {kSaveOptionsRecordSize};

}  // namespace

std::int32_t PF_WINAPI saveToFile(const char16_t* fileName, HostBitmap* bitmap, std::int32_t format, std::int32_t,
                                  std::int32_t quality, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  if (fileName == nullptr || !usable(bitmap)) return -13;
  try {
    return writeFile(fileName, *bitmap, format, quality);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

std::int32_t PF_WINAPI saveToMemory(void** globalHandle, HostBitmap* bitmap, std::int32_t format,
                                    std::int32_t bitsPerPixel, std::int32_t, std::int32_t* length, std::int32_t) {
  if (globalHandle == nullptr || length == nullptr || !usable(bitmap) || format != kFormatLzw) return -13;
  const std::int32_t depth = bitmap->bitsPerPixel;
  // The depth is not converted here: the caller's value has to agree with the bitmap.
  if (bitsPerPixel != depth || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 24)) return -13;
  try {
    std::vector<std::uint8_t> coded = lzwSamples(*bitmap);
    // The length goes back as an int32, so a larger result is refused.
    if (coded.size() > 0x7FFFFFFF) return -1;
    platform::GlobalHandle handle = platform::globalAlloc(coded.size());
    if (handle == nullptr) return -1;
    // A movable block has a fixed address only while locked, so the copy is made between lock and
    // unlock and the caller receives the handle, not a pointer.
    std::memcpy(platform::globalLock(handle), coded.data(), coded.size());
    platform::globalUnlock(handle);
    *globalHandle = handle;
    *length = static_cast<std::int32_t>(coded.size());
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

std::int32_t PF_WINAPI getSaveOptions(std::uint8_t* buffer, std::int32_t size) {
  if (buffer == nullptr || size < 4) return -13;
  std::lock_guard<std::mutex> guard(optionsLock);
  // A short buffer gets the leading bytes; a longer one is left untouched past the record.
  std::memcpy(buffer, currentOptions, static_cast<std::size_t>(std::min(size, kSaveOptionsRecordSize)));
  return 1;
}

std::int32_t PF_WINAPI setSaveOptions(const std::uint8_t* record) {
  if (record == nullptr) return -13;
  std::int32_t size;
  // Copied bytewise because the record need not be aligned for an int32.
  std::memcpy(&size, record, 4);
  if (size < 4) return -13;
  std::lock_guard<std::mutex> guard(optionsLock);
  // A short record replaces only the leading bytes, and the others keep their earlier values: size
  // 4 changes nothing but the size field.
  std::memcpy(currentOptions, record, static_cast<std::size_t>(std::min(size, kSaveOptionsRecordSize)));
  return 1;
}

}  // namespace pdffilter::host
