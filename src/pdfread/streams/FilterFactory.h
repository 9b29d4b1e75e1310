#pragma once

// Builds the decoder chain of a stream object from its Filter and
// DecodeParms entries, one decoder per filter, in the order listed.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfStream;

// The Flate decoder's parameters, from a DecodeParms dictionary.
struct FlateParameters {
  std::int32_t predictor = 1;
  std::int32_t columns = 1;
  std::int32_t colors = 1;
  std::int32_t bitsPerComponent = 8;
};

// Integer entries of a parameters dictionary replace the defaults; any
// other parameters object leaves them all.
FlateParameters flateParameters(const PdfObject& parameters);

// One decoder on inner for a filter name; none for a filter that is refused
// (LZW) or when memory runs out, and then inner is left to the caller.
// Crypt, deciphered below the chain, gives inner itself.
PdfStream* makeDecoder(const char* name, PdfStream* inner, const PdfObject& parameters);

// The top of the chain on stream, or stream itself when the dictionary names
// no filter.  Takes over stream: when the chain cannot be built (a refused
// filter) everything built, stream included, is destroyed and none returned.
PdfStream* makeFilterChain(PdfStream* stream, const PdfObject& dictionaryObject);

}  // namespace pdffilter
