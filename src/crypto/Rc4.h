#pragma once

// The RC4 stream cipher.  The permutation and both indices carry over from
// one call to the next, so a stream cut into pieces is one keystream.  It
// runs fastest on blocks of a few hundred bytes and more: a call works in
// groups of eight bytes and takes single bytes only up to and after them.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

class Rc4State {
 public:
  // keySize must be 1 to 256 bytes.
  Rc4State(const std::uint8_t* key, std::size_t keySize);
  // in and out may be the same block.
  void process(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

 private:
  std::uint8_t permutation_[256];
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

}  // namespace pdffilter
