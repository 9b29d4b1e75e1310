#pragma once

#include <cstdint>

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

}  // namespace pdffilter
