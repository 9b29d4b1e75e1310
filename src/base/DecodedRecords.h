#pragma once

// The host's records as native values, for the layers that never read a
// record themselves: the boundary decodes them (boundary/RecordDecoding.h)
// and stores what comes back.  Records that are only handed back to the
// host's operations travel as handles of their own types.
#include <cstdint>

struct HostBitmap;

namespace pdffilter {

// Declared and never defined: a pointer to the host's record that only the
// host's operations (and the boundary) look into.  Each is its own type, so
// that no other pointer passes for one.
struct HostImageRecord;  // the image description prepareImage hands out
struct HostSaveRequest;  // the save request record, which the fax module is handed
struct HostFileInfo;     // the file information record, which deliverRows is handed

// The fields of a host bitmap that the module uses.  The bitmap itself is
// handed to the host's operations whole.
struct BitmapFields {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  std::int32_t bytesPerLine = 0;
  bool topRowFirst = false;  // row 0 is the top row, else the bottom one
};

// The image description that prepareImage hands out.
struct ImageDescription {
  std::int32_t width = 0;  // pixels
  std::int32_t height = 0;
  std::int32_t bytesPerLine = 0;  // of the rows fetchRows puts in the row buffer
  std::int32_t xResolution = 0;   // dots per inch; 0 when the host has none
  std::int32_t yResolution = 0;
};

}  // namespace pdffilter
