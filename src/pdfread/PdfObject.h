#pragma once

// The reader's value type: a kind and a payload.  An object owns its
// payload: a copy duplicates strings and texts and shares containers and
// streams (counted inside them), a move hands the payload on and leaves the
// source none, and the destructor lets it go.  A shared container is
// read-only; mutableArray and mutableDict give one that no other object
// holds.  A container read from a document resolves its references through
// that document's table (TableLink), never through another one.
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

// The block of the common texts (sharedText), which objects and dictionary
// keys hold without owning.
extern const char* const kSharedTextsBegin;
extern const char* const kSharedTextsEnd;
inline bool isSharedText(const char* text) {
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  return at >= reinterpret_cast<std::uintptr_t>(kSharedTextsBegin) &&
         at < reinterpret_cast<std::uintptr_t>(kSharedTextsEnd);
}

class PdfString;
class PdfArray;
class PdfDict;
class PdfStream;
class TableLink;

constexpr std::uint32_t kindBit(ObjectKind kind) { return 1u << static_cast<std::uint32_t>(kind); }
// The kinds whose payload an object owns.
inline constexpr std::uint32_t kPayloadKinds = kindBit(ObjectKind::String) | kindBit(ObjectKind::Name) |
                                               kindBit(ObjectKind::Array) | kindBit(ObjectKind::Dictionary) |
                                               kindBit(ObjectKind::Stream) | kindBit(ObjectKind::Cmd);
inline constexpr std::uint32_t kTextKinds = kindBit(ObjectKind::Name) | kindBit(ObjectKind::Cmd);

class PdfObject {
 public:
  // A new object is none.
  PdfObject() noexcept { payload_.integer = 0; }
  // A copy: strings and texts duplicated (null, or error for a command,
  // when memory runs out), containers and streams shared.
  PdfObject(const PdfObject& other);
  PdfObject(PdfObject&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = ObjectKind::None;
  }
  PdfObject& operator=(const PdfObject& other);
  PdfObject& operator=(PdfObject&& other) noexcept {
    if (this != &other) {
      if (ownsPayload()) releasePayload();
      kind_ = other.kind_;
      payload_ = other.payload_;
      other.kind_ = ObjectKind::None;
    }
    return *this;
  }
  ~PdfObject() {
    if (ownsPayload()) releasePayload();
  }

  static PdfObject makeBool(bool value) {
    PdfObject o(ObjectKind::Boolean);
    o.payload_.boolean = value ? 1 : 0;
    return o;
  }
  static PdfObject makeInt(std::int64_t value) {
    PdfObject o(ObjectKind::Integer);
    o.payload_.integer = value;
    return o;
  }
  static PdfObject makeReal(double value) {
    PdfObject o(ObjectKind::Real);
    o.payload_.real = value;
    return o;
  }
  static PdfObject makeNull() { return PdfObject(ObjectKind::Null, 0); }
  static PdfObject makeError() { return PdfObject(ObjectKind::Error, 0); }
  static PdfObject makeEof() { return PdfObject(ObjectKind::Eof, 0); }
  static PdfObject makeRef(std::int32_t num, std::int32_t gen) {
    PdfObject o(ObjectKind::Ref);
    o.payload_.ref.num = num;
    o.payload_.ref.gen = gen;
    return o;
  }
  // These take over the string, or the text (a block of makeText or a
  // shared text); one that could not be had gives null (a command: error),
  // so that callers see "nothing there".
  static PdfObject makeString(PdfString* value) {
    PdfObject o(value != nullptr ? ObjectKind::String : ObjectKind::Null);
    o.payload_.string = value;
    return o;
  }
  static PdfObject makeName(char* value) {
    PdfObject o(value != nullptr ? ObjectKind::Name : ObjectKind::Null);
    o.payload_.text = value;
    return o;
  }
  static PdfObject makeCmd(char* value) {
    PdfObject o(value != nullptr ? ObjectKind::Cmd : ObjectKind::Error);
    o.payload_.text = value;
    return o;
  }
  // Takes over the stream's first count; none gives null.
  static PdfObject makeStream(PdfStream* value) {
    PdfObject o(value != nullptr ? ObjectKind::Stream : ObjectKind::Null);
    o.payload_.stream = value;
    return o;
  }
  // New empty containers whose references resolve through link (without
  // one, a reference stays itself); none when memory runs out.
  static PdfObject makeArray(TableLink* link = nullptr);
  static PdfObject makeDict(TableLink* link = nullptr);

  ObjectKind kind() const { return kind_; }
  std::int32_t boolean() const { return payload_.boolean; }
  // An integer as most values are read: its low 32 bits, so that a number
  // written unsigned (a permissions word) reads as it is meant.
  std::int32_t integer() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(payload_.integer)); }
  // The whole integer, for file offsets and lengths, which reach past
  // 4 GiB: as written up to 18 digits; a longer one is far beyond any file
  // (or below -2^62) with the same low 32 bits.
  std::int64_t wideInteger() const { return payload_.integer; }
  double real() const { return payload_.real; }
  // The text of a name or command.
  const char* text() const { return payload_.text; }
  const PdfString* string() const { return payload_.string; }
  const PdfArray* array() const { return payload_.array; }
  const PdfDict* dict() const { return payload_.dict; }
  // A stream is read through any of its objects: reading moves it.
  PdfStream* stream() const { return payload_.stream; }
  std::int32_t refNum() const { return payload_.ref.num; }
  std::int32_t refGen() const { return payload_.ref.gen; }

  // The container to change: this object's own, copied first when another
  // object shares it; none for another kind or when the copy cannot be had.
  PdfArray* mutableArray();
  PdfDict* mutableDict();

  bool is(ObjectKind k) const { return kind_ == k; }
  bool isInt() const { return kind_ == ObjectKind::Integer; }
  bool isNum() const { return kind_ == ObjectKind::Integer || kind_ == ObjectKind::Real; }
  bool isNull() const { return kind_ == ObjectKind::Null; }
  bool isDict() const { return kind_ == ObjectKind::Dictionary; }
  bool isArray() const { return kind_ == ObjectKind::Array; }
  bool isStream() const { return kind_ == ObjectKind::Stream; }
  bool isRef() const { return kind_ == ObjectKind::Ref; }
  bool isString() const { return kind_ == ObjectKind::String; }
  bool isName(const char* name) const { return kind_ == ObjectKind::Name && sameText(payload_.text, name); }
  bool isCmd(const char* cmd) const { return kind_ == ObjectKind::Cmd && sameText(payload_.text, cmd); }
  double number() const { return kind_ == ObjectKind::Integer ? integer() : payload_.real; }

 private:
  friend class PdfDict;

  // The named constructors fill the payload.
  explicit PdfObject(ObjectKind kind) noexcept : kind_(kind) {}
  PdfObject(ObjectKind kind, std::int32_t integer) noexcept : kind_(kind) { payload_.integer = integer; }
  // A name's text handed to a dictionary key; this object becomes none.
  char* takeText() {
    kind_ = ObjectKind::None;
    return payload_.text;
  }

  // The first two bytes are compared in place: most tests are against
  // another command or name, and the delimiters are no longer than that.
  static bool sameText(const char* a, const char* b) {
    if (a[0] != b[0]) return false;
    if (b[0] == 0) return true;
    if (a[1] != b[1]) return false;
    return b[1] == 0 || std::strcmp(a + 2, b + 2) == 0;
  }
  // One bit per kind: every token and lookup asks.  The common names and
  // commands are shared texts, never let go.
  bool ownsPayload() const {
    if ((kPayloadKinds & kindBit(kind_)) == 0) return false;
    return (kTextKinds & kindBit(kind_)) == 0 || !isSharedText(payload_.text);
  }
  void releasePayload();

  ObjectKind kind_ = ObjectKind::None;
  union Payload {
    std::int32_t boolean;
    std::int64_t integer;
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
  } payload_;
};

// A zero-terminated copy of count bytes, for a name's or command's text;
// none when memory runs out.
char* makeText(const char* bytes, std::size_t count);
// The shared text of a common command or name (<<, R, obj, Type, Page,
// MediaBox ...), which objects and dictionary keys hold without owning;
// none for any other text.  Texts of names and commands are let go with
// releaseText, which frees only those that are not shared.
char* sharedText(const char* text, std::size_t length);
inline void releaseText(char* text) {
  if (!isSharedText(text)) delete[] text;
}

}  // namespace pdffilter
