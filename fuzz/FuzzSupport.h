#pragma once

// What the fuzz targets share: the input as a file the reader opens by
// name, as a host-managed file, or as decoded bytes in memory, and a drain
// that reads a decoder chain the ways its users do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfread/PdfObject.h"

namespace pdffilter {
class PdfStream;
class RootStream;
}  // namespace pdffilter

namespace pdffilter::fuzz {

// The input written to this process's own file (rewritten for every input,
// removed at exit); its path.
const char* writeInputFile(const std::uint8_t* data, std::size_t size);

// A window over a copy of the bytes in memory, with the dictionary object
// (none: no dictionary); none when memory runs out.
RootStream* memoryWindow(const std::uint8_t* data, std::size_t size, PdfObject dictionaryObject = PdfObject());

// A chain's decoded bytes are read at most this far: a decoder may
// legitimately expand a small input a thousandfold, and the fuzzer looks
// for faults, not for the end of a bomb the readers bound elsewhere.
constexpr std::int64_t kDrainLimit = std::int64_t{4} << 20;

// Reads the stream from its start: a few bytes one at a time with peeks,
// then in blocks up to the limit, then once more from a restart.  The count
// of bytes of the first reading.
std::int64_t drain(PdfStream* stream, std::int64_t limit = kDrainLimit);

// Little-endian 32-bit value at the front of the input, consumed.
std::int32_t takeInt32(const std::uint8_t** data, std::size_t* size);

// A row predictor's four parameters as DecodeParms would give them, four
// such values consumed.  A predictor value below 0 is taken from the
// published ones by its low bits, so that mutations mostly land on values
// a decoder must handle exactly.
struct PredictorParameters {
  std::int32_t predictor;
  std::int32_t columns;
  std::int32_t colours;
  std::int32_t bits;
};
PredictorParameters takePredictorParameters(const std::uint8_t** data, std::size_t* size);

}  // namespace pdffilter::fuzz
