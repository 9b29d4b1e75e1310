/*
 * Formats the text pieces of an appended section and sends them through WriterOutput, whose first
 * failure ends the piece and is returned. Page references are built by hand in a block buffer,
 * while the short fixed pieces use formatted prints. The same trailer text serves as the guard set
 * here and as the tail that recovery and undo compare or write.
 */
#include "pdfwrite/SectionText.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "base/Result.h"
#include "pdfwrite/WriterOutput.h"

namespace pdffilter {

namespace {

// Entries are gathered in blocks: a page list of thousands of entries is a
// few writes, not a formatted print each.
constexpr std::uint32_t kListBlock = 4096;
// The longest entry, "-2147483648 0 R ", takes 16 bytes.
constexpr std::uint32_t kMaxEntry = 24;

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Counts the digits first, then fills them in from the right, two at a time: 1234 has 4 digits,
// gets "34", then "12", and returns 9 with " 0 R " added. No terminator is written.
std::uint32_t formatEntry(std::int32_t number, char* out) {
  std::uint32_t length = 0;
  auto value = static_cast<std::uint32_t>(number);
  if (number < 0) {
    out[length++] = '-';
    // Negating the unsigned value also works for the lowest 32-bit number, which has no positive
    // counterpart.
    value = 0u - value;
  }
  std::uint32_t digits = 1;
  // The limit of 10 digits stops the loop before a bound that has wrapped past 32 bits is
  // compared.
  for (std::uint32_t bound = 10; digits < 10 && value >= bound; bound *= 10) ++digits;
  char* at = out + length + digits;
  for (; value >= 100; value /= 100) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * value], 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  length += digits;
  std::memcpy(out + length, " 0 R ", 5);
  return length + 5;
}

}  // namespace

Result writeSectionInfoObject(WriterOutput& out) { return out.write(kSectionInfoObject, kSectionInfoObjectSize); }

Result writeSectionPagesObject(WriterOutput& out, const std::int32_t* entries, std::int32_t count,
                               std::int32_t inserted, std::int32_t insertAt, std::int32_t omitted) {
  const std::int32_t listed = count + (inserted != 0 ? 1 : 0) - (omitted >= 0 ? 1 : 0);
  Result result = out.print("3 0 obj\r<<\r/Type /Pages\r/Count %d\r/Kids [", listed);
  if (result != kSuccess) return result;
  char block[kListBlock];
  std::uint32_t used = 0;
  // One turn more than there are entries lets insertAt equal count. When insertAt equals omitted,
  // the new entry takes the old one's place and the count stays the same.
  for (std::int32_t i = 0; i <= count; ++i) {
    // A turn can add two entries, so room for both is made beforehand.
    if (used + 2 * kMaxEntry > kListBlock) {
      if ((result = out.write(block, used)) != kSuccess) return result;
      used = 0;
    }
    if (inserted != 0 && i == insertAt) used += formatEntry(inserted, block + used);
    if (i < count && i != omitted) used += formatEntry(entries[i], block + used);
  }
  if ((result = out.write(block, used)) != kSuccess) return result;
  return out.print("]\r>>\rendobj\r");
}

Result writeSectionXrefStart(WriterOutput& out, std::int32_t infoOffset) {
  Result result = out.print("xref\r0 %d\r0000000000 65535 f\r\n", 2);
  return result == kSuccess ? writeSectionXrefEntry(out, infoOffset) : result;
}

// Ten digits hold any non-negative 32-bit offset, which keeps the entry at 20 bytes.
Result writeSectionXrefEntry(WriterOutput& out, std::int32_t offset) { return out.print("%010d 00000 n\r\n", offset); }

Result writeSectionFreeEntry(WriterOutput& out) { return out.print("0000000000 00001 f\r\n"); }

std::uint32_t formatPreviousEnd(std::int32_t previousXref, char out[kPreviousEndSize]) {
  // With a ten-digit offset the text is 28 bytes, so it fits with its terminator. A failed print
  // gives 0, which recovery and undo take as no text to use.
  const int length = std::snprintf(out, kPreviousEndSize, "\rstartxref\r%d\r%%%%EOF\r", previousXref);
  return length < 0 ? 0 : static_cast<std::uint32_t>(length);
}

void guardWithPreviousEnd(WriterOutput& out, std::int32_t previousXref) {
  static_assert(kPreviousEndSize <= WriterOutput::kMaxGuardSize);
  char text[kPreviousEndSize];
  out.setTailGuard(text, formatPreviousEnd(previousXref, text));
}

}  // namespace pdffilter
