/*
 * Builds, copies and frees the payloads behind the value type, and keeps one static block of
 * common texts that tokens point into instead of allocating. The address tells texts apart: one
 * inside the block is passed on as it is, one outside is duplicated on copy and freed on release.
 * Containers and streams carry a holder count instead, and the last holder to let go deletes them.
 * A shared array or dictionary is cloned before it is handed out for change.
 */
#include "pdfread/PdfObject.h"

#include <array>
#include <cstring>
#include <new>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

const char* objectKindName(ObjectKind kind) {
  static const char* const names[] = {"boolean",    "integer", "real", "string", "name",  "null", "array",
                                      "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none"};
  // The table follows the numeric order of ObjectKind, so a new kind needs its name at the same
  // position.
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
  // For "R" this is 1 * 131 + 82 * 31 + 82 * 31 = 5215, of which the mask keeps 95. The mask works
  // as a remainder only while kSlots is a power of two.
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
  // The literal's own final zero follows that of the last text; the bound stops before it, so that
  // no empty text is entered.
  for (std::size_t at = 0; at + 1 < sizeof kSharedTexts;) {
    std::size_t length = textLength(kSharedTexts + at);
    std::size_t h = hashOf(kSharedTexts + at, length);
    while (slots[h].offset != 0xFFFF) h = (h + 1) & (kSlots - 1);
    slots[h] = SharedSlot{static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(length)};
    at += length + 1;
  }
  return slots;
}();

}  // namespace

const char* const kSharedTextsBegin = kSharedTexts;
const char* const kSharedTextsEnd = kSharedTexts + sizeof kSharedTexts;

char* sharedText(const char* text, std::size_t length) {
  // Probes in the same wrapping order in which the table was filled, so a text is met before the
  // first empty slot or not at all. The search ends because the block holds far fewer texts than
  // there are slots.
  for (std::size_t h = hashOf(text, length);; h = (h + 1) & (kSlots - 1)) {
    const SharedSlot slot = kSharedSlots[h];
    if (slot.offset == 0xFFFF) return nullptr;
    // Lengths first: a longer token is never compared past a text's end.
    if (slot.length != length) continue;
    // The texts are short: compared in place rather than by a library call.
    const char* candidate = kSharedTexts + slot.offset;
    std::size_t same = 0;
    // Groups of four go first, through memcpy because neither pointer need be aligned; the byte
    // loop takes the rest or stops at the differing byte. The six bytes of "Parent" take one group
    // and two single bytes.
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

char* makeText(const char* bytes, std::size_t count) {
  auto* text = new (std::nothrow) char[count + 1];
  if (text == nullptr) return nullptr;
  std::memcpy(text, bytes, count);
  text[count] = 0;
  return text;
}

namespace {

char* copyText(char* text) { return isSharedText(text) ? text : makeText(text, std::strlen(text)); }

}  // namespace

PdfObject PdfObject::makeArray(TableLink* link) {
  PdfObject o;
  if (auto* array = new (std::nothrow) PdfArray(link)) {
    o.kind_ = ObjectKind::Array;
    o.payload_.array = array;
  }
  return o;
}

PdfObject PdfObject::makeDict(TableLink* link) {
  PdfObject o;
  if (auto* dict = new (std::nothrow) PdfDict(link)) {
    o.kind_ = ObjectKind::Dictionary;
    o.payload_.dict = dict;
  }
  return o;
}

// The payload is first taken bit for bit, then duplicated or counted by kind. When a duplicate
// cannot be had the kind changes too, so that the destructor does not release a missing payload.
PdfObject::PdfObject(const PdfObject& other) : kind_(other.kind_), payload_(other.payload_) {
  switch (kind_) {
    case ObjectKind::String:
      payload_.string = new (std::nothrow) PdfString(*other.payload_.string);
      if (payload_.string == nullptr) kind_ = ObjectKind::Null;
      break;
    case ObjectKind::Name:
      payload_.text = copyText(other.payload_.text);
      if (payload_.text == nullptr) kind_ = ObjectKind::Null;
      break;
    case ObjectKind::Cmd:
      payload_.text = copyText(other.payload_.text);
      if (payload_.text == nullptr) kind_ = ObjectKind::Error;
      break;
    case ObjectKind::Array: ++payload_.array->holders_; break;
    case ObjectKind::Dictionary: ++payload_.dict->holders_; break;
    case ObjectKind::Stream: ++payload_.stream->holders_; break;
    default: break;
  }
}

PdfObject& PdfObject::operator=(const PdfObject& other) {
  // The copy is complete before the old payload goes, so other may sit inside the very container
  // being released.
  if (this != &other) *this = PdfObject(other);
  return *this;
}

PdfArray* PdfObject::mutableArray() {
  if (kind_ != ObjectKind::Array) return nullptr;
  // The clone comes first, so a failure leaves the object holding the shared array. With two
  // holders, the release then lowers the old count to one and frees nothing.
  if (payload_.array->holders_ > 1) {
    PdfArray* own = payload_.array->clone();
    if (own == nullptr) return nullptr;
    releasePayload();
    payload_.array = own;
  }
  return payload_.array;
}

PdfDict* PdfObject::mutableDict() {
  if (kind_ != ObjectKind::Dictionary) return nullptr;
  if (payload_.dict->holders_ > 1) {
    PdfDict* own = payload_.dict->clone();
    if (own == nullptr) return nullptr;
    releasePayload();
    payload_.dict = own;
  }
  return payload_.dict;
}

// Leaves kind_ and payload_ as they were: unless the object is being destroyed, the caller must
// overwrite them, or the payload would be let go twice.
void PdfObject::releasePayload() {
  switch (kind_) {
    case ObjectKind::String: delete payload_.string; break;
    case ObjectKind::Name:
    case ObjectKind::Cmd: releaseText(payload_.text); break;
    case ObjectKind::Array:
      if (--payload_.array->holders_ == 0) delete payload_.array;
      break;
    case ObjectKind::Dictionary:
      if (--payload_.dict->holders_ == 0) delete payload_.dict;
      break;
    case ObjectKind::Stream:
      if (--payload_.stream->holders_ == 0) delete payload_.stream;
      break;
    default: break;
  }
}

}  // namespace pdffilter
