// QFFAX14NU.DLL: the kit's fax module.  Q_SaveRawFax writes the raw CCITT
// data of a 1-bit bitmap into an open host file at its current position.
#include <cstdint>
#include <new>

#include "base/HostKernel.h"
#include "host/kernel/HostBitmap.h"
#include "host/kit/CcittEncoder.h"
#include "host/kit/HostFileSink.h"

using pdffilter::host::CcittEncoder;

extern "C" PF_EXPORT std::int32_t PF_WINAPI Q_SaveRawFax(void*, std::int32_t output, HostBitmap* bitmap,
                                                         std::int32_t bitsPerPixel, std::int32_t format, std::int32_t,
                                                         std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t, std::int32_t) {
  CcittEncoder::Options options;
  if (bitmap == nullptr || bitmap->pixels == nullptr || bitmap->width < 1 || bitmap->height < 1 || bitsPerPixel != 1 ||
      bitmap->bitsPerPixel != 1 || !CcittEncoder::optionsForFormat(format, &options)) {
    return -13;
  }
  try {
    pdffilter::host::HostFileSink sink(output);
    return CcittEncoder::encodeBitmap(*bitmap, options, sink) ? 1 : -5;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
