#include "interp/DisplayDevice.h"

#include <atomic>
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

std::atomic<std::size_t> pageImageLimit{kPageImageLimit};
std::atomic<std::uint32_t> bandCount{0};

// Its address is the caller handle; only its identity matters.
const char callerHandleTag = 0;

int noOpPresize(void*, void*, int, int, int, unsigned) { return 0; }
int noOpSync(void*, void*) { return 0; }
int noOpUpdate(void*, void*, int, int, int, int) { return 0; }

display_callback callbackTable = {
    sizeof(display_callback),
    DISPLAY_VERSION_MAJOR,
    DISPLAY_VERSION_MINOR,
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
    nullptr,  // no separations: no run asks for them
    onDisplayAdjustBandHeight,
    onDisplayRectangleRequest,
};
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(display_callback) == 64);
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

void setPageImageLimit(std::size_t limit) { pageImageLimit.store(limit, std::memory_order_relaxed); }

std::uint32_t bandsHandedOut() { return bandCount.load(std::memory_order_relaxed); }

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
void* onDisplayMemoryAlloc(void*, void*, std::size_t size) {
  InterpreterApi* api = threadInterpreter();
  // Refused, the interpreter renders the page in bands instead.
  if (api != nullptr && api->bandedRun != 0 && size > pageImageLimit.load(std::memory_order_relaxed)) return nullptr;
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
    HostMemFree(closed->band);
    std::free(closed);
  }
  return 0;
}

namespace {

// How the rows of an image go to the bitmap of the run in progress.
struct RowLayout {
  HostBitmap* bitmap;
  DeliverRowsFn deliver;
  std::int32_t bytesPerLine;
  std::int32_t copyBytes;   // of a device row
  bool pad;                 // rows cut or padded to the bitmap's
  std::uint8_t white;       // the padding
  std::int32_t pixelBytes;  // of a row's pixels, within a bitmap row
  std::uint8_t strayBits;   // of a row's last pixel byte, beyond its pixels
};

// A bitmap row's bytes beyond its pixels made white.
void whitenPadding(const RowLayout& layout, std::uint8_t* row) {
  if (layout.pixelBytes <= 0) return;
  if (layout.strayBits != 0) {
    std::uint8_t& last = row[layout.pixelBytes - 1];
    last = static_cast<std::uint8_t>((last & ~layout.strayBits) | (layout.white & layout.strayBits));
  }
  if (layout.pixelBytes < layout.bytesPerLine) {
    std::memset(row + layout.pixelBytes, layout.white,
                static_cast<std::size_t>(layout.bytesPerLine - layout.pixelBytes));
  }
}

bool rowLayout(const InterpreterApi* api, const DisplayImage* image, RowLayout* out) {
  if (api == nullptr || api->delivery == nullptr) return false;
  const PageDelivery& target = *api->delivery;
  out->bitmap = target.bitmap;
  out->deliver = target.deliverRows;
  out->bytesPerLine = target.bitmapFields.bytesPerLine;
  if (out->bitmap == nullptr || out->deliver == nullptr || out->bytesPerLine <= 0) return false;
  // A row of another width is cut or padded with white to the bitmap's; so
  // is one that holds fewer bytes than a bitmap row, which the host reads
  // whole.  (0xFF bytes would be black at 1 bit and outside the palette at
  // 8 bits.)
  out->pad = api->sinkWidth != target.bitmapFields.width || image->stride < out->bytesPerLine;
  // The bytes of a row's pixels, and the bits of its last byte beyond
  // them, which the device leaves as they happen to be (its memory serves
  // one page after another): every row's padding is made white, so that a
  // bitmap is the same whatever the memory held before.
  const std::int64_t rowBits = static_cast<std::int64_t>(api->sinkWidth) * api->sinkBits;
  const std::int64_t rowBytes = (rowBits + 7) / 8;
  out->pixelBytes = static_cast<std::int32_t>(rowBytes < out->bytesPerLine ? rowBytes : out->bytesPerLine);
  out->strayBits = rowBytes <= out->bytesPerLine && rowBits % 8 != 0 ? static_cast<std::uint8_t>(0xFF >> (rowBits % 8))
                                                                     : std::uint8_t{0};
  out->copyBytes = out->pad ? out->pixelBytes : out->bytesPerLine;
  // The padding of every row stays white: read through the image's
  // palette when the bitmap takes it, as colour samples otherwise.
  out->white = target.bitmapFields.bitsPerPixel <= 8 ? image->whiteByte : 0xFF;
  return true;
}

}  // namespace

Result beginDelivery(DisplayImage* image) {
  InterpreterApi* api = threadInterpreter();
  if (api == nullptr || api->delivery == nullptr) return kNotDelivered;
  const PageDelivery& target = *api->delivery;
  if (target.bitmap == nullptr || target.deliverRows == nullptr) return kNotDelivered;
  // The image rows must hold a whole bitmap row each.
  if (image->device == nullptr || image->raster <= 0 || image->stride <= 0 || image->raster < image->stride ||
      image->header.height < 0 || target.bitmapFields.bytesPerLine <= 0) {
    return kNotDelivered;
  }
  const std::int32_t bitmapHeight = target.bitmapFields.height;
  api->sinkWidth = image->header.width;
  api->sinkHeight = image->header.height;
  api->sinkBits = image->header.bitCount;
  if (api->sinkHeight > bitmapHeight) api->sinkHeight = bitmapHeight < 0 ? 0 : bitmapHeight;
  if (target.bitmapFields.bitsPerPixel <= 8 && image->palette != nullptr) {
    HostBitmapSetPalette(target.bitmap, image->palette);
  }
  return kSuccess;
}

Result deliverRowRange(DisplayImage* image, const std::uint8_t* source, std::int32_t first, std::int32_t count) {
  InterpreterApi* api = threadInterpreter();
  RowLayout layout;
  if (source == nullptr || !rowLayout(api, image, &layout)) return kNotDelivered;
  const PageDelivery& target = *api->delivery;
  const std::int32_t end = first + count < api->sinkHeight ? first + count : api->sinkHeight;
  if (first < 0 || first >= end) return kSuccess;
  // The host's bitmap is not cleared before the delivery: the rows of a
  // page shorter than the bitmap are followed by white ones to its end.
  const std::int32_t bitmapHeight = target.bitmapFields.height;
  const std::int32_t rowsInAll = bitmapHeight > api->sinkHeight ? bitmapHeight : api->sinkHeight;
  // Rows go to the host in blocks of whole bitmap rows.  Device rows laid
  // out as the bitmap's are handed over where they lie; any others are
  // copied into a block first.
  const bool direct = !layout.pad && image->raster == layout.bytesPerLine;
  std::int32_t blockRows =
      static_cast<std::int32_t>(kDeliveryBlockBytes / static_cast<std::uint32_t>(layout.bytesPerLine));
  if (blockRows < 1) blockRows = 1;
  if (blockRows > end - first) blockRows = end - first;
  HostBuffer block;
  if (!direct) {
    const std::uint64_t blockSize =
        static_cast<std::uint64_t>(blockRows) * static_cast<std::uint64_t>(layout.bytesPerLine);
    if (blockSize > 0xFFFFFFFFu || !block.allocate(static_cast<std::uint32_t>(blockSize))) {
      api->sinkResult = kOutOfMemory;
      return kNotDelivered;
    }
    if (layout.pad) std::memset(block.data(), layout.white, static_cast<std::size_t>(blockSize));
  }

  const auto raster = static_cast<std::size_t>(image->raster);
  const auto line = static_cast<std::size_t>(layout.bytesPerLine);
  for (std::int32_t row = first; row < end; row += blockRows) {
    const std::int32_t rows = blockRows < end - row ? blockRows : end - row;
    // Device row 0 is the bottom row of the page: every format asked for
    // is bottom row first.
    const std::uint8_t* data = source + static_cast<std::size_t>(row - first) * raster;
    if (direct) {
      // The rows are the module's own memory (the page image or a band),
      // which the interpreter has finished with.
      auto* own = const_cast<std::uint8_t*>(data);
      if (layout.pixelBytes < layout.bytesPerLine || layout.strayBits != 0) {
        for (std::int32_t k = 0; k < rows; ++k) whitenPadding(layout, own + static_cast<std::size_t>(k) * line);
      }
    } else {
      for (std::int32_t k = 0; k < rows; ++k) {
        std::uint8_t* copied = block.data() + static_cast<std::size_t>(k) * line;
        std::memcpy(copied, data + static_cast<std::size_t>(k) * raster, static_cast<std::size_t>(layout.copyBytes));
        whitenPadding(layout, copied);
      }
      data = block.data();
    }
    std::int32_t flags = kDeliverAlways;
    if (row == 0) flags |= kDeliverFirstRow;
    if (row + rows == rowsInAll) flags |= kDeliverLastRow;
    api->sinkResult = layout.deliver(target.info, layout.bitmap, data, flags, row, rows, target.userData);
    if (api->sinkResult == kDeliveryStopped) return kDeliveryStoppedByHost;
    if (api->sinkResult != 1) return kNotDelivered;
  }
  if (end == api->sinkHeight && rowsInAll > api->sinkHeight) {
    return deliverWhiteRows(api, target, *image, api->sinkHeight, rowsInAll);
  }
  return passOn(api->sinkResult);
}

Result deliverPage(DisplayImage* image) {
  if (image->image == nullptr) return kNotDelivered;
  Result begun = beginDelivery(image);
  if (begun != kSuccess) return begun;
  InterpreterApi* api = threadInterpreter();
  return deliverRowRange(image, image->image, 0, api->sinkHeight);
}

int onDisplayAdjustBandHeight(void* handle, void* device, int bandHeight) {
  // The interpreter's own choice: smaller bands cost more of its memory
  // than they save of the buffer.
  if (DisplayImage* image = findDisplayImage(handle, device)) image->bandHeight = bandHeight;
  return 0;
}

// The interpreter asks for the next band once the one before is rendered:
// that one is delivered, and the next rows of the page handed out, bottom
// row first, until the page is delivered or its delivery failed.
int onDisplayRectangleRequest(void* handle, void* device, void** memory, int* ox, int* oy, int* raster,
                              int* planeRaster, int* x, int* y, int* w, int* h) {
  *w = 0;
  *h = 0;
  DisplayImage* image = findDisplayImage(handle, device);
  InterpreterApi* api = threadInterpreter();
  if (image == nullptr || api == nullptr) return 0;
  bool more = true;
  if (image->bandRows > 0) {
    Result delivered = deliverRowRange(image, image->band, image->bandFirst, image->bandRows);
    image->bandRows = 0;
    if (delivered != kSuccess) {
      if (delivered != kDeliveryStoppedByHost) api->sinkResult = kUnreadable;
      more = false;
    }
  } else if (image->nextBandRow == 0) {
    // A page of the run: only the first is delivered.
    api->pageEmitted = 1;
    if (api->pageDelivered != 0) return 0;
    api->pageDelivered = 1;
    Result begun = beginDelivery(image);
    if (begun != kSuccess) {
      api->sinkResult = kUnreadable;
      more = false;
    }
  }
  if (more && image->raster > 0 && image->nextBandRow < api->sinkHeight) {
    // The interpreter's own band height renders each band once; the buffer
    // stays within half a page image.
    const std::int32_t most =
        static_cast<std::int32_t>((kPageImageLimit / 2) / static_cast<std::uint32_t>(image->raster));
    std::int32_t rows =
        image->bandHeight > 0
            ? image->bandHeight
            : static_cast<std::int32_t>(kDeliveryBlockBytes / static_cast<std::uint32_t>(image->raster));
    if (rows > most) rows = most;
    if (rows < 1) rows = 1;
    if (rows > api->sinkHeight - image->nextBandRow) rows = api->sinkHeight - image->nextBandRow;
    const std::uint64_t size = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(image->raster);
    if (image->band == nullptr && size <= 0xFFFFFFFFu) {
      image->band = static_cast<std::uint8_t*>(HostMemAlloc(static_cast<std::uint32_t>(size)));
    }
    if (image->band == nullptr) {
      api->sinkResult = kOutOfMemory;
    } else {
      *memory = image->band;
      *ox = 0;
      *oy = image->nextBandRow;
      *raster = image->raster;
      *planeRaster = 0;
      *x = 0;
      *y = image->nextBandRow;
      *w = image->header.width;
      *h = rows;
      image->bandFirst = image->nextBandRow;
      image->bandRows = rows;
      bandCount.fetch_add(1, std::memory_order_relaxed);
      image->nextBandRow += rows;
      return 0;
    }
  }
  // The page is over: the next one starts afresh.
  image->nextBandRow = 0;
  HostMemFree(image->band);
  image->band = nullptr;
  return 0;
}

}  // namespace pdffilter
