/*
 * Turns a kind into its name by using its numeric value as a table index, so the table must keep
 * the enum's order; values outside it give "unknown".
 */
#include "pdfread/ObjectKind.h"

namespace pdffilter {

const char* objectKindName(ObjectKind kind) {
  static const char* const names[] = {"boolean",    "integer", "real", "string", "name",  "null", "array",
                                      "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none"};
  auto index = static_cast<std::int32_t>(kind);
  if (index < 0 || index > static_cast<std::int32_t>(ObjectKind::None)) return "unknown";
  return names[index];
}

}  // namespace pdffilter
