#pragma once

// The operating system's cryptographic random source: the keys, salts,
// initialisation vectors and file identifiers of the AES security handlers.
#include <cstddef>

namespace pdffilter::platform {

// Fills size bytes; false when the system could not give them all, and then
// nothing is to be used of out.  Never falls back to a weaker source.
bool fillRandom(void* out, std::size_t size);

}  // namespace pdffilter::platform
