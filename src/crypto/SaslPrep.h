#pragma once

// SASLprep (RFC 4013, the stringprep profile of RFC 3454 over Unicode 3.2)
// for the passwords of the AES-256 security handler: non-ASCII spaces
// become spaces, the characters mapped to nothing go, the text is put in
// normalisation form KC, and prohibited characters or mixed directions
// refuse it.  Unassigned code points are let through, as for queries.
#include <cstddef>

namespace pdffilter {

// At most this many code points come out (a password's decompositions
// included).
constexpr std::size_t kSaslPrepCapacity = 1024;

// in: count code points.  out receives up to kSaslPrepCapacity of them;
// false when the text is refused or would not fit.
bool saslPrep(const char32_t* in, std::size_t count, char32_t out[kSaslPrepCapacity], std::size_t* outCount);

}  // namespace pdffilter
