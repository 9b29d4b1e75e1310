#pragma once

// A photograph-like 24-bit picture for the JPEG tests and benchmarks:
// smooth colour gradients, soft-edged discs and a little grain, painted
// into a kit bitmap (blue, green, red) whatever its row order.
#include <cstdint>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::test {

inline void paintPhoto(HostBitmap& bitmap) {
  std::uint32_t grain = 12345;
  const int w = bitmap.width, h = bitmap.height;
  for (int y = 0; y < h; ++y) {
    int stored = bitmap.rowOrder == 1 ? y : h - 1 - y;
    std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(stored) * bitmap.bytesPerLine;
    for (int x = 0; x < w; ++x) {
      int r = 40 + 180 * x / w, g = 60 + 150 * y / h, b = 200 - 120 * (x + y) / (w + h);
      for (int disc = 0; disc < 3; ++disc) {
        int cx = w * (disc + 1) / 4, cy = h * (3 - disc) / 4, radius = (w < h ? w : h) / 6 + 1;
        int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy, r2 = radius * radius;
        if (d2 < r2) {
          int weight = 256 * (r2 - d2) / r2;
          int tint[3] = {disc == 0 ? 230 : 30, disc == 1 ? 210 : 40, disc == 2 ? 220 : 50};
          r += (tint[0] - r) * weight / 256;
          g += (tint[1] - g) * weight / 256;
          b += (tint[2] - b) * weight / 256;
        }
      }
      grain = grain * 1103515245u + 12345u;
      int noise = static_cast<int>((grain >> 16) % 9) - 4;
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(b + noise);
      row[3 * x + 1] = clamp(g + noise);
      row[3 * x + 2] = clamp(r + noise);
    }
  }
}

}  // namespace pdffilter::test
