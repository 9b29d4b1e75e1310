#include "crypto/Rc4.h"

#include <utility>

namespace pdffilter {

Rc4State::Rc4State(const std::uint8_t* key, std::size_t keySize) {
  for (int k = 0; k < 256; ++k) permutation_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + permutation_[k] + key[k % keySize]);
    std::swap(permutation_[k], permutation_[j]);
  }
}

void Rc4State::process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  std::uint8_t i = i_, j = j_;
  for (std::size_t k = 0; k < size; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + permutation_[i]);
    std::swap(permutation_[i], permutation_[j]);
    out[k] = in[k] ^ permutation_[static_cast<std::uint8_t>(permutation_[i] + permutation_[j])];
  }
  i_ = i;
  j_ = j;
}

}  // namespace pdffilter
