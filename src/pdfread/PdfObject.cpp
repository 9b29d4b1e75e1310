#include "pdfread/PdfObject.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

const char* objectKindName(ObjectKind kind) {
  static const char* const names[] = {"boolean",    "integer", "real", "string", "name",  "null", "array",
                                      "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none"};
  auto index = static_cast<std::int32_t>(kind);
  if (index < 0 || index > static_cast<std::int32_t>(ObjectKind::None)) return "unknown";
  return names[index];
}

namespace {

// The commands and names that make up most of every object, held once:
// tokens that carry one of them point here and are never freed.
constexpr char kSharedTexts[] =
    "<<\0>>\0[\0]\0R\0obj\0endobj\0stream\0endstream\0"
    "Type\0Page\0Pages\0Parent\0Kids\0Count\0MediaBox\0CropBox\0BleedBox\0TrimBox\0ArtBox\0Rotate\0"
    "Resources\0Contents\0Annots\0ProcSet\0PDF\0Text\0ImageB\0ImageC\0ImageI\0Font\0XObject\0"
    "ExtGState\0ColorSpace\0Pattern\0Shading\0Properties\0Length\0Filter\0FlateDecode\0DecodeParms\0"
    "Subtype\0Image\0Form\0Width\0Height\0BitsPerComponent\0Group\0Catalog\0Metadata\0"
    "StructParents\0Tabs\0Im1\0Predictor\0Columns\0N\0First\0ObjStm\0XRef\0Size\0Root\0Info\0ID\0"
    "Prev\0Index\0W\0Encrypt\0Annot\0Link\0Rect\0Border\0A\0S\0URI\0Dest\0P\0F\0BaseFont\0Encoding\0"
    "FontDescriptor\0Widths\0FirstChar\0LastChar\0DeviceRGB\0DeviceGray\0DeviceCMYK\0Indexed\0"
    "DCTDecode\0CCITTFaxDecode\0JBIG2Decode\0BBox\0Matrix\0Name\0Type1\0TrueType\0Outlines\0";

constexpr std::size_t kSlots = 512;

// Length and the first and last bytes: enough to spread the texts, at a
// cost that does not grow with the token.
constexpr std::size_t hashOf(const char* text, std::size_t length) {
  if (length == 0) return 0;
  const std::size_t h =
      length * 131 + static_cast<unsigned char>(text[0]) * 31 + static_cast<unsigned char>(text[length - 1]);
  return h & (kSlots - 1);
}

constexpr std::size_t textLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Open addressing over the texts' offsets and lengths; an offset of 0xFFFF
// is an empty slot.
struct SharedSlot {
  std::uint16_t offset;
  std::uint16_t length;
};

constexpr auto kSharedSlots = [] {
  std::array<SharedSlot, kSlots> slots{};
  for (auto& slot : slots) slot = SharedSlot{0xFFFF, 0};
  for (std::size_t at = 0; at + 1 < sizeof kSharedTexts;) {
    std::size_t length = textLength(kSharedTexts + at);
    std::size_t h = hashOf(kSharedTexts + at, length);
    while (slots[h].offset != 0xFFFF) h = (h + 1) & (kSlots - 1);
    slots[h] = SharedSlot{static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(length)};
    at += length + 1;
  }
  return slots;
}();

bool isSharedText(const char* text) { return text >= kSharedTexts && text < kSharedTexts + sizeof kSharedTexts; }

}  // namespace

char* sharedText(const char* text, std::size_t length) {
  for (std::size_t h = hashOf(text, length);; h = (h + 1) & (kSlots - 1)) {
    const SharedSlot slot = kSharedSlots[h];
    if (slot.offset == 0xFFFF) return nullptr;
    // Lengths first: a longer token is never compared past a text's end.
    if (slot.length != length) continue;
    // The texts are short: compared in place rather than by a library call.
    const char* candidate = kSharedTexts + slot.offset;
    std::size_t same = 0;
    for (std::uint32_t a, b; same + 4 <= length; same += 4) {
      std::memcpy(&a, candidate + same, 4);
      std::memcpy(&b, text + same, 4);
      if (a != b) break;
    }
    while (same < length && candidate[same] == text[same]) ++same;
    // Handed out as the tokens' text type; never written through.
    if (same == length) return const_cast<char*>(candidate);
  }
}

void releaseText(char* text) {
  if (!isSharedText(text)) std::free(text);
}

char* duplicateText(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// A payload that could not be allocated leaves a null object, so that
// callers see "nothing there" rather than a dangling pointer.
void PdfObject::initString(PdfString* value) {
  kind = value != nullptr ? ObjectKind::String : ObjectKind::Null;
  string = value;
}

void PdfObject::initName(char* value) {
  kind = value != nullptr ? ObjectKind::Name : ObjectKind::Null;
  text = value;
}

void PdfObject::initCmd(char* value) {
  kind = value != nullptr ? ObjectKind::Cmd : ObjectKind::Error;
  text = value;
}

bool PdfObject::initArray() {
  array = PdfArray::create();
  kind = array != nullptr ? ObjectKind::Array : ObjectKind::None;
  return array != nullptr;
}

bool PdfObject::initDict() {
  dict = PdfDict::create();
  kind = dict != nullptr ? ObjectKind::Dictionary : ObjectKind::None;
  return dict != nullptr;
}

void PdfObject::initStream(PdfStream* value) {
  kind = value != nullptr ? ObjectKind::Stream : ObjectKind::Null;
  stream = value;
}

void PdfObject::copy(PdfObject* out) const {
  switch (kind) {
    case ObjectKind::String: out->initString(new (std::nothrow) PdfString(*string)); return;
    case ObjectKind::Name: out->initName(isSharedText(text) ? text : duplicateText(text)); return;
    case ObjectKind::Cmd: out->initCmd(isSharedText(text) ? text : duplicateText(text)); return;
    case ObjectKind::Array: ++array->refCount; break;
    case ObjectKind::Dictionary: ++dict->refCount; break;
    case ObjectKind::Stream: ++stream->refCount; break;
    default: break;
  }
  *out = *this;
}

void PdfObject::resolve(PdfObject* out) const {
  if (kind == ObjectKind::Ref) {
    if (XRefTable* table = currentXRef()) {
      table->loadObject(ref.num, ref.gen, out);
      return;
    }
  }
  copy(out);
}

void PdfObject::releasePayload() {
  switch (kind) {
    case ObjectKind::String: delete string; break;
    case ObjectKind::Name:
    case ObjectKind::Cmd: releaseText(text); break;
    case ObjectKind::Array: array->release(); break;
    case ObjectKind::Dictionary: dict->release(); break;
    case ObjectKind::Stream:
      if (--stream->refCount == 0) delete stream;
      break;
    default: break;
  }
}

}  // namespace pdffilter
