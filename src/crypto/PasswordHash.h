#pragma once

// The password hash of the AES-256 security handler: revision 5's one
// SHA-256, or revision 6's SHA-256 followed by rounds of AES-128 and SHA-2.
// Both the reader's password check and the writer's set-up use it.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

constexpr std::size_t kPasswordHashSize = 32;
constexpr std::size_t kPasswordSaltSize = 8;
// The U string, which the owner's hashes take in: hash, two salts.
constexpr std::size_t kUserStringSize = 48;
// Revisions 5 and 6 take at most this many bytes of a password.
constexpr std::size_t kHashedPasswordLimit = 127;

// password: size bytes (at most the limit; more are not read), null when
// size is 0.  userString: the 48-byte U for the owner's hashes, else null.
void passwordHash(std::int32_t revision, const std::uint8_t* password, std::size_t size,
                  const std::uint8_t salt[kPasswordSaltSize], const std::uint8_t* userString,
                  std::uint8_t out[kPasswordHashSize]);

}  // namespace pdffilter
