#pragma once

// The start of every file the module's writer makes: the header line, the
// tag line that marks the file as the writer's own, and four int32 fields
// (little-endian) that later saves read back and keep current.  The writer
// writes it; the info request and the command-line host recognise own files
// by it.
#include <cstdint>
#include <cstring>

namespace pdffilter {

struct OwnFileLayout {
  static constexpr char kHeader12[] = "%PDF-1.2\n";
  static constexpr char kHeader14[] = "%PDF-1.4\n";
  // Files encrypted with AES-128 and AES-256.
  static constexpr char kHeader16[] = "%PDF-1.6\n";
  static constexpr char kHeader17[] = "%PDF-1.7\n";
  static constexpr char kWriterTag[] = "%dhi9hklfrp25\n";
  static constexpr std::uint32_t kHeaderSize = 9;
  static constexpr std::uint32_t kTagSize = 14;
  // The header and tag lines together, which mark an own file.
  static constexpr std::uint32_t kSignatureSize = kHeaderSize + kTagSize;

  // File offsets of the fields and of the block's end.
  static constexpr std::int32_t kPagesOffsetAt = 23;
  static constexpr std::int32_t kLastGroupBaseAt = 27;
  static constexpr std::int32_t kObjectCountAt = 31;
  static constexpr std::int32_t kFileLengthAt = 35;
  static constexpr std::uint32_t kFieldsSize = 16;
  static constexpr std::uint32_t kSize = 40;  // through the closing line feed
};

static_assert(sizeof OwnFileLayout::kHeader12 - 1 == OwnFileLayout::kHeaderSize);
static_assert(sizeof OwnFileLayout::kHeader14 - 1 == OwnFileLayout::kHeaderSize);
static_assert(sizeof OwnFileLayout::kHeader16 - 1 == OwnFileLayout::kHeaderSize);
static_assert(sizeof OwnFileLayout::kHeader17 - 1 == OwnFileLayout::kHeaderSize);
static_assert(sizeof OwnFileLayout::kWriterTag - 1 == OwnFileLayout::kTagSize);
static_assert(OwnFileLayout::kSignatureSize == OwnFileLayout::kPagesOffsetAt);
static_assert(OwnFileLayout::kPagesOffsetAt + OwnFileLayout::kFieldsSize + 1 == OwnFileLayout::kSize);

// Whether the first kSignatureSize bytes are an own file's header and tag.
inline bool hasOwnSignature(const char* first) {
  return (std::memcmp(first, OwnFileLayout::kHeader12, OwnFileLayout::kHeaderSize) == 0 ||
          std::memcmp(first, OwnFileLayout::kHeader14, OwnFileLayout::kHeaderSize) == 0 ||
          std::memcmp(first, OwnFileLayout::kHeader16, OwnFileLayout::kHeaderSize) == 0 ||
          std::memcmp(first, OwnFileLayout::kHeader17, OwnFileLayout::kHeaderSize) == 0) &&
         std::memcmp(first + OwnFileLayout::kHeaderSize, OwnFileLayout::kWriterTag, OwnFileLayout::kTagSize) == 0;
}

}  // namespace pdffilter
