// The LZW decoder with its parameters: a byte whose low bit is EarlyChange,
// four little-endian 32-bit values (predictor, columns, colours, bits per
// component) as DecodeParms would give them, then the LZW data.  A
// predictor value below 0 is taken from the published ones by its low
// bits, as for the Flate target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "pdfread/PdfObject.h"
#include "pdfread/streams/LzwStream.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

namespace {

// Named, so that each finding shows by its frame.
[[noreturn]] void predictorMadeUpBytes() { std::abort(); }
[[noreturn]] void endedWithoutAReason() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool earlyChange = (data[0] & 1) != 0;
  ++data;
  --size;
  const fuzz::PredictorParameters p = fuzz::takePredictorParameters(&data, &size);
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return 0;
  auto* lzw = new LzwStream(window, earlyChange, p.predictor, p.columns, p.colours, p.bits);
  const std::int64_t decoded = fuzz::drain(lzw);
  // Read to its end, the data says why it ended.
  if (decoded < fuzz::kDrainLimit) {
    lzw->restart();
    std::uint8_t block[4096];
    while (lzw->readBlock(block, sizeof block) > 0) {
    }
    if (lzw->status() == StreamStatus::Ok) endedWithoutAReason();
  }
  // The decoded bytes before prediction, the predictor's own input: a
  // predictor gives at most as many bytes as it is given.
  lzw->restart();
  std::int64_t raw = 0;
  while (raw <= fuzz::kDrainLimit && lzw->readRawByte() >= 0) ++raw;
  if (decoded > raw) predictorMadeUpBytes();
  delete lzw;
  return 0;
}
