// The object model under hostile objects.  Every object the parser reads
// from the input is copied, moved and changed through a copy, and the
// original must still show what it showed before.  Then the input is opened
// as two documents at once: each resolves its objects through its own
// table, the same as the other while both are open, the same after the
// other is closed (unless a load rebuilt the table meanwhile), and to null
// once its own is closed; a stream kept beyond both still reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

namespace {

// What one rendering may visit: a Kids array of a million references is
// shown in part.
constexpr std::int32_t kShownElements = 4096;
constexpr std::int32_t kObjectsPerInput = 256;

void check(bool holds) {
  if (!holds) std::abort();
}

// The object as text; a container's elements resolved one level down when
// resolve is set.  Depth is bounded by the parser's nesting limit.
void show(const PdfObject& o, bool resolve, std::int32_t* budget, std::string* out) {
  if (--*budget < 0) return;
  switch (o.kind()) {
    case ObjectKind::Boolean: *out += o.boolean() ? "true" : "false"; return;
    case ObjectKind::Integer: *out += std::to_string(o.integer()); return;
    case ObjectKind::Real: *out += std::to_string(o.real()); return;
    case ObjectKind::String: *out += "(" + std::string(o.string()->data(), o.string()->length()) + ")"; return;
    case ObjectKind::Name: *out += "/" + std::string(o.text()); return;
    case ObjectKind::Cmd: *out += "cmd:" + std::string(o.text()); return;
    case ObjectKind::Ref: *out += std::to_string(o.refNum()) + " " + std::to_string(o.refGen()) + " R"; return;
    case ObjectKind::Array:
      *out += "[";
      for (std::int32_t i = 0; i < o.array()->length() && *budget > 0; ++i) {
        show(resolve ? o.array()->at(i) : o.array()->atRaw(i), false, budget, out);
        *out += " ";
      }
      *out += "]";
      return;
    case ObjectKind::Dictionary:
      *out += "<<";
      for (std::int32_t i = 0; i < o.dict()->length() && *budget > 0; ++i) {
        *out += "/" + std::string(o.dict()->entry(i).key) + " ";
        show(resolve ? o.dict()->valueAt(i) : o.dict()->entry(i).value, false, budget, out);
        *out += " ";
      }
      *out += ">>";
      return;
    case ObjectKind::Stream: {
      *out += "stream";
      const PdfObject& dictionary = o.stream()->rootStream()->dictionaryObject();
      if (dictionary.isDict()) show(dictionary, resolve, budget, out);
      return;
    }
    default: *out += objectKindName(o.kind()); return;
  }
}

std::string shown(const PdfObject& o, bool resolve) {
  std::string text;
  std::int32_t budget = kShownElements;
  show(o, resolve, &budget, &text);
  return text;
}

// Copies, moves and a change through a copy leave the original as it was.
void roundTrips(const PdfObject& object) {
  const std::string before = shown(object, false);
  PdfObject copy = object;
  check(shown(copy, false) == before);
  PdfObject moved = std::move(copy);
  check(copy.kind() == ObjectKind::None && shown(moved, false) == before);
  copy = moved;
  moved = PdfObject::makeInt(7);
  check(shown(copy, false) == before);
  if (PdfArray* array = copy.mutableArray()) {
    array->append(PdfObject(object));
    array->append(PdfObject::makeNull());
  } else if (PdfDict* dict = copy.mutableDict()) {
    dict->add(PdfObject::makeName(makeText("Added", 5)), PdfObject(object));
  }
  check(shown(object, false) == before);
}

void parseObjects(const std::uint8_t* data, std::size_t size) {
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return;
  PdfParser parser(new PdfLexer(PdfObject::makeStream(window)));
  for (std::int32_t i = 0; i < kObjectsPerInput; ++i) {
    const PdfObject object = parser.nextObject();
    if (object.is(ObjectKind::Eof)) break;
    roundTrips(object);
  }
}

void twoDocuments(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz::writeInputFile(data, size);
  auto* a = new PdfDocument(new PdfString(path), nullptr, nullptr, 0, 0);
  auto* b = new PdfDocument(new PdfString(path), nullptr, nullptr, 0, 0);
  XRefTable* tableA = a->xref();
  XRefTable* tableB = b->xref();
  check((tableA == nullptr) == (tableB == nullptr));
  std::vector<PdfObject> kept;
  std::vector<std::string> seen;
  // A load may rebuild the table (once, the same load in both), after which
  // what an object read earlier resolves to may differ.
  const bool rebuiltBefore = tableA != nullptr && tableA->rebuilt();
  for (std::int32_t num = 0; tableA != nullptr && num < tableA->entryCount() && num < kObjectsPerInput; ++num) {
    const XRefEntry entry = tableA->entry(num);
    if (!entry.inUse || entry.offset < 0) continue;
    PdfObject fromA = tableA->loadObject(num, entry.generation);
    const PdfObject fromB = tableB->loadObject(num, entry.generation);
    seen.push_back(shown(fromA, true));
    check(seen.back() == shown(fromB, true));
    kept.push_back(std::move(fromA));
  }
  delete b;
  if (tableA != nullptr && tableA->rebuilt() == rebuiltBefore) {
    for (std::size_t i = 0; i < kept.size(); ++i) check(shown(kept[i], true) == seen[i]);
  }
  delete a;
  // Beyond their document, references resolve to null, and streams still
  // read their file.
  for (const PdfObject& object : kept) {
    if (object.isStream()) {
      fuzz::drain(object.stream(), 1 << 16);
    } else if (object.isArray()) {
      for (std::int32_t i = 0; i < object.array()->length() && i < kShownElements; ++i) {
        check(!object.array()->at(i).isRef());
      }
    } else if (object.isDict()) {
      for (std::int32_t i = 0; i < object.dict()->length(); ++i) check(!object.dict()->valueAt(i).isRef());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  parseObjects(data, size);
  twoDocuments(data, size);
  return 0;
}
