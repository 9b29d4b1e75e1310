#include "crypto/Aes.h"

#include <array>
#include <cstring>
#include <stdexcept>

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#include <wmmintrin.h>
#define PDFFILTER_AES_INSTRUCTIONS 1
#endif

namespace pdffilter {

namespace {

// The tables are computed at compile time from the field arithmetic rather
// than typed in, so a mistyped entry cannot hide in a row no vector reaches.
constexpr std::uint8_t xtime(std::uint8_t x) {
  // Doubles x in the cipher's byte field: a bit shifted out of the top is folded back in as 0x1b,
  // so 0x80 becomes 0x1b while 0x40 becomes 0x80.
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0));
}

// Adds, by exclusive or, the doublings of a that the set bits of b select. For multiply(0x80, 3)
// the product is first 0x80, then a becomes 0x1b, and the result is 0x9b.
constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b != 0; b >>= 1, a = xtime(a)) {
    if ((b & 1) != 0) product ^= a;
  }
  return product;
}

constexpr std::uint8_t rotateByte(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// n must lie between 1 and 31, as a shift by 32 is undefined; this is why row 0 is looked up
// without a rotation.
constexpr std::uint32_t rotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return static_cast<std::uint32_t>(b0) << 24 | static_cast<std::uint32_t>(b1) << 16 |
         static_cast<std::uint32_t>(b2) << 8 | b3;
}

struct Tables {
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> inverseSbox{};
  // A column word holds rows 0 to 3 from the high byte down.  encrypt[x] is
  // the column that S(x) in row 0 contributes after the mixing; the other
  // rows are the same word rotated, so one table serves all four.
  std::array<std::uint32_t, 256> encrypt{};
  std::array<std::uint32_t, 256> decrypt{};
};

// Works in two passes, as the second reads inverseSbox, which is complete only once the first has
// visited all 256 values.
constexpr Tables makeTables() {
  Tables t;
  for (int x = 0; x < 256; ++x) {
    // The multiplicative inverse is x^254; zero maps to zero.
    std::uint8_t inverse = 1, square = static_cast<std::uint8_t>(x);
    // Square and multiply: 254 is 11111110 in binary, so the factors x^2, x^4 and so on up to
    // x^128 are multiplied together, and their exponents add up to 254.
    for (int e = 254; e != 0; e >>= 1, square = multiply(square, square)) {
      if ((e & 1) != 0) inverse = multiply(inverse, square);
    }
    if (x == 0) inverse = 0;
    // For x = 1 the inverse is 1, the rotations give 2, 4, 8 and 0x10, together 0x1f, and with
    // 0x63 the entry is 0x7c.
    auto s = static_cast<std::uint8_t>(inverse ^ rotateByte(inverse, 1) ^ rotateByte(inverse, 2) ^
                                       rotateByte(inverse, 3) ^ rotateByte(inverse, 4) ^ 0x63);
    t.sbox[x] = s;
    t.inverseSbox[s] = static_cast<std::uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    std::uint8_t s = t.sbox[x], i = t.inverseSbox[x];
    // For x = 0, s is 0x63, its double 0xc6 and its triple 0xa5, so the entry is 0xc66363a5.
    t.encrypt[x] = word(multiply(s, 2), s, s, multiply(s, 3));
    t.decrypt[x] = word(multiply(i, 14), multiply(i, 9), multiply(i, 13), multiply(i, 11));
  }
  return t;
}

constexpr Tables kTables = makeTables();

std::uint32_t load(const std::uint8_t* p) { return word(p[0], p[1], p[2], p[3]); }

void store(std::uint32_t w, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}

// Row 0 is the highest byte, matching load and word; the order is the same on every machine
// because it rests on shifts.
std::uint8_t byteOf(std::uint32_t w, int row) { return static_cast<std::uint8_t>(w >> (24 - 8 * row)); }

std::uint32_t subWord(std::uint32_t w) {
  const auto& s = kTables.sbox;
  return word(s[byteOf(w, 0)], s[byteOf(w, 1)], s[byteOf(w, 2)], s[byteOf(w, 3)]);
}

// Applies the inverse column mixing to one word. It is needed only for the decryption keys, as the
// decrypt table already contains the mixing for the data.
std::uint32_t inverseMixColumn(std::uint32_t w) {
  std::uint8_t a[4] = {byteOf(w, 0), byteOf(w, 1), byteOf(w, 2), byteOf(w, 3)};
  std::uint8_t r[4];
  for (int row = 0; row < 4; ++row) {
    r[row] = multiply(a[row], 14) ^ multiply(a[(row + 1) & 3], 11) ^ multiply(a[(row + 2) & 3], 13) ^
             multiply(a[(row + 3) & 3], 9);
  }
  return word(r[0], r[1], r[2], r[3]);
}

// One cipher run over a block.  kStep is 1 for encryption, where row r of
// column c comes from column c + r (the row shift), and 3 for decryption,
// where it comes from column c - r.  The columns are written out so that every
// look-up index is a constant.
template <int kStep>
void runRounds(const std::uint32_t* keys, int rounds, const std::array<std::uint32_t, 256>& table,
               const std::array<std::uint8_t, 256>& lastBox, const std::uint8_t in[16], std::uint8_t out[16]) {
  // Gives the column that a row's byte is taken from. For column 3, row 1, encryption reads column
  // 0 and decryption column 2; a step of 3 equals -1 modulo 4 and keeps the index from going
  // negative.
  constexpr auto from = [](int column, int row) { return (column + row * kStep) & 3; };
  auto mixed = [&table](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return table[byteOf(a, 0)] ^ rotateRight(table[byteOf(b, 1)], 8) ^ rotateRight(table[byteOf(c, 2)], 16) ^
           rotateRight(table[byteOf(d, 3)], 24);
  };
  // The last round substitutes and shifts but does not mix, so it needs the plain byte box instead
  // of the merged table.
  auto substituted = [&lastBox](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return word(lastBox[byteOf(a, 0)], lastBox[byteOf(b, 1)], lastBox[byteOf(c, 2)], lastBox[byteOf(d, 3)]);
  };
  // The whole input is loaded before anything is stored, so in and out may be the same block;
  // aesCbcEncrypt relies on this.
  std::uint32_t s0 = load(in) ^ keys[0], s1 = load(in + 4) ^ keys[1];
  std::uint32_t s2 = load(in + 8) ^ keys[2], s3 = load(in + 12) ^ keys[3];
  for (int round = 1; round < rounds; ++round) {
    const std::uint32_t* k = keys + 4 * round;
    // Every new column draws on all four old ones, so the old state is copied before s0 is
    // overwritten.
    const std::uint32_t v[4] = {s0, s1, s2, s3};
    s0 = mixed(v[from(0, 0)], v[from(0, 1)], v[from(0, 2)], v[from(0, 3)]) ^ k[0];
    s1 = mixed(v[from(1, 0)], v[from(1, 1)], v[from(1, 2)], v[from(1, 3)]) ^ k[1];
    s2 = mixed(v[from(2, 0)], v[from(2, 1)], v[from(2, 2)], v[from(2, 3)]) ^ k[2];
    s3 = mixed(v[from(3, 0)], v[from(3, 1)], v[from(3, 2)], v[from(3, 3)]) ^ k[3];
  }
  const std::uint32_t* k = keys + 4 * rounds;
  const std::uint32_t v[4] = {s0, s1, s2, s3};
  store(substituted(v[from(0, 0)], v[from(0, 1)], v[from(0, 2)], v[from(0, 3)]) ^ k[0], out);
  store(substituted(v[from(1, 0)], v[from(1, 1)], v[from(1, 2)], v[from(1, 3)]) ^ k[1], out + 4);
  store(substituted(v[from(2, 0)], v[from(2, 1)], v[from(2, 2)], v[from(2, 3)]) ^ k[2], out + 8);
  store(substituted(v[from(3, 0)], v[from(3, 1)], v[from(3, 2)], v[from(3, 3)]) ^ k[3], out + 12);
}

}  // namespace

// Expands the key into 4 words for each round plus 4 for the start: 16 bytes are 4 words, giving
// 10 rounds and 44 words; 32 bytes are 8 words, giving 14 rounds and 60 words. Another size throws
// before any schedule is written.
AesKey::AesKey(const std::uint8_t* key, std::size_t keySize) {
  if (!supportsKeySize(keySize)) throw std::invalid_argument("AES key size must be 16, 24 or 32 bytes");
  const int keyWords = static_cast<int>(keySize / 4);
  rounds_ = keyWords + 6;
  const int words = 4 * (rounds_ + 1);
  for (int i = 0; i < keyWords; ++i) encryptKeys_[i] = load(key + 4 * i);
  std::uint8_t roundConstant = 1;
  for (int i = keyWords; i < words; ++i) {
    std::uint32_t w = encryptKeys_[i - 1];
    if (i % keyWords == 0) {
      // At the start of each key-length group the previous word is rotated by one byte,
      // substituted and combined with a constant that doubles each time in the byte field.
      w = subWord((w << 8) | (w >> 24)) ^ static_cast<std::uint32_t>(roundConstant) << 24;
      roundConstant = xtime(roundConstant);
    } else if (keyWords > 6 && i % keyWords == 4) {
      // Reached only with 32 byte keys, whose groups of 8 words get a second substitution halfway.
      w = subWord(w);
    }
    encryptKeys_[i] = encryptKeys_[i - keyWords] ^ w;
  }
  // Decryption uses the round keys in reverse order. The decrypt table mixes the data before the
  // key is added, so the inner keys must be mixed in the same way; the first and last are added
  // outside any mixing and stay as they are.
  for (int round = 0; round <= rounds_; ++round) {
    const std::uint32_t* from = encryptKeys_ + 4 * (rounds_ - round);
    std::uint32_t* to = decryptKeys_ + 4 * round;
    bool inner = round != 0 && round != rounds_;
    for (int c = 0; c < 4; ++c) to[c] = inner ? inverseMixColumn(from[c]) : from[c];
  }
}

void AesKey::encryptionRoundKey(int round, std::uint8_t out[kBlockSize]) const {
  for (int c = 0; c < 4; ++c) store(encryptKeys_[4 * round + c], out + 4 * c);
}

void AesKey::encryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const {
  runRounds<1>(encryptKeys_, rounds_, kTables.encrypt, kTables.sbox, in, out);
}

void AesKey::decryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const {
  runRounds<3>(decryptKeys_, rounds_, kTables.decrypt, kTables.inverseSbox, in, out);
}

// Encrypts whole blocks without padding: a size that is no multiple of 16 returns false with
// nothing written, and a size of 0 returns true. The caller's iv is left unchanged, so continuing
// a stream takes the last cipher block as the next iv.
bool aesCbcEncrypt(const AesKey& key, const std::uint8_t iv[AesKey::kBlockSize], const std::uint8_t* in,
                   std::size_t size, std::uint8_t* out) {
  if (size % AesKey::kBlockSize != 0) return false;
  std::uint8_t chain[AesKey::kBlockSize];
  std::memcpy(chain, iv, sizeof chain);
  for (std::size_t at = 0; at < size; at += AesKey::kBlockSize) {
    // Each plain block is combined with the previous cipher block, or with the iv for the first,
    // and the encrypted result becomes the next chaining value.
    for (std::size_t i = 0; i < AesKey::kBlockSize; ++i) chain[i] ^= in[at + i];
    key.encryptBlock(chain, chain);
    std::memcpy(out + at, chain, sizeof chain);
  }
  return true;
}

// Reverses aesCbcEncrypt under the same size rule. Padding is neither checked nor removed, so a
// true result says nothing about whether the key was right.
bool aesCbcDecrypt(const AesKey& key, const std::uint8_t iv[AesKey::kBlockSize], const std::uint8_t* in,
                   std::size_t size, std::uint8_t* out) {
  if (size % AesKey::kBlockSize != 0) return false;
  std::uint8_t chain[AesKey::kBlockSize], cipher[AesKey::kBlockSize];
  std::memcpy(chain, iv, sizeof chain);
  for (std::size_t at = 0; at < size; at += AesKey::kBlockSize) {
    // Kept before the block is written, as out may be in.
    std::memcpy(cipher, in + at, sizeof cipher);
    key.decryptBlock(cipher, out + at);
    for (std::size_t i = 0; i < AesKey::kBlockSize; ++i) out[at + i] ^= chain[i];
    // The next block is unchained with this block's cipher bytes, not with the plain bytes just
    // written.
    std::memcpy(chain, cipher, sizeof chain);
  }
  return true;
}

}  // namespace pdffilter

namespace pdffilter {

namespace {

#ifdef PDFFILTER_AES_INSTRUCTIONS
// The chain is one dependent run of rounds per block, so the instructions'
// latency is the speed: nothing to interleave.
__attribute__((target("aes,sse2"))) void cbcWithInstructions(const std::uint8_t* roundKeys, int rounds,
                                                             std::uint8_t chainBytes[16], const std::uint8_t* in,
                                                             std::uint8_t* out, std::size_t size) {
  __m128i keys[15];
  for (int r = 0; r <= rounds; ++r) {
    keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r));
  }
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainBytes));
  for (std::size_t at = 0; at < size; at += 16) {
    __m128i block = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), chain);
    block = _mm_xor_si128(block, keys[0]);
    for (int r = 1; r < rounds; ++r) block = _mm_aesenc_si128(block, keys[r]);
    chain = _mm_aesenclast_si128(block, keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chainBytes), chain);
}
#endif

}  // namespace

bool aesInstructionsAvailable() {
#ifdef PDFFILTER_AES_INSTRUCTIONS
  // The processor model is read at load time, unless this runs before it.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  }();
  return available;
#else
  return false;
#endif
}

AesCbcEncryptor::AesCbcEncryptor(const std::uint8_t* key, std::size_t keySize,
                                 const std::uint8_t iv[AesKey::kBlockSize], bool mayUseInstructions)
    : key_(key, keySize), rounds_(key_.rounds()), instructions_(mayUseInstructions && aesInstructionsAvailable()) {
  for (int r = 0; r <= rounds_; ++r) key_.encryptionRoundKey(r, roundKeys_ + AesKey::kBlockSize * r);
  std::memcpy(chain_, iv, sizeof chain_);
}

void AesCbcEncryptor::process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  size -= size % AesKey::kBlockSize;
#ifdef PDFFILTER_AES_INSTRUCTIONS
  if (instructions_) {
    cbcWithInstructions(roundKeys_, rounds_, chain_, in, out, size);
    return;
  }
#endif
  for (std::size_t at = 0; at < size; at += AesKey::kBlockSize) {
    for (std::size_t i = 0; i < AesKey::kBlockSize; ++i) chain_[i] ^= in[at + i];
    key_.encryptBlock(chain_, chain_);
    std::memcpy(out + at, chain_, sizeof chain_);
  }
}

}  // namespace pdffilter
