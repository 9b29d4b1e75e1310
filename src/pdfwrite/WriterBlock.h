#pragma once

// The block at the start of every file the writer makes: the header line,
// the tag line that marks the file as the writer's own, and four int32
// fields (little-endian) that later saves read back and keep current.
#include <cstdint>

namespace pdffilter {

struct WriterBlock {
  static constexpr char kHeader12[] = "%PDF-1.2\n";
  static constexpr char kHeader14[] = "%PDF-1.4\n";
  static constexpr char kWriterTag[] = "%dhi9hklfrp25\n";
  static constexpr std::uint32_t kHeaderSize = 9;
  static constexpr std::uint32_t kTagSize = 14;

  // File offsets of the fields and of the block's end.
  static constexpr std::int32_t kPagesOffsetAt = 23;
  static constexpr std::int32_t kLastGroupBaseAt = 27;
  static constexpr std::int32_t kObjectCountAt = 31;
  static constexpr std::int32_t kFileLengthAt = 35;
  static constexpr std::uint32_t kFieldsSize = 16;
  static constexpr std::uint32_t kSize = 40;  // through the closing line feed

  std::int32_t pagesOffset = 0;
  std::int32_t lastGroupBase = 0;
  std::int32_t objectCount = 0;
  std::int32_t fileLength = 0;

  // The 16 field bytes and the line feed that ends them.
  void encodeFields(std::uint8_t out[kFieldsSize + 1]) const;
  static WriterBlock decodeFields(const std::uint8_t in[kFieldsSize]);
};

void encodeInt32(std::int32_t value, std::uint8_t out[4]);
std::int32_t decodeInt32(const std::uint8_t in[4]);

}  // namespace pdffilter
