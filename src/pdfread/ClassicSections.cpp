// Classic cross-reference sections: the newest trailer found from
// startxref, each section's subsections of 20-byte entries, and the hidden
// cross-reference stream (XRefStm) of a hybrid file.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfParser.h"
#include "pdfread/XRefTable.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

using namespace xref_text;

std::int64_t XRefTable::readTrailer() {
  stream_->seek(-1024);
  char tail[1024];
  int count = 0;
  for (int c; count < 1024 && (c = stream_->readByte()) >= 0;) tail[count++] = static_cast<char>(c);
  int at = -1;
  for (int i = count - 9; i >= 0; --i) {
    if (std::memcmp(tail + i, "startxref", 9) == 0) {
      at = i;
      break;
    }
  }
  if (at < 0) return 0;
  int i = at + 9;
  while (i < count && isWhite(static_cast<unsigned char>(tail[i]))) ++i;
  bool negative = false;
  if (i < count && (tail[i] == '-' || tail[i] == '+')) negative = tail[i++] == '-';
  std::int64_t offset = 0;
  for (; i < count && isDigit(tail[i]); ++i) offset = accumulate(offset, tail[i] - '0');
  // A negative offset would count back from the end of the file.
  if (negative || offset <= 0 || start_ + offset > kMaxOffset) return 0;

  stream_->seek(start_ + offset);
  std::int64_t consumed = 0;
  char keyword[4];
  for (char& k : keyword) {
    int c;
    do {
      c = stream_->readByte();
      ++consumed;
    } while (c == '\r' || c == '\n');
    if (c < 0 || c == 0xFF) return 0;
    k = static_cast<char>(c);
  }
  if (std::memcmp(keyword, "xref", 4) != 0) {
    // The newest section may be a cross-reference stream, whose dictionary
    // is the trailer.
    const PdfObject xrefStream = parseXRefStream(offset);
    if (!xrefStream.isStream() || !takeStreamTrailer(xrefStream)) return 0;
    return offset;
  }

  // Subsection headers are stepped over arithmetically, every entry being
  // 20 bytes, to reach the trailer.
  std::int64_t position = offset + consumed;
  for (;;) {
    if (start_ + position > kMaxOffset) return 0;
    stream_->seek(start_ + position);
    std::uint8_t bytes[35];
    for (std::uint8_t& b : bytes) {
      int c = stream_->readByte();
      if (c < 0) return 0;
      b = static_cast<std::uint8_t>(c);
    }
    if (std::memcmp(bytes, "trailer", 7) == 0) break;
    int k = 0;
    while (k < 35 && isWhite(bytes[k])) ++k;
    while (k < 35 && isDigit(bytes[k])) ++k;
    while (k < 35 && isWhite(bytes[k])) ++k;
    std::int64_t entries = 0;
    for (; k < 35 && isDigit(bytes[k]); ++k) entries = accumulate(entries, bytes[k] - '0');
    while (k < 35 && isWhite(bytes[k])) ++k;
    if (k == 0) return 0;
    position += k + 20 * entries;
  }

  std::unique_ptr<PdfParser> parser = parserAt(start_ + position + 7);
  if (parser == nullptr) return 0;
  trailer_ = parser->nextObject();
  parser.reset();
  if (!trailer_.isDict()) return 0;
  const PdfObject size = trailer_.dict()->findRaw("Size");
  if (!size.isInt()) return 0;
  size_ = size.integer();
  const PdfObject root = trailer_.dict()->findRaw("Root");
  if (!root.isRef()) return 0;
  rootNum_ = root.refNum();
  rootGen_ = root.refGen();
  return offset;
}

bool XRefTable::readSection(std::int64_t offset, std::int64_t* previous) {
  *previous = -1;
  if (offset < 0 || offset > kMaxOffset) return false;
  const std::int64_t absolute = start_ + offset;
  if (absolute <= 0 || absolute > kMaxOffset) return false;
  stream_->seek(absolute);
  int c;
  do {
    c = stream_->readByte();
  } while (isWhite(c));
  if (isDigit(c)) return readStreamSection(offset, previous);
  if (c != 'x' || stream_->readByte() != 'r' || stream_->readByte() != 'e' || stream_->readByte() != 'f') return false;
  // Entries this section marks free, which its hidden section may fill.
  std::vector<std::int32_t> freed;
  bool good = false;
  std::int64_t hidden = -1;
  for (;;) {
    skipWhite(stream_);
    if (stream_->peekByte() == 't') {
      std::unique_ptr<PdfParser> parser = parserAt(stream_->position());
      if (parser == nullptr) break;
      const PdfObject keyword = parser->nextObject();
      good = keyword.isCmd("trailer");
      if (good) {
        const PdfObject dictionary = parser->nextObject();
        good = dictionary.isDict();
        if (good) {
          const PdfObject prev = dictionary.dict()->findRaw("Prev");
          if (prev.isInt()) *previous = prev.wideInteger();
          const PdfObject hiddenOffset = dictionary.dict()->findRaw("XRefStm");
          if (hiddenOffset.isInt()) hidden = hiddenOffset.wideInteger();
        }
      }
      break;
    }
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (!readDecimal(stream_, &first)) break;
    skipWhite(stream_);
    if (!readDecimal(stream_, &count)) break;
    skipWhite(stream_);
    if (!readSubsection(static_cast<std::int32_t>(std::min(first, kMaxGeneration)), count, &freed)) break;
  }
  // A hidden section that cannot be read leaves the classic one as it is.
  if (good && hidden >= 0 && !readHiddenSection(hidden, freed)) skipHiddenSection(hidden, freed);
  return good;
}

bool XRefTable::readSubsection(std::int32_t first, std::int64_t count, std::vector<std::int32_t>* freed) {
  std::int64_t num = first;
  for (std::int64_t i = 0; i < count; ++i, ++num) {
    std::uint8_t bytes[20];
    if (stream_->readBlock(bytes, 20) < 20) return false;
    // Entries numbered beyond the table the trailer's Size asked for are
    // passed over.
    if (num >= entries_.count()) continue;
    XRefEntry known{};
    if (entries_.find(static_cast<std::int32_t>(num), &known) && known.offset >= 0) continue;  // a newer one stands
    std::int64_t offset = fieldValue(bytes, 10);
    std::int64_t generation = fieldValue(bytes + 11, 5);
    if (offset < 0 || offset > kMaxOffset || generation < 0 || (bytes[17] != 'n' && bytes[17] != 'f')) return false;
    const XRefEntry read{offset, static_cast<std::int32_t>(generation), bytes[17] == 'n' ? 1 : 0};
    if (num == 1 && first == 1 && read.offset == 0 && read.generation == 65535 && read.inUse == 0) {
      // A first subsection numbered from 1 whose first entry is the head of
      // the free list was meant to start at 0.
      entries_.put(0, read);
      warnings_.add(ReaderWarningKind::SubsectionRenumbered);
      num = 0;
      continue;
    }
    // Entries the table has no room for are not listed.
    if (!entries_.put(static_cast<std::int32_t>(num), read)) continue;
    if (read.inUse == 0 && num > 0) freed->push_back(static_cast<std::int32_t>(num));
  }
  return true;
}

bool XRefTable::readHiddenSection(std::int64_t offset, const std::vector<std::int32_t>& freed) {
  const PdfObject xrefStream = parseXRefStream(offset);
  if (!xrefStream.isStream()) return false;
  // The classic section's free entries give way to the hidden ones, and
  // stand where the hidden section says nothing.
  std::vector<XRefEntry> kept;
  kept.reserve(freed.size());
  for (std::int32_t num : freed) {
    kept.push_back(entries_.get(num));
    entries_.put(num, XRefEntry{-1, 0, 0});
  }
  bool read = readXRefRows(xrefStream);
  for (std::size_t i = 0; i < freed.size(); ++i) {
    XRefEntry stands{};
    if (entries_.find(freed[i], &stands) && stands.offset < 0) entries_.put(freed[i], kept[i]);
  }
  return read;
}

}  // namespace pdffilter
