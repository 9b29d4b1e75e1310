#pragma once

// One image of the display device, per (caller handle, device) pair that
// the interpreter opens.  The images of every thread share one list.
#include <cstdint>

#include "interp/DisplayFormat.h"
#include "platform/Platform.h"

namespace pdffilter {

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
};

}  // namespace pdffilter
