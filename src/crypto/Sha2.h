#pragma once

// SHA-256, SHA-384 and SHA-512 (FIPS 180-4): the key check of the AES-256
// security handler and the rounds of its iterated password hash.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

class Sha256Context {
 public:
  static constexpr std::size_t kDigestSize = 32;

  Sha256Context();
  void update(const void* data, std::size_t size);
  // Completes the digest; the context starts over afterwards.
  void finish(std::uint8_t digest[kDigestSize]);

  static void digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]);

 private:
  void reset();
  void transform(const std::uint8_t block[64]);

  std::uint64_t byteCount_;
  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
};

// The compression and padding that SHA-384 and SHA-512 share; they differ
// only in the initial state and in how much of the final state is the digest.
class Sha512Core {
 public:
  // initial is kept by address: one of the constant initial states.
  explicit Sha512Core(const std::uint64_t (&initial)[8]);
  void update(const void* data, std::size_t size);
  // Writes the first outSize (at most 64) bytes of the digest and starts over.
  void finish(std::uint8_t* out, std::size_t outSize);

 private:
  void reset();
  void transform(const std::uint8_t block[128]);

  const std::uint64_t* initial_;
  std::uint64_t byteCount_;
  std::uint64_t state_[8];
  std::uint8_t buffer_[128];
};

class Sha384Context {
 public:
  static constexpr std::size_t kDigestSize = 48;

  Sha384Context();
  void update(const void* data, std::size_t size) { core_.update(data, size); }
  // Completes the digest; the context starts over afterwards.
  void finish(std::uint8_t digest[kDigestSize]) { core_.finish(digest, kDigestSize); }

  static void digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]);

 private:
  Sha512Core core_;
};

class Sha512Context {
 public:
  static constexpr std::size_t kDigestSize = 64;

  Sha512Context();
  void update(const void* data, std::size_t size) { core_.update(data, size); }
  // Completes the digest; the context starts over afterwards.
  void finish(std::uint8_t digest[kDigestSize]) { core_.finish(digest, kDigestSize); }

  static void digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]);

 private:
  Sha512Core core_;
};

}  // namespace pdffilter
