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
  std::int32_t predictor = fuzz::takeInt32(&data, &size);
  const std::int32_t columns = fuzz::takeInt32(&data, &size);
  const std::int32_t colours = fuzz::takeInt32(&data, &size);
  const std::int32_t bits = fuzz::takeInt32(&data, &size);
  if (predictor < 0) {
    static constexpr std::int32_t kPublished[8] = {1, 2, 10, 11, 12, 13, 14, 15};
    predictor = kPublished[predictor & 7];
  }
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return 0;
  auto* flate = new FlateStream(window, predictor, columns, colours, bits);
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
