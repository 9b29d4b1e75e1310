#pragma once

// Baseline JFIF coding on libjpeg-turbo: 8-bit gray or 24-bit colour rows
// to a sink.  The kit's quality factor (2 is the best quality, larger
// numbers compress more) and its JPEG format codes are mapped here.
#include <cstddef>
#include <cstdint>

#include "host/kit/ByteSink.h"

namespace pdffilter::host {

class JpegEncoder {
 public:
  enum class Layout {
    Gray,     // one sample per pixel
    Rgb,      // red, green, blue
    Bgr,      // blue, green, red, as a device-independent bitmap stores them
    Indexed,  // palette indices, coded as their colours: gray for a gray palette
  };
  // Chroma sampling of colour images; gray images have no chroma.
  enum class Sampling {
    Full,     // 4:4:4
    Half,     // 4:2:2, chroma halved across
    Quarter,  // 4:2:0, chroma halved across and down
  };

  struct Image {
    const std::uint8_t* topRow = nullptr;
    std::ptrdiff_t stride = 0;  // from one row to the one below; negative for bottom-up storage
    std::int32_t width = 0;
    std::int32_t height = 0;
    Layout layout = Layout::Gray;
    // Indexed: entries of blue, green, red, 0; an index beyond them is
    // black; without entries the indices are gray levels.
    const std::uint8_t* palette = nullptr;
    std::int32_t paletteEntries = 0;
  };

  struct Settings {
    std::int32_t quality = 75;  // libjpeg's scale, 1 to 100
    Sampling sampling = Sampling::Full;
  };

  // 1; -13 for an image it cannot code; -5 when the sink refused bytes;
  // -1 when the library failed (out of memory).
  static std::int32_t encode(const Image& image, const Settings& settings, ByteSink& sink);

  // The kit's quality factor on libjpeg's scale: 2 (or less) gives 100,
  // each step above it one less, down to 1.
  static std::int32_t qualityFromFactor(std::int32_t factor);
  // kFormatJpeg keeps full chroma, kFormatJpeg422 halves it across (4:2:2),
  // kFormatJpeg411 halves it both ways (4:2:0, a quarter of the chroma
  // samples as 4:1:1 has).
  // False for a code that is not a JPEG format.
  static bool samplingForFormat(std::int32_t format, Sampling* sampling);
};

}  // namespace pdffilter::host
