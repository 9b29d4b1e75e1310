#pragma once

// The reader's value type: a kind and a payload, filled by an init
// operation, by the lexer or parser, by copy or resolve, and released with
// free.  Objects are moved around as plain bytes (containers hold them in
// raw blocks), so ownership is explicit: whoever holds an object frees it
// once, and an object handed on with moveTo is left as none.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pdffilter {

// The kinds of value a PdfObject holds, in their numeric order.
enum class ObjectKind : std::int32_t {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  String = 3,
  Name = 4,
  Null = 5,
  Array = 6,
  Dictionary = 7,
  Stream = 8,
  Ref = 9,
  Cmd = 10,
  Error = 11,
  Eof = 12,
  None = 13,
};

// "boolean", "integer", ... as the reader names its kinds.
const char* objectKindName(ObjectKind kind);

class PdfString;
class PdfArray;
class PdfDict;
class PdfStream;

struct PdfObject {
  ObjectKind kind = ObjectKind::None;
  union {
    std::int32_t boolean;
    std::int32_t integer;
    double real;
    PdfString* string;
    char* text;  // name or cmd
    PdfArray* array;
    PdfDict* dict;
    PdfStream* stream;
    struct {
      std::int32_t num;
      std::int32_t gen;
    } ref;
  };

  PdfObject() : real(0) {}

  void initBool(bool value) {
    kind = ObjectKind::Boolean;
    boolean = value ? 1 : 0;
  }
  void initInt(std::int32_t value) {
    kind = ObjectKind::Integer;
    integer = value;
  }
  void initReal(double value) {
    kind = ObjectKind::Real;
    real = value;
  }
  // The object takes over the string or text.
  void initString(PdfString* value);
  void initName(char* value);
  void initCmd(char* value);
  void initNull() { kind = ObjectKind::Null; }
  void initError() { kind = ObjectKind::Error; }
  void initEof() { kind = ObjectKind::Eof; }
  void initRef(std::int32_t num, std::int32_t gen) {
    kind = ObjectKind::Ref;
    ref.num = num;
    ref.gen = gen;
  }
  // New empty containers; false (and kind none) when memory runs out.
  bool initArray();
  bool initDict();
  // Takes over the stream's initial reference.
  void initStream(PdfStream* value);

  // A deep copy of strings and texts; containers and streams are shared.
  void copy(PdfObject* out) const;
  // For a ref with a current table on this thread, the object it names
  // (null when there is none); otherwise a copy.
  void resolve(PdfObject* out) const;
  // Hands kind and payload to out; this object becomes none.
  void moveTo(PdfObject* out) {
    *out = *this;
    kind = ObjectKind::None;
  }
  void free() {
    if (holdsPayload()) releasePayload();
    kind = ObjectKind::None;
  }

  bool is(ObjectKind k) const { return kind == k; }
  bool isInt() const { return kind == ObjectKind::Integer; }
  bool isNum() const { return kind == ObjectKind::Integer || kind == ObjectKind::Real; }
  bool isNull() const { return kind == ObjectKind::Null; }
  bool isDict() const { return kind == ObjectKind::Dictionary; }
  bool isArray() const { return kind == ObjectKind::Array; }
  bool isStream() const { return kind == ObjectKind::Stream; }
  bool isRef() const { return kind == ObjectKind::Ref; }
  bool isString() const { return kind == ObjectKind::String; }
  bool isName(const char* name) const { return kind == ObjectKind::Name && sameText(text, name); }
  bool isCmd(const char* cmd) const { return kind == ObjectKind::Cmd && sameText(text, cmd); }
  double number() const { return kind == ObjectKind::Integer ? integer : real; }

 private:
  // The first two bytes are compared in place: most tests are against
  // another command or name, and the delimiters are no longer than that.
  static bool sameText(const char* a, const char* b) {
    if (a[0] != b[0]) return false;
    if (b[0] == 0) return true;
    if (a[1] != b[1]) return false;
    return b[1] == 0 || std::strcmp(a + 2, b + 2) == 0;
  }
  bool holdsPayload() const {
    switch (kind) {
      case ObjectKind::String:
      case ObjectKind::Name:
      case ObjectKind::Array:
      case ObjectKind::Dictionary:
      case ObjectKind::Stream:
      case ObjectKind::Cmd: return true;
      default: return false;
    }
  }
  void releasePayload();
};

// An object that frees itself at the end of its scope.
struct HeldObject : PdfObject {
  HeldObject() = default;
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;
  ~HeldObject() { free(); }
};

// Duplicates zero-terminated text on the standard heap; null when memory
// runs out.
char* duplicateText(const char* text);
// The shared text of a common command or name (<<, R, obj, Type, Page,
// MediaBox ...), which objects and dictionary keys hold without owning;
// null for any other text.  Texts of names and commands are let go with
// releaseText, which frees only those that are not shared.
char* sharedText(const char* text, std::size_t length);
void releaseText(char* text);

}  // namespace pdffilter
