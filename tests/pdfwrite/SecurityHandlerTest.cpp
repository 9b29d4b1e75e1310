#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pdfwrite/SecurityHandler.h"
#include "support/HexText.h"

namespace pdffilter {
namespace {

using test::hex;

// Expected values worked out apart from this code, from the published
// algorithms, for user "user", owner "owner", /P -3904 and the writer's
// file identifier; the object key is that of object 7, generation 0.
TEST(SecurityHandler, MatchesIndependentlyComputedValues) {
  struct Case {
    bool use128;
    std::int32_t version, keyLength;
    std::string owner, user, fileKey, objectKey;
  };
  const Case cases[] = {
      {false, 1, 5, "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
       "99ae29a562b34e93c33f0e6f1a30be84b1598f8cd2d10e0242be6e070677d58a", "15079c1d3b", "997cb5771591002ad8c2"},
      {true, 2, 16, "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
       "1bd85748a61a2a02822b42bf13c6249400000000000000000000000000000000", "d5afd22dc230550bf074c6a354882fc7",
       "de9aea584877e0ea608e2ab5da425a74"},
  };
  for (const auto& c : cases) {
    SecurityHandler security;
    setUpSecurity(security, "user", "owner", c.use128, -3904);
    EXPECT_TRUE(security.encrypting);
    EXPECT_EQ(security.use128, c.use128);
    EXPECT_EQ(security.version, c.version);
    EXPECT_EQ(security.keyLength, c.keyLength);
    EXPECT_EQ(hex(security.ownerValue, 32), c.owner);
    EXPECT_EQ(hex(security.userValue, 32), c.user);  // revision 3: 16 zero bytes at the end
    EXPECT_EQ(hex(security.fileKey, static_cast<std::size_t>(c.keyLength)), c.fileKey);
    std::uint8_t key[16];
    std::size_t length = objectKey(security, 7, 0, key);
    EXPECT_EQ(hex(key, length), c.objectKey);
  }
}

// An object key takes in the low three bytes of the object number and the
// low two of the generation, least significant first.  Expected keys are
// MD5 over file key || those five bytes, computed with openssl from the
// file keys above.
TEST(SecurityHandler, ObjectKeysPastOneByteOfNumberOrGeneration) {
  struct Case {
    std::int32_t number, generation;
    std::string key40, key128;
  };
  const Case cases[] = {
      {255, 0, "a29295b45dd5b2de0b2a", "3e205a387fe1e51d43b8e2237a91ae68"},
      {256, 0, "d83c1e9b8084698bd6c1", "ff81af49924a9025b9dbdd22796cf89d"},
      {65535, 0, "81f43ff67c58a759deba", "3617b00badd9e75af8543a4477b5dbf8"},
      {65536 + 1, 0, "1713a5bc32c9795af6fc", "586e0cc7f5418bcb599b25fce39b5b96"},
      // The fourth byte of the number is left out: the key of object 5.
      {0x1000000 + 5, 0, "ecd4a551c2472d8a887f", "0bc9dfe3836b355e505d7f23d16f42bf"},
      {7, 1, "a22f2598da3d643636dc", "a126f055eefdb0455284c42d7ed3a14e"},
      {256, 0x1234, "b2f1da40ec3e032e7e0b", "31cfad8acb248c7a6754006ce67dbfa6"},
      // The third byte of the generation is left out: generation 2.
      {65536 + 1, 65536 + 2, "5a49e06d97250255975b", "eac8aaadaaa8b77ffe8242902bcf3039"},
  };
  SecurityHandler r2, r3;
  setUpSecurity(r2, "user", "owner", false, -3904);
  setUpSecurity(r3, "user", "owner", true, -3904);
  ASSERT_EQ(hex(r2.fileKey, 5), "15079c1d3b");
  ASSERT_EQ(hex(r3.fileKey, 16), "d5afd22dc230550bf074c6a354882fc7");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.generation));
    std::uint8_t key[16];
    std::size_t length = objectKey(r2, c.number, c.generation, key);
    EXPECT_EQ(hex(key, length), c.key40);
    length = objectKey(r3, c.number, c.generation, key);
    EXPECT_EQ(hex(key, length), c.key128);
  }
}

TEST(SecurityHandler, PasswordRoles) {
  SecurityHandler none;
  setUpSecurity(none, nullptr, nullptr, true, -4);
  EXPECT_FALSE(none.encrypting);
  EXPECT_EQ(none.keyLength, 5);

  // A user password alone serves as the owner password too.
  SecurityHandler userOnly, both;
  setUpSecurity(userOnly, "secret", nullptr, false, -4);
  setUpSecurity(both, "secret", "secret", false, -4);
  EXPECT_EQ(hex(userOnly.ownerValue, 32), hex(both.ownerValue, 32));
  EXPECT_EQ(hex(userOnly.userValue, 32), hex(both.userValue, 32));

  // An owner password alone leaves the user password empty.
  SecurityHandler ownerOnly, emptyUser;
  setUpSecurity(ownerOnly, nullptr, "boss", true, -4);
  setUpSecurity(emptyUser, "", "boss", true, -4);
  EXPECT_EQ(hex(ownerOnly.fileKey, 16), hex(emptyUser.fileKey, 16));
}

TEST(SecurityHandler, EncryptsAsOneKeystream) {
  SecurityHandler security;
  setUpSecurity(security, "u", nullptr, true, -3904);
  std::uint8_t whole[100], pieces[100];
  for (int i = 0; i < 100; ++i) whole[i] = pieces[i] = static_cast<std::uint8_t>(i);
  encryptObjectData(security, 12, 0, whole, 100);
  Rc4State cipher = objectCipher(security, 12, 0);
  cipher.process(pieces, pieces, 33);
  cipher.process(pieces + 33, pieces + 33, 67);
  EXPECT_EQ(hex(whole, 100), hex(pieces, 100));
  encryptObjectData(security, 12, 0, whole, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(whole[i], i);
}

TEST(SecurityHandler, StringBodyEscapes) {
  const std::uint8_t in[] = {'a', '\r', '\n', '(', ')', '\\', 0, 0xFF};
  std::uint8_t out[2 * sizeof in];
  std::size_t n = escapeStringBody(in, sizeof in, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), std::string("a\\r\n\\(\\)\\\\\0\xFF", 12));
}

}  // namespace
}  // namespace pdffilter
