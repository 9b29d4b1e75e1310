#include <errno.h>
#include <sys/random.h>

#include <cstdint>

#include "platform/RandomSource.h"

namespace pdffilter::platform {

bool fillRandom(void* out, std::size_t size) {
  auto* at = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    // getrandom hands out at most 32 MB a call, and can be interrupted.
    const ssize_t got = getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace pdffilter::platform
