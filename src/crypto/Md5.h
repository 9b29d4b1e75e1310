#pragma once

// MD5 message digest (RFC 1321), shared by the writer's security handler and
// the reader's password check.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

class Md5Context {
 public:
  static constexpr std::size_t kDigestSize = 16;

  Md5Context();
  void update(const void* data, std::size_t size);
  // Completes the digest; the context starts over afterwards.
  void finish(std::uint8_t digest[kDigestSize]);

  static void digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]);

 private:
  void reset();
  void transform(const std::uint8_t block[64]);

  std::uint64_t bitCount_;
  std::uint32_t state_[4];
  std::uint8_t buffer_[64];
};

}  // namespace pdffilter
