#pragma once

// The AES block cipher (FIPS 197) with 128-, 192- and 256-bit keys, and CBC
// over whole blocks: the encryption of the security handlers that use AES for
// strings and streams and the key-check step of the newest revision's hash.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

class AesKey {
 public:
  static constexpr std::size_t kBlockSize = 16;

  static constexpr bool supportsKeySize(std::size_t size) { return size == 16 || size == 24 || size == 32; }

  // keySize must be one that supportsKeySize accepts; any other throws
  // std::invalid_argument, as it is the caller's fault, never the file's.
  AesKey(const std::uint8_t* key, std::size_t keySize);

  // in and out may be the same block; neither needs any alignment.
  void encryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;
  void decryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;

  int rounds() const { return rounds_; }
  // Round key `round` (0 to rounds()) of the encryption schedule, its bytes
  // in the order the state takes them.
  void encryptionRoundKey(int round, std::uint8_t out[kBlockSize]) const;

 private:
  // Up to 15 round keys of four words each; the decryption schedule is the
  // encryption one reversed with the column mixing undone on the inner
  // rounds, so both directions run the same table-driven round shape.
  std::uint32_t encryptKeys_[60];
  std::uint32_t decryptKeys_[60];
  int rounds_;
};

// CBC over whole blocks, without padding.  size must be a multiple of 16;
// otherwise nothing is written and the result is false.  in and out may be
// the same buffer.  A message cut into pieces continues with its last
// ciphertext block as the next piece's iv.
[[nodiscard]] bool aesCbcEncrypt(const AesKey& key, const std::uint8_t iv[AesKey::kBlockSize], const std::uint8_t* in,
                                 std::size_t size, std::uint8_t* out);
[[nodiscard]] bool aesCbcDecrypt(const AesKey& key, const std::uint8_t iv[AesKey::kBlockSize], const std::uint8_t* in,
                                 std::size_t size, std::uint8_t* out);

// Whether this processor has the AES instructions that AesCbcEncryptor
// uses when it may.
bool aesInstructionsAvailable();

// CBC encryption of one message fed in whole blocks, the chain carried from
// one call to the next: the writer's streams, however they are cut.  With
// the processor's AES instructions (x86) when there are any, since a chain
// of blocks cannot be spread over several; the table-driven rounds
// otherwise, or when told to (so that both are tested on any machine).
class AesCbcEncryptor {
 public:
  AesCbcEncryptor(const std::uint8_t* key, std::size_t keySize, const std::uint8_t iv[AesKey::kBlockSize],
                  bool mayUseInstructions = true);

  // size must be a multiple of 16; in and out may be the same bytes.
  void process(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
  bool usesInstructions() const { return instructions_; }

 private:
  AesKey key_;
  // The encryption schedule as the instructions take it: each round key's
  // bytes in order.
  std::uint8_t roundKeys_[15 * AesKey::kBlockSize];
  std::uint8_t chain_[AesKey::kBlockSize];
  int rounds_;
  bool instructions_;
};

}  // namespace pdffilter
