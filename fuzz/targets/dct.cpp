// The baseline JPEG decoder on the input as a stream's data: every pixel
// byte read, then its chain description.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/DctStream.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return 0;
  auto* dct = new DctStream(window);
  fuzz::drain(dct);
  if (PdfString* description = dct->filterChainText("  ")) delete description;
  delete dct;
  return 0;
}
