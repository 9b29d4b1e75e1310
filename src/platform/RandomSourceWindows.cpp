/*
 * Fills the buffer from the system's preferred generator, giving false at the first call that
 * fails.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdint>

#include "platform/RandomSource.h"

namespace pdffilter::platform {

bool fillRandom(void* out, std::size_t size) {
  auto* at = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    // ULONG has 32 bits, so larger sizes go in chunks of 256 MB.
    const ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, at, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    at += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace pdffilter::platform
