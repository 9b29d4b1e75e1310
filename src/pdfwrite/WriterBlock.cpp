/*
 * Converts the writer's block to and from its stored bytes, least significant byte first whatever
 * the machine's own order.
 */
#include "pdfwrite/WriterBlock.h"

namespace pdffilter {

void encodeInt32(std::int32_t value, std::uint8_t out[4]) {
  auto bits = static_cast<std::uint32_t>(value);
  // 0x01020304 becomes 04 03 02 01; shifting the unsigned form keeps a negative value's sign out
  // of it.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t decodeInt32(const std::uint8_t in[4]) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{in[i]} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

void WriterBlock::encodeFields(std::uint8_t out[kFieldsSize + 1]) const {
  encodeInt32(pagesOffset, out);
  encodeInt32(lastGroupBase, out + 4);
  encodeInt32(objectCount, out + 8);
  encodeInt32(fileLength, out + 12);
  out[kFieldsSize] = '\n';
}

WriterBlock WriterBlock::decodeFields(const std::uint8_t in[kFieldsSize]) {
  // The offsets must stay the same as in encodeFields.
  WriterBlock block;
  block.pagesOffset = decodeInt32(in);
  block.lastGroupBase = decodeInt32(in + 4);
  block.objectCount = decodeInt32(in + 8);
  block.fileLength = decodeInt32(in + 12);
  return block;
}

}  // namespace pdffilter
