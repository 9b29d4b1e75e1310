#include "interp/DisplayDevice.h"

#include <cstdlib>
#include <cstring>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "gdevdsp.h"
#include "interp/InterpreterApi.h"
#include "interp/RenderRequest.h"
#include "interp/ThreadState.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The images of every thread's devices, newest first, told apart by
// (handle, device): every instance shares the one caller handle.  Threads
// open and close their devices at any time, so the list is read and changed
// under its lock; an image itself is only ever used by its own device's
// thread.
DisplayImage* images = nullptr;
platform::ShortLock imagesLock;

// Its address is the caller handle; only its identity matters.
const char callerHandleTag = 0;

int noOpPresize(void*, void*, int, int, int, unsigned) { return 0; }
int noOpSync(void*, void*) { return 0; }
int noOpUpdate(void*, void*, int, int, int, int) { return 0; }

display_callback_v1_s callbackTable = {
    sizeof(display_callback_v1_s),
    DISPLAY_VERSION_MAJOR_V1,
    DISPLAY_VERSION_MINOR_V1,
    onDisplayOpen,
    onDisplayPreclose,
    onDisplayClose,
    noOpPresize,
    onDisplaySize,
    noOpSync,
    onDisplayPage,
    noOpUpdate,
    onDisplayMemoryAlloc,
    onDisplayMemoryFree,
};
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(display_callback_v1_s) == 52);
#endif

class HostBuffer {
 public:
  HostBuffer() = default;
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  ~HostBuffer() { HostMemFree(data_); }
  bool allocate(std::uint32_t size) {
    data_ = static_cast<std::uint8_t*>(HostMemAlloc(size));
    return data_ != nullptr;
  }
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
};

InterpreterApi* threadInterpreter() { return getThreadState()->interpreter; }

// The first delivery of a run counts; a refusal other than the host's stop
// is reported as unreadable.
void deliverOnce(InterpreterApi* api, DisplayImage* image) {
  Result result = deliverPage(image);
  if (result != kSuccess && result != kDeliveryStoppedByHost) api->sinkResult = kUnreadable;
}

// Rows from..to - 1 of the bitmap as white ones, in blocks.
Result deliverWhiteRows(InterpreterApi* api, const PageDelivery& target, const DisplayImage& image, std::int32_t from,
                        std::int32_t to) {
  const std::int32_t bytesPerLine = target.bitmapFields.bytesPerLine;
  std::int32_t blockRows = static_cast<std::int32_t>(kDeliveryBlockBytes / static_cast<std::uint32_t>(bytesPerLine));
  if (blockRows < 1) blockRows = 1;
  if (blockRows > to - from) blockRows = to - from;
  HostBuffer block;
  const std::uint64_t blockSize = static_cast<std::uint64_t>(blockRows) * static_cast<std::uint64_t>(bytesPerLine);
  if (blockSize > 0xFFFFFFFFu || !block.allocate(static_cast<std::uint32_t>(blockSize))) {
    api->sinkResult = kOutOfMemory;
    return kNotDelivered;
  }
  const std::uint8_t white = target.bitmapFields.bitsPerPixel <= 8 ? image.whiteByte : 0xFF;
  std::memset(block.data(), white, static_cast<std::size_t>(blockSize));
  for (std::int32_t first = from; first < to; first += blockRows) {
    const std::int32_t count = blockRows < to - first ? blockRows : to - first;
    std::int32_t flags = kDeliverAlways;
    if (first == 0) flags |= kDeliverFirstRow;
    if (first + count == to) flags |= kDeliverLastRow;
    api->sinkResult =
        target.deliverRows(target.info, target.bitmap, block.data(), flags, first, count, target.userData);
    if (api->sinkResult == kDeliveryStopped) return kDeliveryStoppedByHost;
    if (api->sinkResult != 1) return kNotDelivered;
  }
  return passOn(api->sinkResult);
}

}  // namespace

void* displayCallbacks() { return &callbackTable; }

void* displayCallerHandle() { return const_cast<char*>(&callerHandleTag); }

DisplayImage* findDisplayImage(void* handle, void* device) {
  platform::ShortLockHold hold(imagesLock);
  for (DisplayImage* image = images; image != nullptr; image = image->next) {
    if (image->handle == handle && image->device == device) return image;
  }
  return nullptr;
}

int onDisplayOpen(void* handle, void* device) {
  auto* image = static_cast<DisplayImage*>(std::calloc(1, sizeof(DisplayImage)));
  if (image == nullptr) return 0;
  image->handle = handle;
  image->device = device;
  platform::ShortLockHold hold(imagesLock);
  image->next = images;
  images = image;
  return 0;
}

int onDisplaySize(void* handle, void* device, int width, int height, int raster, unsigned format,
                  unsigned char* memory) {
  DisplayImage* image = findDisplayImage(handle, device);
  if (image == nullptr) return 0;
  image->raster = raster;
  image->format = format;
  image->image = memory;
  FormatLayout layout;
  describeFormat(format, &layout);
  BitmapHeader& header = image->header;
  std::memset(&header, 0, sizeof header);
  header.size = sizeof(BitmapHeader);
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bitCount = layout.bitCount;
  header.colorsUsed = layout.count;
  header.colorsImportant = layout.count;
  image->whiteByte = layout.whiteByte;
  std::int64_t stride = width > 0 ? paddedRowBytes(layout.bitCount, width) : 0;
  image->stride = stride <= 0x7FFFFFFF ? static_cast<std::int32_t>(stride) : 0;
  if (image->palette != nullptr) platform::deletePalette(image->palette);
  image->palette = layout.count != 0 ? platform::createPalette(layout.entries, layout.count) : nullptr;
  return 0;
}

int onDisplayPage(void* handle, void* device, int, int) {
  DisplayImage* image = findDisplayImage(handle, device);
  InterpreterApi* api = threadInterpreter();
  if (image == nullptr || api == nullptr) return 0;
  api->pageEmitted = 1;
  if (api->pageDelivered == 0) {
    deliverOnce(api, image);
    api->pageDelivered = 1;
  }
  return 0;
}

int onDisplayPreclose(void* handle, void* device) {
  DisplayImage* image = findDisplayImage(handle, device);
  InterpreterApi* api = threadInterpreter();
  if (image == nullptr || api == nullptr) return 0;
  // The interpreter also closes and reopens its device within a run (a
  // page device request does): only the close that ends the run counts.
  if (api->deliverAtClose == 0) return 0;
  if (api->pageDelivered == 0) deliverOnce(api, image);
  api->pageDelivered = 0;
  return 0;
}

// The interpreter frees the image and allocates a new one whenever a page
// device request reopens the device (the page selector's among them); a
// fresh block of a page's size costs its page faults all over again, so
// the last freed block is kept and resized for the next image.
void* onDisplayMemoryAlloc(void*, void*, unsigned long size) {
  InterpreterApi* api = threadInterpreter();
  void* spare = api != nullptr ? api->spareImage : nullptr;
  if (api != nullptr) api->spareImage = nullptr;
  const std::size_t bytes = size != 0 ? size : 1;
  if (spare != nullptr) {
    void* resized = std::realloc(spare, bytes);
    if (resized != nullptr) return resized;
    std::free(spare);
  }
  return std::malloc(bytes);
}

int onDisplayMemoryFree(void*, void*, void* memory) {
  InterpreterApi* api = threadInterpreter();
  if (api == nullptr) {
    std::free(memory);
    return 0;
  }
  std::free(api->spareImage);
  api->spareImage = memory;
  return 0;
}

void releaseSpareImage(InterpreterApi* api) {
  std::free(api->spareImage);
  api->spareImage = nullptr;
}

int onDisplayClose(void* handle, void* device) {
  DisplayImage* closed = nullptr;
  {
    platform::ShortLockHold hold(imagesLock);
    for (DisplayImage** link = &images; *link != nullptr; link = &(*link)->next) {
      if ((*link)->handle == handle && (*link)->device == device) {
        closed = *link;
        *link = closed->next;
        break;
      }
    }
  }
  if (closed != nullptr) {
    if (closed->palette != nullptr) platform::deletePalette(closed->palette);
    std::free(closed);
  }
  return 0;
}

Result deliverPage(DisplayImage* image) {
  InterpreterApi* api = threadInterpreter();
  if (api == nullptr || api->delivery == nullptr) return kNotDelivered;
  const PageDelivery& target = *api->delivery;
  HostBitmap* bitmap = target.bitmap;
  DeliverRowsFn deliver = target.deliverRows;
  if (bitmap == nullptr || deliver == nullptr) return kNotDelivered;
  // The image rows must hold a whole bitmap row each.
  if (image->device == nullptr || image->image == nullptr || image->raster <= 0 || image->stride <= 0 ||
      image->raster < image->stride || image->header.height < 0) {
    return kNotDelivered;
  }
  const std::int32_t bitmapWidth = target.bitmapFields.width;
  const std::int32_t bitmapHeight = target.bitmapFields.height;
  const std::int32_t bitmapBits = target.bitmapFields.bitsPerPixel;
  const std::int32_t bytesPerLine = target.bitmapFields.bytesPerLine;
  if (bytesPerLine <= 0) return kNotDelivered;

  api->sinkWidth = image->header.width;
  api->sinkHeight = image->header.height;
  api->sinkBits = image->header.bitCount;
  if (api->sinkHeight > bitmapHeight) api->sinkHeight = bitmapHeight < 0 ? 0 : bitmapHeight;

  // A row of another width is cut or padded with white to the bitmap's; so
  // is one that holds fewer bytes than a bitmap row, which the host reads
  // whole.  (0xFF bytes would be black at 1 bit and outside the palette at
  // 8 bits.)
  const bool pad = api->sinkWidth != bitmapWidth || image->stride < bytesPerLine;
  std::int32_t copyBytes = bytesPerLine;
  // The bits of a row's last byte beyond its pixels, which the device
  // leaves as they happen to be, when that byte is copied into a padded row.
  std::uint8_t strayBits = 0;
  if (pad) {
    std::int64_t rowBits = static_cast<std::int64_t>(api->sinkWidth) * api->sinkBits;
    std::int64_t rowBytes = (rowBits + 7) / 8;
    copyBytes = static_cast<std::int32_t>(rowBytes < bytesPerLine ? rowBytes : bytesPerLine);
    if (rowBytes <= bytesPerLine && rowBits % 8 != 0) strayBits = static_cast<std::uint8_t>(0xFF >> (rowBits % 8));
  }
  // Rows go to the host in blocks of whole bitmap rows.  Device rows laid
  // out as the bitmap's are handed over where they lie; any others are
  // copied into a block first.
  const bool direct = !pad && image->raster == bytesPerLine;
  std::int32_t blockRows = static_cast<std::int32_t>(kDeliveryBlockBytes / static_cast<std::uint32_t>(bytesPerLine));
  if (blockRows < 1) blockRows = 1;
  if (blockRows > api->sinkHeight) blockRows = api->sinkHeight > 0 ? api->sinkHeight : 1;
  // The padding of every row stays white: read through the image's palette
  // when the bitmap takes it, as colour samples otherwise.
  const std::uint8_t white = bitmapBits <= 8 ? image->whiteByte : 0xFF;
  HostBuffer block;
  if (!direct) {
    const std::uint64_t blockSize = static_cast<std::uint64_t>(blockRows) * static_cast<std::uint64_t>(bytesPerLine);
    if (blockSize > 0xFFFFFFFFu || !block.allocate(static_cast<std::uint32_t>(blockSize))) {
      api->sinkResult = kOutOfMemory;
      return kNotDelivered;
    }
    if (pad) std::memset(block.data(), white, static_cast<std::size_t>(blockSize));
  }

  if (bitmapBits <= 8 && image->palette != nullptr) HostBitmapSetPalette(bitmap, image->palette);

  const auto raster = static_cast<std::size_t>(image->raster);
  const auto line = static_cast<std::size_t>(bytesPerLine);
  // The host's bitmap is not cleared before the delivery: the rows of a
  // page shorter than the bitmap are followed by white ones to its end.
  const std::int32_t rowsInAll = bitmapHeight > api->sinkHeight ? bitmapHeight : api->sinkHeight;
  for (std::int32_t first = 0; first < api->sinkHeight; first += blockRows) {
    const std::int32_t count = blockRows < api->sinkHeight - first ? blockRows : api->sinkHeight - first;
    // Device row 0 is the bottom row of the page: every format asked for
    // is bottom row first.
    const std::uint8_t* rows = image->image + static_cast<std::size_t>(first) * raster;
    if (!direct) {
      for (std::int32_t k = 0; k < count; ++k) {
        std::uint8_t* row = block.data() + static_cast<std::size_t>(k) * line;
        std::memcpy(row, rows + static_cast<std::size_t>(k) * raster, static_cast<std::size_t>(copyBytes));
        if (strayBits != 0) {
          std::uint8_t& last = row[copyBytes - 1];
          last = static_cast<std::uint8_t>((last & ~strayBits) | (white & strayBits));
        }
      }
      rows = block.data();
    }
    std::int32_t flags = kDeliverAlways;
    if (first == 0) flags |= kDeliverFirstRow;
    if (first + count == rowsInAll) flags |= kDeliverLastRow;
    api->sinkResult = deliver(target.info, bitmap, rows, flags, first, count, target.userData);
    if (api->sinkResult == kDeliveryStopped) return kDeliveryStoppedByHost;
    if (api->sinkResult != 1) return kNotDelivered;
  }
  if (rowsInAll > api->sinkHeight) return deliverWhiteRows(api, target, *image, api->sinkHeight, rowsInAll);
  return passOn(api->sinkResult);
}

}  // namespace pdffilter
