#include "pdfwrite/OwnFileReader.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "base/Result.h"
#include "pdfwrite/WriterBlock.h"

namespace pdffilter {

namespace {

// Where "/Count " ends in the Pages object, in its line-feed and its
// carriage-return form alike ("3 0 obj", "<<", "/Type /Pages" lines).
constexpr std::int32_t kCountDigitsAt = 31;
constexpr std::int32_t kCountDigitsRead = 6;
// From the count's last digit past its line end and "/Kids [".
constexpr std::int32_t kKidsAfterCount = 8;
constexpr std::int32_t kTailSize = 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of a page list: blanks and line ends part its tokens.
enum ByteClass : std::uint8_t { kOther, kSeparator, kDigit };
constexpr auto kByteClass = [] {
  std::array<ByteClass, 256> table{};
  for (char c : {' ', '\n', '\r'}) table[static_cast<std::uint8_t>(c)] = kSeparator;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = kDigit;
  return table;
}();

// The value a token's leading decimal digits give (after an optional sign),
// as far as it matters: anything beyond the int32 range is cut to it.
std::int64_t tokenValue(const char* token, std::size_t length) {
  std::size_t i = 0;
  bool negative = false;
  if (i < length && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
  std::int64_t value = 0;
  for (; i < length && isDigit(token[i]); ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > INT32_MAX) value = std::int64_t{INT32_MAX} + 1;
  }
  return negative ? -value : value;
}

static_assert(std::endian::native == std::endian::little, "the page list is read four bytes at a time");

// How many of the four bytes of a word (the first byte lowest) are
// decimal digits before the first that is not.
std::uint32_t leadingDigits(std::uint32_t word) {
  // Nonzero in every byte whose high half is not 3 or whose low half is
  // above 9; no byte carries into the next.
  const std::uint32_t other =
      ((word & 0xF0F0F0F0u) ^ 0x30303030u) | (((word & 0x0F0F0F0Fu) + 0x06060606u) & 0xF0F0F0F0u);
  return static_cast<std::uint32_t>(std::countr_zero(other)) / 8;
}

// The value of the first `count` (1 to 4) bytes of a word, all digits.
std::uint32_t digitsValue(std::uint32_t word, std::uint32_t count) {
  std::uint32_t d = word - 0x30303030u;
  if (count < 4) d = (d & ((1u << (8 * count)) - 1)) << (8 * (4 - count));
  d = (d * 10 + (d >> 8)) & 0x00FF00FFu;
  return (d * 100 + (d >> 16)) & 0xFFFFu;
}

// Number of decimal digits of a page count the layout can hold; 0 outside.
std::int32_t countDigits(std::int32_t count) {
  if (count >= 1 && count <= 9) return 1;
  if (count >= 10 && count <= 99) return 2;
  if (count >= 100 && count <= 999) return 3;
  if (count >= 1000 && count <= kMaxPages) return 4;
  return 0;
}

Result readInt32At(HostFile file, std::int32_t offset, std::int32_t* value) {
  std::uint8_t bytes[4];
  Result result = readAt(file, offset, bytes, sizeof bytes);
  if (result == kSuccess) *value = decodeInt32(bytes);
  return result;
}

// A block of host memory freed at the end of the scope.
class HostBuffer {
 public:
  explicit HostBuffer(std::uint32_t size) : data_(static_cast<char*>(HostMemAlloc(size))) {}
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  ~HostBuffer() {
    if (data_ != nullptr) HostMemFree(data_);
  }
  char* data() const { return data_; }

 private:
  char* data_;
};

}  // namespace

Result readAt(HostFile file, std::int32_t offset, void* buffer, std::int32_t count) {
  const std::int32_t back = HostFileSeek(file, 0, kSeekCurrent);
  if (back < 0 || offset < 0) return kReadFailed;
  Result result = kSuccess;
  if (HostFileSeek(file, offset, kSeekStart) != offset || HostFileRead(file, buffer, count) != count) {
    result = kReadFailed;
  }
  if (HostFileSeek(file, back, kSeekStart) != back) result = kReadFailed;
  return result;
}

Result hostFileLength(HostFile file, std::int32_t* length) {
  const std::int32_t back = HostFileSeek(file, 0, kSeekCurrent);
  if (back < 0) return kReadFailed;
  const std::int32_t end = HostFileSeek(file, 0, kSeekEnd);
  if (HostFileSeek(file, back, kSeekStart) != back) return kReadFailed;
  if (end < 0) {
    std::uint8_t first = 0;
    return readAt(file, 0, &first, 1) == kSuccess ? kFileTooLarge : kReadFailed;
  }
  *length = end;
  return kSuccess;
}

Result verifyOwnFile(HostFile file, std::int32_t* length) {
  std::int32_t end = 0;
  if (const Result measured = hostFileLength(file, &end); measured != kSuccess) return measured;
  // Shorter than the writer block: nothing the writer left behind.
  if (end < static_cast<std::int32_t>(WriterBlock::kSize)) return kNotOwnFile;

  char head[WriterBlock::kSignatureSize];
  Result result = readAt(file, 0, head, sizeof head);
  if (result != kSuccess) return result;
  if (!hasOwnSignature(head)) return kNotOwnFile;

  std::int32_t recorded = 0;
  if ((result = readInt32At(file, WriterBlock::kFileLengthAt, &recorded)) != kSuccess) return result;
  // Changed, cut or extended by anything else, or left by a save that broke off.
  if (recorded != end) return kNotOwnFile;
  *length = end;
  return kSuccess;
}

Result readPageList(HostFile file, std::int32_t length, std::int32_t* pagesOffset, std::int32_t* pageCount,
                    GrowableArray<std::int32_t>& pageObjects) {
  std::int32_t offset = 0;
  Result result = readInt32At(file, WriterBlock::kPagesOffsetAt, &offset);
  if (result != kSuccess) return result;
  if (offset < static_cast<std::int32_t>(WriterBlock::kSize) ||
      std::int64_t{offset} + kCountDigitsAt + kCountDigitsRead > length) {
    return kNotOwnFile;
  }

  char digits[kCountDigitsRead];
  if ((result = readAt(file, offset + kCountDigitsAt, digits, sizeof digits)) != kSuccess) return result;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < kCountDigitsRead && isDigit(digits[i]); ++i) count = count * 10 + (digits[i] - '0');
  const std::int32_t d = countDigits(count);
  if (d == 0) return kNotOwnFile;

  // The list is read up to count entries of full width and its "]"; never
  // past the end of the file.
  const std::int64_t listAt = std::int64_t{offset} + kCountDigitsAt + d + kKidsAfterCount;
  const std::int64_t wanted = std::int64_t{count} * kPageEntryWidth + 1;
  const std::int64_t available = length - listAt;
  if (available < 1) return kNotOwnFile;
  const auto bytes = static_cast<std::int32_t>(wanted < available ? wanted : available);
  HostBuffer list(static_cast<std::uint32_t>(bytes) + 1);
  if (list.data() == nullptr) return kOutOfMemory;
  if ((result = readAt(file, static_cast<std::int32_t>(listAt), list.data(), bytes)) != kSuccess) return result;
  const std::int32_t end = bytes < count * kPageEntryWidth ? bytes : count * kPageEntryWidth;
  list.data()[end] = 0;

  // One pass over the list: a token counts by the value of its leading
  // digits (after an optional sign), so "11 0 R " gives 11 alone.
  pageObjects.release();
  const auto* at = reinterpret_cast<const std::uint8_t*>(list.data());
  const std::uint8_t* const stop = at + end;
  while (at < stop) {
    const std::uint8_t c = *at;
    if (kByteClass[c] == kSeparator) {
      ++at;
      continue;
    }
    if (c == ']' && (at + 1 == stop || kByteClass[at[1]] == kSeparator)) break;
    // The entries as the writer makes them, "%d 0 R " with at most five
    // digits and no leading zero, are taken whole (" 0 R" adds nothing).
    // With room for the longest, four bytes are looked at at once.
    if (c != '0' && kByteClass[c] == kDigit && stop - at > 10) {
      std::uint32_t word;
      std::memcpy(&word, at, 4);
      const std::uint32_t digits = leadingDigits(word);
      std::uint32_t value = digitsValue(word, digits);
      const std::uint8_t* end = at + digits;
      if (digits == 4 && kByteClass[*end] == kDigit) value = value * 10 + (*end++ - '0');
      if (std::memcmp(end, " 0 R ", 5) == 0) {
        if (!pageObjects.add(static_cast<std::int32_t>(value))) return kFailure;
        at = end + 5;
        continue;
      }
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') ++at;
    while (at < stop && *at == '0') ++at;
    const std::uint8_t* const digits = at;
    std::uint32_t value = 0;
    for (; at < stop && kByteClass[*at] == kDigit; ++at) value = value * 10 + (*at - '0');
    const std::ptrdiff_t length = at - digits;
    while (at < stop && kByteClass[*at] != kSeparator) ++at;
    if (length == 0) continue;
    // An entry the layout never writes would give a page tree that names
    // objects the file does not have.
    if (negative || length > 5 || value > kMaxPageObject) return kNotOwnFile;
    if (!pageObjects.add(static_cast<std::int32_t>(value))) return kFailure;
  }
  if (pageObjects.size() != static_cast<std::uint32_t>(count)) return kNotOwnFile;
  *pagesOffset = offset;
  *pageCount = count;
  return kSuccess;
}

Result readPreviousXref(HostFile file, std::int32_t length, std::int32_t* previousXref) {
  if (length < kTailSize) return kNotOwnFile;
  char tail[kTailSize];
  Result result = readAt(file, length - kTailSize, tail, sizeof tail);
  if (result != kSuccess) return result;
  std::int64_t value = 0;
  for (std::int32_t i = 0; i < kTailSize && value == 0;) {
    if (tail[i] == '\n' || tail[i] == '\r') {
      ++i;
      continue;
    }
    std::int32_t tokenEnd = i;
    while (tokenEnd < kTailSize && tail[tokenEnd] != '\n' && tail[tokenEnd] != '\r') ++tokenEnd;
    value = tokenValue(tail + i, static_cast<std::size_t>(tokenEnd - i));
    i = tokenEnd;
  }
  if (value < static_cast<std::int32_t>(WriterBlock::kSize) || value >= length) return kNotOwnFile;
  *previousXref = static_cast<std::int32_t>(value);
  return kSuccess;
}

Result readLastGroupBase(HostFile file, std::int32_t* lastGroupBase) {
  return readInt32At(file, WriterBlock::kLastGroupBaseAt, lastGroupBase);
}

Result readSize(HostFile file, std::int32_t* size) { return readInt32At(file, WriterBlock::kObjectCountAt, size); }

Result readBlockFields(HostFile file, std::uint8_t fields[WriterBlock::kFieldsSize]) {
  return readAt(file, WriterBlock::kPagesOffsetAt, fields, WriterBlock::kFieldsSize);
}

}  // namespace pdffilter
