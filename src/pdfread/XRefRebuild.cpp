// The rebuild of a table that cannot be read: the file scanned for object
// headers, trailers, and cross-reference and object streams.

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfParser.h"
#include "pdfread/TableLink.h"
#include "pdfread/XRefTable.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/RootStream.h"

namespace pdffilter {

using namespace xref_text;

bool XRefTable::rebuild() {
  stream_->restart();
  // Trailer lines are parsed after the scan, each in a window that ends
  // where the next trailer line starts: a trailer dictionary never spans
  // one, and a file of unclosed trailers cannot make every parse run to the
  // end of the file.
  std::vector<std::int64_t> trailers;
  // Objects whose lines name a cross-reference or object stream type:
  // number and header position.
  struct Candidate {
    std::int32_t num;
    std::int64_t position;
  };
  std::vector<Candidate> candidates;
  Candidate header{-1, 0};
  bool marked = false;
  // The end of the line before, so that a name cut where a long line was
  // split is still seen.
  constexpr std::size_t kCarry = 7;
  char joined[2 * kCarry + 1] = {};
  char line[256];
  try {
    for (;;) {
      // A run of zeros (a sparse file's hole, padding) holds nothing to
      // note: it is stepped over in whole lines of the buffer's length, as
      // reading it line by line would end them, without being read.
      if (stream_->peekByte() == 0 && stream_->skipZeros(sizeof line - 1) > 0) joined[0] = 0;
      std::int64_t position = stream_->position();
      if (stream_->readLine(line, sizeof line) == nullptr) break;
      if (std::strncmp(line, "trailer", 7) == 0) {
        trailers.push_back(position);
      } else if (isDigit(static_cast<unsigned char>(line[0]))) {
        std::int32_t num = noteHeader(line, position);
        if (num >= 0) {
          header = Candidate{num, position};
          marked = false;
          joined[0] = 0;
        }
      }
      if (header.num >= 0 && !marked) {
        std::size_t carried = std::strlen(joined);
        std::size_t head = std::min(std::strlen(line), kCarry);
        std::memcpy(joined + carried, line, head);
        joined[carried + head] = 0;
        if (std::strstr(line, "/ObjStm") != nullptr || std::strstr(line, "/XRef") != nullptr ||
            std::strstr(joined, "/ObjStm") != nullptr || std::strstr(joined, "/XRef") != nullptr) {
          candidates.push_back(header);
          marked = true;
        }
        std::size_t length = std::strlen(line);
        std::size_t tail = std::min(length, kCarry);
        std::memcpy(joined, line + length - tail, tail);
        joined[tail] = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  // The candidates are read with the rebuilt table resolving, so that an
  // indirect Length resolves.
  std::vector<std::int64_t> streamTrailers;
  link_->setResolving(true);
  for (const Candidate& candidate : candidates) {
    PdfObject object;
    parseObject(candidate.num, -1, candidate.position - start_, &object);
    const PdfDict* dict = object.isStream() ? object.stream()->dictionary() : nullptr;
    if (dict == nullptr) continue;
    if (dict->hasType("XRef")) {
      streamTrailers.push_back(candidate.position);
    } else if (dict->hasType("ObjStm")) {
      object = PdfObject();
      noteObjectStream(candidate.num, candidate.position);
    }
  }
  link_->setResolving(false);
  dropRecentObjects();

  // Trailers in the order of the file, the last one parsed standing.
  bool found = false;
  std::size_t nextStream = 0;
  auto takeStreamTrailers = [&](std::int64_t before) {
    for (; nextStream < streamTrailers.size() && streamTrailers[nextStream] < before; ++nextStream) {
      PdfObject object;
      parseObject(-1, -1, streamTrailers[nextStream] - start_, &object);
      trailer_ = streamDictionary(object);
      found = takeRoot() || found;
    }
  };
  for (std::size_t i = 0; i < trailers.size(); ++i) {
    takeStreamTrailers(trailers[i]);
    // Right after the keyword: "trailer<<" is a trailer too.
    std::int64_t from = trailers[i] + 7;
    std::int64_t length = -1;
    if (i + 1 < trailers.size()) length = std::max<std::int64_t>(0, trailers[i + 1] - from);
    trailer_ = PdfObject();
    if (std::unique_ptr<PdfParser> parser = parserAt(from, length)) trailer_ = parser->nextObject();
    found = takeRoot() || found;
  }
  takeStreamTrailers(std::numeric_limits<std::int64_t>::max());
  return found;
}

std::int32_t XRefTable::noteHeader(const char* line, std::int64_t position) {
  const char* p = line;
  std::int64_t num = 0;
  for (; isDigit(*p); ++p) num = accumulate(num, *p - '0');
  if (!isWhite(*p)) return -1;
  while (isWhite(*p)) ++p;
  if (!isDigit(*p)) return -1;
  std::int64_t generation = 0;
  for (; isDigit(*p); ++p) generation = accumulate(generation, *p - '0');
  if (!isWhite(*p)) return -1;
  while (isWhite(*p)) ++p;
  if (std::strncmp(p, "obj", 3) != 0) return -1;
  // Numbers no table can be had for, and generations beyond 32 bits, are
  // skipped.
  if (num >= kMaxObjects || generation > kMaxGeneration) return -1;
  if (!reachEntry(static_cast<std::int32_t>(num))) return -1;
  const XRefEntry entry = entries_.get(static_cast<std::int32_t>(num));
  if (!(entry.inUse && entry.generation > generation)) {
    entries_.put(static_cast<std::int32_t>(num),
                 XRefEntry{position - start_, static_cast<std::int32_t>(generation), 1});
  }
  return static_cast<std::int32_t>(num);
}

bool XRefTable::reachEntry(std::int32_t num) {
  if (num < size_) return true;
  auto grown = static_cast<std::int32_t>((std::int64_t{num} / 256 + 1) * 256);
  if (!entries_.extend(grown)) return false;
  size_ = grown;
  return true;
}

void XRefTable::noteObjectStream(std::int32_t num, std::int64_t position) {
  const std::int64_t offset = position - start_;
  // Only the version of the stream that the table now holds.
  XRefEntry own{};
  if (!entries_.find(num, &own) || own.container != XRefEntry::kDirect || own.offset != offset) return;
  const ObjectStream* stored = openObjectStream(num);
  if (stored == nullptr) return;
  for (std::int32_t i = 0; i < stored->count; ++i) {
    const std::int32_t held = stored->pairs[2 * i];
    if (held == num || held >= kMaxObjects || !reachEntry(held)) continue;
    const XRefEntry entry = entries_.get(held);
    // An object written in the file after this stream is newer than the
    // stream's copy; one of an earlier stream is older.
    if (entry.inUse && entry.container == XRefEntry::kDirect && entry.offset > offset) continue;
    entries_.put(held, XRefEntry{i, 0, 1, num});
  }
}

}  // namespace pdffilter
