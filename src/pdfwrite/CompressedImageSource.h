#pragma once

// Where the compressed bytes of an image come from when its encoding is not
// Plain: the whole compressed image as one block of bytes, which the page
// group writer then stores raw, text-encoded or encrypted.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

struct PdfWriter;

struct CompressedImageSource {
  struct Block {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    void* owner = nullptr;  // for the source's release
  };

  // Fills the block with the compressed image.
  Result (*obtain)(PdfWriter& writer, Block* block);
  // Takes the block back once it is written (or the save failed).
  void (*release)(PdfWriter& writer, Block* block);
};

// The source of the module's saves.
const CompressedImageSource* defaultCompressedImageSource();

}  // namespace pdffilter
