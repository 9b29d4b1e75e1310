/*
 * Pins down the MD5 digest, the RC4 cipher and the padding of passwords to 32 bytes with fixed
 * vectors and small made-up inputs. MD5 and RC4 are also fed in pieces, which must give the same
 * bytes as one call, because both keep state between calls. The tests share no data with one
 * another and need no files or outside commands.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/Md5.h"
#include "crypto/PasswordPadding.h"
#include "crypto/Rc4.h"
#include "support/HexText.h"

namespace pdffilter {
namespace {

using test::hex;

TEST(Md5, MatchesTheReferenceSuite) {
  struct Case {
    std::string input, digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    std::uint8_t digest[16];
    Md5Context::digest(c.input.data(), c.input.size(), digest);
    EXPECT_EQ(hex(digest, 16), c.digest) << c.input;
  }
}

TEST(Md5, PiecewiseUpdatesEqualOneShot) {
  std::vector<std::uint8_t> data(1000);
  // The cast wraps modulo 256: i = 36 gives 255 and i = 37 gives 6. The pattern repeats every 256
  // bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::uint8_t whole[16];
  Md5Context::digest(data.data(), data.size(), whole);
  for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 999u}) {
    Md5Context context;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      context.update(data.data() + at, std::min(piece, data.size() - at));
    }
    std::uint8_t digest[16];
    context.finish(digest);
    EXPECT_EQ(hex(digest, 16), hex(whole, 16)) << piece;
  }
}

TEST(Rc4, MatchesPublishedVectorsAndCarriesStateAcrossCalls) {
  const std::uint8_t key[] = {'K', 'e', 'y'};
  const std::string plain = "Plaintext";
  std::uint8_t out[9];
  Rc4State whole(key, 3);
  whole.process(reinterpret_cast<const std::uint8_t*>(plain.data()), out, plain.size());
  EXPECT_EQ(hex(out, 9), "bbf316e8d940af0ad3");

  Rc4State pieces(key, 3);
  std::uint8_t buffer[9];
  std::copy(plain.begin(), plain.end(), buffer);
  pieces.process(buffer, buffer, 4);
  // Has to go on at the fifth keystream byte; a cipher that started over here would get the last
  // five bytes wrong.
  pieces.process(buffer + 4, buffer + 4, 5);
  EXPECT_EQ(hex(buffer, 9), "bbf316e8d940af0ad3");

  const std::uint8_t wiki[] = {'W', 'i', 'k', 'i'};
  const std::string text = "pedia";
  Rc4State second(wiki, 4);
  second.process(reinterpret_cast<const std::uint8_t*>(text.data()), out, text.size());
  // Compares five bytes, as the rest of out still holds the previous ciphertext.
  EXPECT_EQ(hex(out, 5), "1021bf0420");
}

TEST(PasswordPadding, PadsCutsAndStandsInForNone) {
  std::uint8_t out[32];
  padPassword(nullptr, 0, out);
  EXPECT_EQ(hex(out, 32), hex(kPasswordPadding, 32));
  std::vector<std::uint8_t> longer(40, 'x');
  padPassword(longer.data(), longer.size(), out);
  EXPECT_EQ(std::string(out, out + 32), std::string(32, 'x'));
  std::vector<std::uint8_t> almost(31, 'y');
  // One byte short of full: the gap at index 31 takes the first padding byte, not the one at index
  // 31, so padding is copied from its start.
  padPassword(almost.data(), almost.size(), out);
  EXPECT_EQ(out[30], 'y');
  EXPECT_EQ(out[31], kPasswordPadding[0]);
}

}  // namespace
}  // namespace pdffilter
