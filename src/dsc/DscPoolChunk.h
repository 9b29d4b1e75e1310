#pragma once

#include <cstdint>

namespace pdffilter {

constexpr std::uint32_t kDscPoolChunkSize = 4096;

// One block of the document's string pool; chunks form a singly linked list.
struct DscPoolChunk {
  DscPoolChunk* next;
  std::uint32_t used;
  char data[kDscPoolChunkSize];
};

}  // namespace pdffilter
