/*
 * Passes stream data to the output, plain or ciphered, and counts a piece once it is accepted.
 */
#include "pdfwrite/StreamSink.h"

#include "base/Result.h"

namespace pdffilter {

Result StreamSink::write(const void* data, std::uint32_t size) {
  Result result = cipher_ ? output_.writeCiphered(data, size, *cipher_) : output_.write(data, size);
  if (result == kSuccess) count_ += size;
  return result;
}

}  // namespace pdffilter
