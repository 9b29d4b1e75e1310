#pragma once

// The client of the interpreter's display device: it keeps the display
// images and hands a finished page to the host's deliverRows, one row at a
// time, bottom row first.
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
};

// The version 1.0 callback table given to the interpreter.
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
void* onDisplayMemoryAlloc(void* handle, void* device, unsigned long size);
int onDisplayMemoryFree(void* handle, void* device, void* memory);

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

// The image of a (handle, device) pair, or none.
DisplayImage* findDisplayImage(void* handle, void* device);

}  // namespace pdffilter
