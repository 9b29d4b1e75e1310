#include "crypto/PasswordHash.h"

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Sha2.h"

namespace pdffilter {

void passwordHash(std::int32_t revision, const std::uint8_t* password, std::size_t size,
                  const std::uint8_t salt[kPasswordSaltSize], const std::uint8_t* userString,
                  std::uint8_t out[kPasswordHashSize]) {
  if (size > kHashedPasswordLimit) size = kHashedPasswordLimit;
  const std::size_t extraSize = userString != nullptr ? kUserStringSize : 0;
  Sha256Context sha256;
  if (size > 0) sha256.update(password, size);
  sha256.update(salt, kPasswordSaltSize);
  if (extraSize > 0) sha256.update(userString, extraSize);
  std::uint8_t hash[Sha512Context::kDigestSize];
  sha256.finish(hash);
  if (revision == 5) {
    std::memcpy(out, hash, kPasswordHashSize);
    return;
  }
  std::size_t hashSize = Sha256Context::kDigestSize;
  // One round's data: 64 copies of password, hash and extra; at most
  // 64 x (127 + 64 + 48) bytes.
  constexpr std::size_t kMaxRound = 64 * (kHashedPasswordLimit + Sha512Context::kDigestSize + kUserStringSize);
  std::uint8_t round[kMaxRound];
  std::uint8_t encrypted[kMaxRound];
  for (std::int32_t i = 0;; ++i) {
    std::size_t unit = size + hashSize + extraSize;
    std::uint8_t* p = round;
    for (int copy = 0; copy < 64; ++copy) {
      if (size > 0) std::memcpy(p, password, size);
      std::memcpy(p + size, hash, hashSize);
      if (extraSize > 0) std::memcpy(p + size + hashSize, userString, extraSize);
      p += unit;
    }
    // 64 copies make a multiple of 16 bytes whatever the unit.  With the
    // processor's AES instructions where it has them: the rounds' AES is a
    // large part of a revision 6 save's or password check's time.
    const std::size_t roundSize = unit * 64;
    AesCbcEncryptor(hash, 16, hash + 16).process(round, encrypted, roundSize);
    unsigned sum = 0;
    for (int k = 0; k < 16; ++k) sum += encrypted[k];
    switch (sum % 3) {
      case 0:
        Sha256Context::digest(encrypted, roundSize, hash);
        hashSize = Sha256Context::kDigestSize;
        break;
      case 1:
        Sha384Context::digest(encrypted, roundSize, hash);
        hashSize = Sha384Context::kDigestSize;
        break;
      default:
        Sha512Context::digest(encrypted, roundSize, hash);
        hashSize = Sha512Context::kDigestSize;
        break;
    }
    const std::int32_t rounds = i + 1;
    if (rounds >= 64 && encrypted[roundSize - 1] <= rounds - 32) break;
  }
  std::memcpy(out, hash, kPasswordHashSize);
}

}  // namespace pdffilter
