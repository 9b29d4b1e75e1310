#pragma once

// A save request from start to end: set-up, the new file or the section
// appended to an existing one, the writer block's file length, and the
// release of everything the request took.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/CompressedImageSource.h"

namespace pdffilter {

struct SaveRecord;

// Always sets 0xFFFFF0C0 in the permission bits.
constexpr std::int32_t kAlwaysPermitted = static_cast<std::int32_t>(0xFFFFF0C0u);

// compressed: where the bytes of a compressed encoding come from (null:
// the module's own sources).
Result saveDocument(SaveRecord& record, const CompressedImageSource* compressed = nullptr);

}  // namespace pdffilter
