#pragma once

#include <cstdint>

namespace pdffilter {

// The 30-byte header that starts a binary EPS file (all fields little-endian
// in the file).
struct DscBinaryHeader {
  std::uint32_t psBegin;
  std::uint32_t psLength;
  std::uint32_t wmfBegin;
  std::uint32_t wmfLength;
  std::uint32_t tiffBegin;
  std::uint32_t tiffLength;
  std::uint32_t checksum;  // 16 bits in the file
};

}  // namespace pdffilter
