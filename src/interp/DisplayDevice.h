#pragma once

// The client of the interpreter's display device: it keeps the display
// images and hands a finished page to the host's deliverRows, one row at a
// time, bottom row first.
#include <cstddef>
#include <cstdint>

#include "base/Result.h"
#include "interp/DisplayFormat.h"
#include "interp/InterpreterApi.h"
#include "platform/Platform.h"

namespace pdffilter {

// One image of the display device, per (caller handle, device) pair that
// the interpreter opens.  The images of every thread share one list.
struct DisplayImage {
  void* handle;
  void* device;
  std::int32_t raster;  // bytes from one device row to the next
  std::uint32_t format;
  const std::uint8_t* image;
  BitmapHeader header;
  platform::PaletteHandle palette;
  std::int32_t stride;  // bytes of a bitmap row of the image, padded to 4
  DisplayImage* next;
  std::uint8_t whiteByte;  // of the format, for padding rows
  // Rendered in bands (the device has no page image): the band height the
  // interpreter chose, the band being rendered (its first row and row
  // count, none when 0) into the buffer, and the next row to ask for.
  std::int32_t bandHeight;
  std::int32_t bandFirst;
  std::int32_t bandRows;
  std::int32_t nextBandRow;
  std::uint8_t* band;
};

// The version 3.0 callback table given to the interpreter.
void* displayCallbacks();

// The caller handle the interpreter hands back to every callback.
void* displayCallerHandle();

// The display callbacks (published signatures; each returns 0).
int onDisplayOpen(void* handle, void* device);
int onDisplayPreclose(void* handle, void* device);
int onDisplayClose(void* handle, void* device);
int onDisplaySize(void* handle, void* device, int width, int height, int raster, unsigned format, unsigned char* image);
int onDisplayPage(void* handle, void* device, int copies, int flush);
// The image memory: the last image freed in a run is kept and resized for
// the next one.
void* onDisplayMemoryAlloc(void* handle, void* device, std::size_t size);
int onDisplayMemoryFree(void* handle, void* device, void* memory);
// Banded rendering: a page image larger than kPageImageLimit is not
// allocated in a PDF run, and the interpreter renders the page a band at a
// time into a buffer of the band's rows, each delivered when the next is
// asked for.  A PostScript run keeps its page image: a page never emitted
// is delivered from it when the device closes.
constexpr std::size_t kPageImageLimit = std::size_t{8} << 20;
// Tests set another limit (0: every page in bands); none restores it.
void setPageImageLimit(std::size_t limit);
// The bands handed to the interpreter so far in the process.
std::uint32_t bandsHandedOut();
int onDisplayAdjustBandHeight(void* handle, void* device, int bandHeight);
int onDisplayRectangleRequest(void* handle, void* device, void** memory, int* ox, int* oy, int* raster,
                              int* planeRaster, int* x, int* y, int* w, int* h);

// Frees the image memory kept for reuse; the runs call it once the
// instance is stopped.
void releaseSpareImage(InterpreterApi* api);

// Results of deliverPage besides kSuccess and kFailure: the host stopped the
// delivery with kDeliveryStopped, or the image could not be handed over.
constexpr Result kDeliveryStoppedByHost = Result{-1780};
constexpr Result kNotDelivered = Result{-1};

// Delivers the image into the bitmap of the thread's run in progress
// (InterpreterApi::delivery), bottom row first, in blocks of as many whole
// bitmap rows as fit this many bytes (at least one row a block): kSuccess
// when the host accepted every block.
constexpr std::uint32_t kDeliveryBlockBytes = 256 * 1024;
Result deliverPage(DisplayImage* image);

// The first part of a delivery: the sink's size from the image and the
// palette for the bitmap; kNotDelivered when the image cannot be handed
// over.  Then rows [first, first + count) of the page, the device row
// `first` at source, the others each `raster` bytes after the one before.
Result beginDelivery(DisplayImage* image);
Result deliverRowRange(DisplayImage* image, const std::uint8_t* source, std::int32_t first, std::int32_t count);

// The image of a (handle, device) pair, or none.
DisplayImage* findDisplayImage(void* handle, void* device);

}  // namespace pdffilter
