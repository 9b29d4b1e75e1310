#include "pdfread/PdfObject.h"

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

// The commands that make up most of every object, held once: tokens that
// carry one of them point here and are not freed.
char commandTexts[] = "<<\0>>\0[\0]\0R\0obj\0endobj\0stream\0endstream";

bool isSharedText(const char* text) { return text >= commandTexts && text < commandTexts + sizeof commandTexts; }

}  // namespace

char* sharedCommandText(const char* text, std::size_t length) {
  for (char* at = commandTexts; at < commandTexts + sizeof commandTexts;) {
    std::size_t size = std::strlen(at);
    if (size == length && std::memcmp(at, text, length) == 0) return at;
    at += size + 1;
  }
  return nullptr;
}

char* duplicateText(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void PdfObject::initBool(bool value) {
  kind = ObjectKind::Boolean;
  boolean = value ? 1 : 0;
}

void PdfObject::initInt(std::int32_t value) {
  kind = ObjectKind::Integer;
  integer = value;
}

void PdfObject::initReal(double value) {
  kind = ObjectKind::Real;
  real = value;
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

void PdfObject::initRef(std::int32_t num, std::int32_t gen) {
  kind = ObjectKind::Ref;
  ref.num = num;
  ref.gen = gen;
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
    case ObjectKind::Name: out->initName(duplicateText(text)); return;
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

void PdfObject::moveTo(PdfObject* out) {
  *out = *this;
  kind = ObjectKind::None;
}

void PdfObject::free() {
  switch (kind) {
    case ObjectKind::String: delete string; break;
    case ObjectKind::Name: std::free(text); break;
    case ObjectKind::Cmd:
      if (!isSharedText(text)) std::free(text);
      break;
    case ObjectKind::Array: array->release(); break;
    case ObjectKind::Dictionary: dict->release(); break;
    case ObjectKind::Stream:
      if (--stream->refCount == 0) delete stream;
      break;
    default: break;
  }
  kind = ObjectKind::None;
}

bool PdfObject::isName(const char* name) const { return kind == ObjectKind::Name && std::strcmp(text, name) == 0; }

bool PdfObject::isCmd(const char* cmd) const { return kind == ObjectKind::Cmd && std::strcmp(text, cmd) == 0; }

}  // namespace pdffilter
