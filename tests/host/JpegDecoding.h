#pragma once

// JPEG data decoded with libjpeg-turbo, with what the tests check of its
// coding: the frame kind, the JFIF marker and the sampling factors.
#include <cstdint>
#include <vector>

namespace pdffilter::test {

struct JpegDecoding {
  bool ok = false;
  bool baseline = false;  // sequential Huffman coding
  bool jfif = false;
  int width = 0;
  int height = 0;
  int components = 0;
  int lumaSampling[2] = {0, 0};       // horizontal, vertical factor of the first component
  std::vector<std::uint8_t> samples;  // top row first, components interleaved (RGB for colour)

  static JpegDecoding of(const std::vector<std::uint8_t>& data);
};

// The mean absolute difference of two equally long sample sets.
double meanError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace pdffilter::test
