/*
 * Turns a host bitmap into the image record, row buffer and colour table that a save reads, and
 * gives its rows out one at a time. prepareImage allocates all three blocks and settles the depth
 * and the inversion once; fetchRows reads those choices back from behind the record for each row.
 * releaseImage frees the blocks, so it comes last. An atomic count shared by prepareImage and
 * releaseImage tracks the images still held.
 */
#include "host/kit/HostSaveImage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/HostRecords.h"
#include "host/kit/PixelRows.h"

namespace pdffilter::host {

namespace {

// The kit's image description: the module reads the fields at their
// offsets; the kit keeps its own state behind them.
struct PreparedImage {
  // Must stay the first member: the caller holds only the address of this array, which fetchRows
  // casts back to PreparedImage and releaseImage passes to free.
  std::uint8_t record[kImageInfoSize];
  std::int32_t bitsPerPixel;
  bool invert;  // 1-bit rows whose first colour is the lighter one
};
static_assert(kImageInfoSize >= ImageInfo::kMinimumSize);

std::atomic<std::int32_t> outstanding{0};

// The weights add up to 1000 and the sum is not divided, so white gives 255000; the result serves
// only to compare two colours.
int luminance(const std::uint8_t* bgr) { return 114 * bgr[0] + 587 * bgr[1] + 299 * bgr[2]; }

void setEntry(std::uint8_t* table, int index, int level) {
  std::uint8_t* entry = table + kColorTableEntries + 4 * index;
  entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(level);
}

}  // namespace

std::int32_t PF_WINAPI prepareImage(HostBitmap* bitmap, std::int32_t bitsPerPixel, std::int32_t*, std::int32_t,
                                    std::int32_t, std::int32_t, void** imageInfo, std::uint8_t** rowBuffer,
                                    std::uint8_t** colorTable) {
  if (bitmap == nullptr || bitmap->signature != kHostBitmapSignature || bitmap->pixels == nullptr) return -13;
  const bool supported =
      bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
  if (!supported || bitsPerPixel != bitmap->bitsPerPixel) return -13;

  auto* prepared = static_cast<PreparedImage*>(std::calloc(1, sizeof(PreparedImage)));
  auto* row = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bitmap->bytesPerLine), 1));
  auto* table = static_cast<std::uint8_t*>(std::calloc(kColorTableSize, 1));
  // free accepts null, so one path covers whichever allocation failed; the caller's pointers and
  // the count are still untouched here.
  if (prepared == nullptr || row == nullptr || table == nullptr) {
    std::free(prepared);
    std::free(row);
    std::free(table);
    return -1;
  }
  writeField<ImageInfo::width>(prepared->record, bitmap->width);
  writeField<ImageInfo::height>(prepared->record, bitmap->height);
  writeField<ImageInfo::bytesPerLine>(prepared->record, bitmap->bytesPerLine);
  writeField<ImageInfo::xResolution>(prepared->record, bitmap->xResolution);
  writeField<ImageInfo::yResolution>(prepared->record, bitmap->yResolution);
  prepared->bitsPerPixel = bitsPerPixel;

  if (bitsPerPixel == 1) {
    // The image is DeviceGray: 0 must be black.
    prepared->invert = bitmap->colorCount >= 2 && luminance(bitmap->colors) > luminance(bitmap->colors + 4);
    // The table stays the bitmap's own: a JBIG2 image indexes it with the
    // bitmap's pixel values, not with the inverted rows.
    if (bitmap->colorCount >= 2) {
      std::memcpy(table + kColorTableEntries, bitmap->colors, 8);
    } else {
      setEntry(table, 0, 0);
      setEntry(table, 1, 255);
    }
  } else if (bitsPerPixel <= 8) {
    const int count = 1 << bitsPerPixel;
    if (bitmap->colorCount == 0) {
      // At 2 bits the divisor is 3, so the entries become 0, 85, 170 and 255.
      for (int i = 0; i < count; ++i) setEntry(table, i, i * 255 / (count - 1));
    } else {
      std::memcpy(table + kColorTableEntries, bitmap->colors, 4 * static_cast<std::size_t>(count));
    }
  }
  *imageInfo = prepared->record;
  *rowBuffer = row;
  *colorTable = table;
  ++outstanding;
  return 1;
}

std::int32_t PF_WINAPI fetchRows(HostBitmap* bitmap, void* imageInfo, std::uint8_t* rowBuffer, std::int32_t row,
                                 std::int32_t count, std::int32_t, std::int32_t, std::int32_t, std::uint8_t*) {
  // The bitmap must be the one given to prepareImage, since the row buffer was sized from its
  // bytesPerLine.
  if (bitmap == nullptr || imageInfo == nullptr || rowBuffer == nullptr || count != 1 || row < 0 ||
      row >= bitmap->height) {
    return 0;
  }
  const auto* prepared = static_cast<const PreparedImage*>(imageInfo);
  const auto stride = static_cast<std::size_t>(bitmap->bytesPerLine);
  // Rows are counted in storage order; rowOrder is not consulted.
  const std::uint8_t* source = bitmap->pixels + stride * static_cast<std::size_t>(row);
  if (prepared->bitsPerPixel == 24) {
    swapRedAndBlue(source, rowBuffer, static_cast<std::size_t>(bitmap->width));
  } else if (prepared->invert) {
    // With white as colour 0 and black as colour 1, a stored byte 0x0F goes out as 0xF0. Padding
    // bits at the end of the row are flipped too.
    for (std::size_t i = 0; i < stride; ++i) rowBuffer[i] = static_cast<std::uint8_t>(~source[i]);
  } else {
    std::memcpy(rowBuffer, source, stride);
  }
  return 1;
}

std::int32_t PF_WINAPI releaseImage(void** imageInfo, std::int32_t*, std::uint8_t** rowBuffer,
                                    std::uint8_t** colorTable) {
  if (imageInfo != nullptr && *imageInfo != nullptr) {
    std::free(*imageInfo);
    *imageInfo = nullptr;
    // Counted down only for a non-null image pointer, which is then cleared, so releasing the same
    // pointers twice does not count twice.
    --outstanding;
  }
  if (rowBuffer != nullptr) {
    std::free(*rowBuffer);
    *rowBuffer = nullptr;
  }
  if (colorTable != nullptr) {
    std::free(*colorTable);
    *colorTable = nullptr;
  }
  return 1;
}

std::int32_t preparedImages() { return outstanding.load(); }

}  // namespace pdffilter::host
