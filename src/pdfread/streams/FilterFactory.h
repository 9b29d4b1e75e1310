#pragma once

// Builds the decoder chain of a stream object from its Filter and
// DecodeParms entries, one decoder per filter, in the order listed.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfStream;

// The predictor's parameters of the Flate and LZW decoders, from a
// DecodeParms dictionary.
struct FlateParameters {
  std::int32_t predictor = 1;
  std::int32_t columns = 1;
  std::int32_t colors = 1;
  std::int32_t bitsPerComponent = 8;
};

// Integer entries of a parameters dictionary replace the defaults; any
// other parameters object leaves them all.
FlateParameters flateParameters(const PdfObject& parameters);

// One decoder on inner for a filter name, which owns inner; none when
// memory runs out, and then inner is left to the caller.  A filter without
// a decoder gives an UndecodedStream; Crypt, deciphered below the chain,
// gives inner itself.
PdfStream* makeDecoder(const char* name, PdfStream* inner, const PdfObject& parameters);

// The chain on stream: stream itself when the dictionary names no filter,
// else a FilterPipeline of one stage per filter up to the first that is not
// decoded (a Filter array longer than FilterPipeline::kMaxStages gives one
// stage that decodes nothing, its status LimitReached).  Takes over stream; none when memory runs out, and
// then everything built, stream included, is destroyed.
PdfStream* makeFilterChain(PdfStream* stream, const PdfObject& dictionaryObject);

}  // namespace pdffilter
