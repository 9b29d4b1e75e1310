#include "host/kit/LzwEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/Oracles.h"
#include "host/kit/MemorySink.h"

namespace pdffilter::host {
namespace {

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data, std::size_t piece) {
  MemorySink sink;
  LzwEncoder encoder(sink);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    encoder.write(data.data() + at, std::min(piece, data.size() - at));
  }
  EXPECT_TRUE(encoder.finish());
  return sink.bytes();
}

// Inputs that end at every stage of the table: before and after each code
// width change and each clear, on random bytes (a string per byte, so the
// table fills fastest), a small alphabet and long runs (long strings).
TEST(LzwEncoder, GhostscriptsLzwDecodeGivesTheInputBack) {
  std::mt19937 random(5);
  std::vector<std::vector<std::uint8_t>> inputs = {{}, {0}, {7, 7}};
  for (std::size_t length : {200u, 253u, 254u, 255u, 256u, 257u, 766u, 767u, 768u, 1790u, 1791u, 1792u, 3836u, 3837u,
                             3838u, 3839u, 7000u, 40000u}) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    inputs.push_back(bytes);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 3);
    inputs.push_back(bytes);
  }
  std::vector<std::uint8_t> runs;
  for (int i = 0; i < 300; ++i)
    runs.insert(runs.end(), static_cast<std::size_t>(i * 37 % 500), static_cast<std::uint8_t>(i));
  inputs.push_back(runs);
  for (const auto& input : inputs) {
    std::vector<std::uint8_t> coded = encode(input, input.size() + 1);
    EXPECT_EQ(test::ghostscriptDecode(coded, "/LZWDecode filter"), input) << input.size() << " bytes";
    // Pieces of any size give the same code as one write.
    EXPECT_EQ(encode(input, 7), coded);
  }
}

}  // namespace
}  // namespace pdffilter::host
