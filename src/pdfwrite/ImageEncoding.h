#pragma once

#include <cstdint>

namespace pdffilter {

// How the image samples are coded in the file (values 5 and 6 are unused).
enum class ImageEncoding : std::int32_t {
  Plain = 0,
  FaxG3OneD = 1,
  FaxG3TwoD = 2,
  FaxG4 = 3,
  Dct = 4,
  Lzw = 7,
  Jbig2 = 8,
};

}  // namespace pdffilter
