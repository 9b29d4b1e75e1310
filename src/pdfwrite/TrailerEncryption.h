#pragma once

// Whether the latest trailer of one of the writer's own files names an
// encryption dictionary, with its reference and /ID array as they stand, so
// that a section appended later can tell readers the same.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"

namespace pdffilter {

struct TrailerEncryption {
  // The writer's sections are short; a longer tail is none of them.
  static constexpr std::int32_t kMaxTail = 4096;
  static constexpr std::int32_t kMaxIdText = 160;

  bool encrypted = false;
  std::int32_t encryptNumber = 0;
  std::int32_t encryptGeneration = 0;
  // The /ID array's contents between "[" and "]", terminated.
  char idText[kMaxIdText + 1] = {};
};

// Reads the section from the last cross-reference offset to the end of the
// file: kReadFailed, or kNotOwnFile when it holds no trailer, or an
// /Encrypt entry without a reference or without an /ID array.
Result readTrailerEncryption(HostFile file, std::int32_t previousXref, std::int32_t length, TrailerEncryption* out);

}  // namespace pdffilter
