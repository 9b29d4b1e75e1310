// The Flate decoder with a row predictor: four little-endian 32-bit values
// (predictor, columns, colours, bits per component) as DecodeParms would
// give them, then the zlib data.  A predictor value below 0 is taken from
// the published ones by its low bits, so that mutations mostly land on
// values the decoder must handle exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "pdfread/PdfObject.h"
#include "pdfread/streams/FlateStream.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

namespace {

// Named, so that the finding shows by its frame.
[[noreturn]] void predictorMadeUpBytes() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::PredictorParameters p = fuzz::takePredictorParameters(&data, &size);
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return 0;
  auto* flate = new FlateStream(window, p.predictor, p.columns, p.colours, p.bits);
  const std::int64_t decoded = fuzz::drain(flate);
  // The inflated bytes before prediction, the predictor's own input.  A
  // predictor gives at most as many bytes as it is given (a PNG row loses
  // its tag byte): a row cut short ends the data, it is not made up.
  flate->restart();
  std::int64_t inflated = 0;
  while (inflated <= fuzz::kDrainLimit && flate->readRawByte() >= 0) ++inflated;
  if (decoded > inflated) predictorMadeUpBytes();
  delete flate;
  return 0;
}
