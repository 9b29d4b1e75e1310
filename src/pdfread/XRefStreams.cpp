// Cross-reference streams: the stream's dictionary as the trailer, and its
// binary rows (W, Index) as entries.

#include <algorithm>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/XRefTable.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

using namespace xref_text;

namespace {

// Big-endian field of a cross-reference stream row.
std::uint64_t rowField(const std::uint8_t* bytes, std::int32_t width) {
  std::uint64_t value = 0;
  for (std::int32_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return value;
}
}  // namespace

bool XRefTable::readStreamSection(std::int64_t offset, std::int64_t* previous) {
  const PdfObject xrefStream = parseXRefStream(offset);
  if (!xrefStream.isStream()) return false;
  if (const PdfDict* dict = xrefStream.stream()->dictionary()) {
    const PdfObject prev = dict->findRaw("Prev");
    if (prev.isInt()) *previous = prev.wideInteger();
  }
  return readXRefRows(xrefStream);
}

PdfObject XRefTable::parseXRefStream(std::int64_t offset) {
  PdfObject out = PdfObject::makeNull();
  if (offset < 0) return out;
  parseObject(-1, -1, offset, &out);
  if (out.isStream() && out.stream()->dictionary() != nullptr && out.stream()->dictionary()->hasType("XRef")) {
    return out;
  }
  return PdfObject::makeNull();
}

bool XRefTable::takeStreamTrailer(const PdfObject& xrefStream) {
  trailer_ = streamDictionary(xrefStream);
  if (!trailer_.isDict()) return false;
  const PdfObject size = trailer_.dict()->findRaw("Size");
  if (!size.isInt()) return false;
  size_ = size.integer();
  return takeRoot();
}

bool XRefTable::readXRefRows(const PdfObject& xrefStream) {
  const PdfDict* dict = xrefStream.stream()->dictionary();
  const PdfObject widths = dict->find("W");
  if (!widths.isArray() || widths.array()->length() < 3) return false;
  std::int32_t width[3];
  std::int32_t rowWidth = 0;
  for (std::int32_t i = 0; i < 3; ++i) {
    const PdfObject w = widths.array()->at(i);
    if (!w.isInt() || w.integer() < 0 || w.integer() > kMaxFieldWidth) return false;
    width[i] = w.integer();
    rowWidth += w.integer();
  }
  if (rowWidth == 0 || rowWidth > kMaxRowWidth) return false;
  const std::int64_t size = integerOr(dict, "Size", -1);
  if (size < 0) return false;

  // Ranges of (first, count); [0 Size] when there is no Index.
  const PdfObject index = dict->find("Index");
  std::int32_t rangeCount = 1;
  if (index.isArray()) {
    if (index.array()->length() % 2 != 0) return false;
    rangeCount = index.array()->length() / 2;
  }
  auto range = [&](std::int32_t r, std::int64_t* first, std::int64_t* count) {
    if (!index.isArray()) {
      *first = 0;
      *count = size;
      return true;
    }
    const PdfObject a = index.array()->at(2 * r);
    const PdfObject b = index.array()->at(2 * r + 1);
    if (!a.isInt() || !b.isInt() || a.integer() < 0 || b.integer() < 0) return false;
    *first = a.integer();
    *count = b.integer();
    return true;
  };

  // Rows past the end of the data are not there; rows beyond twice the
  // table (overlapping or endless ranges) are not read.
  const std::int64_t rowLimit = 2 * std::int64_t{entries_.count()} + 1024;
  std::int64_t rows = 0;
  PdfStream* data = xrefStream.stream();
  data->restart();
  std::uint8_t row[kMaxRowWidth];
  for (std::int32_t r = 0; r < rangeCount; ++r) {
    std::int64_t first = 0, count = 0;
    if (!range(r, &first, &count)) return false;
    for (std::int64_t k = 0; k < count; ++k) {
      if (++rows > rowLimit) return true;
      if (data->readBlock(row, rowWidth) < rowWidth) return noteRowsCut(rows - 1);
      const std::int64_t num = first + k;
      if (num >= entries_.count()) continue;
      XRefEntry known{};
      if (entries_.find(static_cast<std::int32_t>(num), &known) && known.offset >= 0) continue;  // a newer one stands
      XRefEntry entry{-1, 0, 0};
      const std::uint64_t type = width[0] == 0 ? 1 : rowField(row, width[0]);
      const std::uint64_t second = rowField(row + width[0], width[1]);
      const std::uint64_t third = rowField(row + width[0] + width[1], width[2]);
      const auto offsetLimit = static_cast<std::uint64_t>(kMaxOffset);
      const auto limit = static_cast<std::uint64_t>(kMaxGeneration);
      switch (type) {
        case 0:
          entry = XRefEntry{static_cast<std::int64_t>(std::min(second, limit)),
                            static_cast<std::int32_t>(std::min(third, limit)), 0};
          break;
        case 1:
          if (second > offsetLimit || third > limit) return false;
          entry = XRefEntry{static_cast<std::int64_t>(second), static_cast<std::int32_t>(third), 1};
          break;
        case 2:
          if (second >= static_cast<std::uint64_t>(kMaxObjects) || third > limit) return false;
          entry = XRefEntry{static_cast<std::int64_t>(third), 0, 1, static_cast<std::int32_t>(second)};
          break;
        default: entry = XRefEntry{0, 0, 0, XRefEntry::kNullObject}; break;
      }
      entries_.put(static_cast<std::int32_t>(num), entry);  // without room: not listed
    }
  }
  return true;
}

}  // namespace pdffilter
