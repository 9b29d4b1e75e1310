// AES stream data deciphered by DecryptStream: the IV first, the blocks
// chained across the chunks it reads, the padding taken off the last.
#include "pdfread/streams/DecryptStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "crypto/Aes.h"
#include "pdfread/streams/DecoderTestSource.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The IV, then the data padded to whole blocks with the count of padding
// bytes, enciphered in CBC mode in one piece.
Bytes enciphered(const Bytes& key, const Bytes& iv, Bytes data) {
  const std::size_t padding = 16 - data.size() % 16;
  data.insert(data.end(), padding, static_cast<std::uint8_t>(padding));
  Bytes out = iv;
  out.resize(16 + data.size());
  const AesKey aes(key.data(), key.size());
  EXPECT_TRUE(aesCbcEncrypt(aes, iv.data(), data.data(), data.size(), out.data() + 16));
  return out;
}

TEST(DecryptStream, AesDataOfAnyLengthComesBackExactly) {
  std::mt19937 random(5);
  auto bytes = [&](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
  };
  // Within the first chunk, a whole chunk with the IV and the padding block
  // in the next, and many chunks.
  for (std::size_t keySize : {16u, 32u}) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 1173u, 4080u, 70000u}) {
      SCOPED_TRACE("AES-" + std::to_string(keySize * 8) + " of " + std::to_string(length) + " bytes");
      const Bytes key = bytes(keySize), iv = bytes(16), plain = bytes(length);
      DecryptStream stream(new test::DecoderTestSource(enciphered(key, iv, plain)), StreamCipher::Aes, key.data(),
                           static_cast<std::int32_t>(keySize));
      const Bytes got = test::readAllInRuns(stream, {65536});
      EXPECT_EQ(got.size(), plain.size());
      EXPECT_TRUE(got == plain);
      EXPECT_EQ(stream.status(), StreamStatus::EndOfData);
    }
  }
}

}  // namespace
}  // namespace pdffilter
