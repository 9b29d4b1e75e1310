#pragma once

// The block at the start of every file the writer makes, as the writer
// keeps it: the four fields of the own-file layout.
#include <cstdint>

#include "base/OwnFileLayout.h"

namespace pdffilter {

struct WriterBlock : OwnFileLayout {
  std::int32_t pagesOffset = 0;
  std::int32_t lastGroupBase = 0;
  std::int32_t objectCount = 0;
  std::int32_t fileLength = 0;

  // The field bytes and the line feed that ends them.
  void encodeFields(std::uint8_t out[kFieldsSize + 1]) const;
  static WriterBlock decodeFields(const std::uint8_t in[kFieldsSize]);
};

void encodeInt32(std::int32_t value, std::uint8_t out[4]);
std::int32_t decodeInt32(const std::uint8_t in[4]);

}  // namespace pdffilter
