#pragma once

// What the stand-in sibling compression modules do and what they were
// called with.  The state lives in a library of its own, so that it
// outlasts the module being loaded and released for each use.
#include <cstdint>
#include <vector>

#include "base/HostOperations.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

struct HostBitmap;

namespace pdffilter::fake {

struct FaxCall {
  void* saveRecord;
  std::int32_t output;
  std::int32_t position;  // of the output file when called
  HostBitmap* bitmap;
  std::int32_t bitsPerPixel, format, saveFlags, passThrough1, passThrough2;
  std::int32_t reserved[4];
};

struct JpegCall {
  BitmapInfoHeader header;
  std::int32_t capacity;
  std::int32_t quality, reserved1, format, reserved2, reserved3;
  std::vector<std::uint8_t> rows;  // |height| rows of the header's row size
};

struct FakeCompressionState {
  // Behaviour.
  std::int32_t result = 1;                           // what the entries answer on success
  std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};  // what they write
  // Observations.
  std::vector<FaxCall> faxCalls;
  std::vector<JpegCall> jpegCalls;
};

FAKE_EXPORT FakeCompressionState& fakeCompression();
FAKE_EXPORT void resetFakeCompression();

}  // namespace pdffilter::fake
