/*
 * Checks the AES block cipher, its CBC mode and the SHA-2 digests against published example
 * vectors and, where the openssl command is installed, against its output for random data.
 * Everything is compared as hex text, so a failure prints readable digits. The same CBC data goes
 * through the one-call functions and through the streaming encryptor, the latter with and without
 * processor instructions, and the results must agree. The digests run through a small table of
 * function pointers, which lets one test body serve the three algorithms. Random inputs come from
 * fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/Sha2.h"
#include "support/HexText.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::hex;

// Turns each pair of digits into one byte, so "2b7e" gives 0x2b and 0x7e. A single digit left at
// the end is dropped without notice.
Bytes unhex(const std::string& digits) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Adds a form for whole vectors beside the imported one for a pointer and a size, which it calls.
std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

// The generator is taken by reference, so successive calls continue one sequence and yield
// different keys, vectors and data.
Bytes randomBytes(std::mt19937& random, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

bool haveOpenssl() { return test::runShell("command -v openssl").status == 0; }

TEST(Aes, BlocksMatchTheStandardsExamples) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      // The cipher example and the three example vectors of the standard.
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    Bytes key = unhex(c.key), plain = unhex(c.plain);
    AesKey aes(key.data(), key.size());
    // One byte past an aligned start, in place, so that neither alignment nor
    // separate buffers are assumed.
    std::uint8_t buffer[17];
    std::copy(plain.begin(), plain.end(), buffer + 1);
    // Source and target are the same block, so the cipher must have read all of its input before
    // it writes any output.
    aes.encryptBlock(buffer + 1, buffer + 1);
    EXPECT_EQ(hex(buffer + 1, 16), c.cipher) << c.key;
    std::uint8_t back[16];
    aes.decryptBlock(buffer + 1, back);
    EXPECT_EQ(hex(back, 16), c.plain) << c.key;
  }
}

TEST(Aes, OtherKeySizesAreRefused) {
  // One byte longer than the largest valid key, so that even the size 33 below stays within the
  // array.
  const std::uint8_t key[33] = {};
  for (std::size_t size : {0u, 1u, 15u, 17u, 20u, 31u, 33u}) {
    EXPECT_THROW(AesKey(key, size), std::invalid_argument) << size;
  }
}

TEST(AesCbc, MatchesTheModesExamplesWholeInPlaceAndInPieces) {
  // Four blocks, 64 bytes, shared by the three key sizes.
  const char* plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  struct Case {
    const char *key, *cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes key = unhex(c.key), p = unhex(plain);
    AesKey aes(key.data(), key.size());
    Bytes out(p.size());
    ASSERT_TRUE(aesCbcEncrypt(aes, iv.data(), p.data(), p.size(), out.data()));
    EXPECT_EQ(hex(out), c.cipher);
    // Decrypts onto its own input. Each block is combined with the ciphertext block before it, so
    // the function has to keep that block before the plaintext replaces it.
    ASSERT_TRUE(aesCbcDecrypt(aes, iv.data(), out.data(), out.size(), out.data()));
    EXPECT_EQ(hex(out), plain);

    // In place and in pieces of one and three blocks, each piece chained on
    // the last ciphertext block of the one before: how a stream is read.
    Bytes data = p;
    ASSERT_TRUE(aesCbcEncrypt(aes, iv.data(), data.data(), 16, data.data()));
    // After the first call the first 16 bytes are ciphertext, and they serve as the initialization
    // vector for the remaining three blocks.
    ASSERT_TRUE(aesCbcEncrypt(aes, data.data(), data.data() + 16, 48, data.data() + 16));
    EXPECT_EQ(hex(data), c.cipher);
    std::uint8_t chain[16], next[16];
    std::copy(iv.begin(), iv.end(), chain);
    for (std::size_t at : {0u, 16u}) {
      std::size_t size = at == 0 ? 16 : 48;
      // The last ciphertext block of the piece is saved before decrypting in place destroys it.
      // For the second piece, at 16 with 48 bytes, that is the block at 48 to 63.
      std::memcpy(next, data.data() + at + size - 16, 16);
      ASSERT_TRUE(aesCbcDecrypt(aes, chain, data.data() + at, size, data.data() + at));
      std::copy(next, next + 16, chain);
    }
    EXPECT_EQ(hex(data), plain);

    // The streaming encryptor, with the processor's instructions where it
    // has them and with the tables, chained across calls.
    for (bool instructions : {true, false}) {
      AesCbcEncryptor encryptor(key.data(), key.size(), iv.data(), instructions);
      // Asking for instructions is only a wish: on a processor without them both rounds use the
      // tables and must report that.
      EXPECT_EQ(encryptor.usesInstructions(), instructions && aesInstructionsAvailable());
      Bytes streamed = p;
      encryptor.process(streamed.data(), streamed.data(), 16);
      // No vector is passed here; the encryptor has kept the last ciphertext block of the first
      // call. Starting over from the original vector would spoil this block and the ones after it.
      encryptor.process(streamed.data() + 16, streamed.data() + 16, 48);
      EXPECT_EQ(hex(streamed), c.cipher) << instructions;
    }
  }
}

TEST(AesCbc, PartialBlocksAreRefusedUntouched) {
  const std::uint8_t key[16] = {1}, iv[16] = {2};
  AesKey aes(key, sizeof key);
  std::uint8_t in[33] = {3};
  // Sizes that are not a multiple of 16 must be turned down before anything is written, so the
  // output has to keep its 33 zero bytes, which print as 66 digits.
  for (std::size_t size : {1u, 15u, 17u, 33u}) {
    std::uint8_t out[33] = {};
    EXPECT_FALSE(aesCbcEncrypt(aes, iv, in, size, out)) << size;
    EXPECT_FALSE(aesCbcDecrypt(aes, iv, in, size, out)) << size;
    EXPECT_EQ(hex(out, sizeof out), std::string(66, '0')) << size;
  }
  // Zero bytes are a whole number of blocks, so this succeeds, and the null pointers are allowed
  // because there is nothing to read or write.
  EXPECT_TRUE(aesCbcEncrypt(aes, iv, nullptr, 0, nullptr));
  EXPECT_TRUE(aesCbcDecrypt(aes, iv, nullptr, 0, nullptr));
}

// Wraps the one-shot digest of a context type as a plain function from text to hex, with the
// output sized by that type, so that it fits the table below.
template <typename Context>
std::string digestOf(const std::string& data) {
  std::uint8_t out[Context::kDigestSize];
  Context::digest(data.data(), data.size(), out);
  return hex(out, sizeof out);
}

// Hides the context type behind function pointers, since the three contexts are separate types
// that a loop could not go through directly.
struct Sha2Algorithm {
  const char* name;  // as openssl dgst names it
  std::string (*digest)(const std::string&);
  // Feeds data in pieces of the given size, finishes twice over the same
  // context: the second run checks that finishing started it over.
  std::string (*piecewise)(const std::string&, std::size_t);
};

// The piece size must not be zero, or the loop would never advance.
template <typename Context>
std::string piecewiseDigestOf(const std::string& data, std::size_t piece) {
  Context context;
  std::uint8_t out[Context::kDigestSize];
  context.update("left over", 9);
  context.finish(out);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    // The last piece is cut to what remains: 1000 bytes in pieces of 999 are fed as 999 and 1.
    context.update(data.data() + at, std::min(piece, data.size() - at));
  }
  context.finish(out);
  return hex(out, sizeof out);
}

const Sha2Algorithm kSha256{"sha256", digestOf<Sha256Context>, piecewiseDigestOf<Sha256Context>};
const Sha2Algorithm kSha384{"sha384", digestOf<Sha384Context>, piecewiseDigestOf<Sha384Context>};
const Sha2Algorithm kSha512{"sha512", digestOf<Sha512Context>, piecewiseDigestOf<Sha512Context>};
const Sha2Algorithm* const kSha2Algorithms[] = {&kSha256, &kSha384, &kSha512};

TEST(Sha2, MatchesTheStandardsExamples) {
  const std::string empty, abc = "abc";
  // At 56 bytes the message fits in one 64-byte block, but the padding byte and the 8-byte length
  // do not, so a second block is needed. The text below does the same to the 128-byte block: 112
  // bytes, one padding byte and a 16-byte length make 129.
  const std::string twoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string twoBlocks512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
      "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  const std::string million(1000000, 'a');
  // The rows refer to the inputs instead of copying them, which matters for the million letters;
  // the strings above must outlive the table.
  struct Case {
    const Sha2Algorithm& algorithm;
    const std::string& input;
    const char* digest;
  };
  const Case cases[] = {
      {kSha256, empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {kSha256, abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kSha256, twoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {kSha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {kSha384, empty,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {kSha384, abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {kSha384, twoBlocks512,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {kSha384, million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {kSha512, empty,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {kSha512, abc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {kSha512, twoBlocks512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {kSha512, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.algorithm.digest(c.input), c.digest) << c.algorithm.name << " of " << c.input.size() << " bytes";
  }
}

TEST(Sha2, PiecewiseUpdatesEqualOneShot) {
  std::mt19937 random(7);
  Bytes bytes = randomBytes(random, 1000);
  const std::string data(bytes.begin(), bytes.end());
  for (const Sha2Algorithm* algorithm : kSha2Algorithms) {
    const std::string whole = algorithm->digest(data);
    // The sizes lie around the 64 and 128-byte blocks. Pieces of 64 or 128 can fill a block
    // exactly, while 63 or 65 leave a remainder that the context must carry into the next update.
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 111u, 127u, 128u, 129u, 999u}) {
      EXPECT_EQ(algorithm->piecewise(data, piece), whole) << algorithm->name << " in pieces of " << piece;
    }
  }
}

// The lengths around the block and padding boundaries of both block sizes.
constexpr std::size_t kBoundaryLengths[] = {0, 1, 55, 56, 63, 64, 111, 112, 127, 128, 1000};

TEST(Sha2, AgreesWithOpensslAroundBlockBoundaries) {
  if (!haveOpenssl()) GTEST_SKIP() << "openssl is not installed: the comparison with it cannot run";
  test::ScratchFolder folder;
  std::mt19937 random(1);
  for (std::size_t length : kBoundaryLengths) {
    Bytes data = randomBytes(random, length);
    const std::string path = folder.file("input");
    test::writeWholeFile(path, data);
    for (const Sha2Algorithm* algorithm : kSha2Algorithms) {
      auto run = test::runShell(std::string("openssl dgst -") + algorithm->name + " -r '" + path + "'");
      ASSERT_EQ(run.status, 0) << run.text;
      // With -r the command prints the digest first, then a space and the file name, so the text
      // up to the first space is compared.
      EXPECT_EQ(run.text.substr(0, run.text.find(' ')), algorithm->digest(std::string(data.begin(), data.end())))
          << algorithm->name << " of " << length << " bytes";
    }
  }
}

TEST(AesCbc, AgreesWithOpensslAroundBlockBoundaries) {
  if (!haveOpenssl()) GTEST_SKIP() << "openssl is not installed: the comparison with it cannot run";
  test::ScratchFolder folder;
  std::mt19937 random(2);
  for (std::size_t keySize : {16u, 24u, 32u}) {
    for (std::size_t length : kBoundaryLengths) {
      // CBC takes whole blocks only, so the lengths are rounded down: 55 becomes 48, 127 becomes
      // 112, and 0 and 1 both become the empty input.
      const std::size_t size = length / 16 * 16;
      Bytes key = randomBytes(random, keySize), iv = randomBytes(random, 16), data = randomBytes(random, size);
      test::writeWholeFile(folder.file("plain"), data);
      // Without -nopad the command would append a padding block, and its output would be longer
      // than that of the functions tested here.
      auto run =
          test::runShell("openssl enc -aes-" + std::to_string(keySize * 8) + "-cbc -nopad -K " + hex(key) + " -iv " +
                         hex(iv) + " -in '" + folder.file("plain") + "' -out '" + folder.file("cipher") + "'");
      ASSERT_EQ(run.status, 0) << run.text;
      const Bytes expected = test::readWholeFile(folder.file("cipher"));
      ASSERT_EQ(expected.size(), size);

      SCOPED_TRACE("AES-" + std::to_string(keySize * 8) + " over " + std::to_string(size) + " bytes");
      AesKey aes(key.data(), key.size());
      Bytes out(size);
      ASSERT_TRUE(aesCbcEncrypt(aes, iv.data(), data.data(), size, out.data()));
      EXPECT_EQ(hex(out), hex(expected));
      // Decrypts the ciphertext openssl made, not the one from above, so an error shared by both
      // directions here cannot cancel itself out.
      ASSERT_TRUE(aesCbcDecrypt(aes, iv.data(), expected.data(), size, out.data()));
      EXPECT_EQ(hex(out), hex(data));

      // The streaming encryptor in pieces of whole blocks of random counts,
      // out of place.
      for (bool instructions : {true, false}) {
        AesCbcEncryptor encryptor(key.data(), key.size(), iv.data(), instructions);
        Bytes streamed(size);
        for (std::size_t at = 0; at < size;) {
          // A piece is 0 to 4 blocks. Zero is a valid draw: the call must then leave the chaining
          // as it is, and the loop draws again. What remains is a multiple of 16, so cutting the
          // last piece still leaves whole blocks.
          const std::size_t piece = std::min(size - at, 16 * (random() % 5));
          encryptor.process(data.data() + at, streamed.data() + at, piece);
          at += piece;
        }
        EXPECT_EQ(hex(streamed), hex(expected)) << instructions;
      }
    }
  }
}

}  // namespace
}  // namespace pdffilter
