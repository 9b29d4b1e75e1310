/*
 * Computes SHA-256, SHA-384 and SHA-512 digests of data fed in pieces of any size. Each update
 * goes through absorb, which passes whole blocks to the transform and buffers the remainder;
 * finish pads the message by calling update itself, writes the state out big-endian and resets the
 * context for another message. SHA-384 and SHA-512 share Sha512Core and differ in their starting
 * words and in how much of the state is put out. The byte count is both the message length and the
 * buffer's fill level, so it must be advanced exactly once per update.
 */
#include "crypto/Sha2.h"

#include <cstring>

namespace pdffilter {

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first 80
// primes.  The 32-bit constants of SHA-256 are the high halves of the first
// 64, so they are taken from here rather than kept as a second table.
constexpr std::uint64_t kRound512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// The first 64 bits of the fractional parts of the square roots of the first
// eight primes; SHA-256 starts from their high halves.
constexpr std::uint64_t kInitial512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                          0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                          0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The same for the ninth to sixteenth primes.
constexpr std::uint64_t kInitial384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                          0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                          0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

// n must lie strictly between 0 and the word's width, because a shift by the full width is
// undefined; the callers pass constants within that range.
constexpr std::uint32_t rotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr std::uint64_t rotateRight(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter.
template <typename Word>
Word loadBigEndian(const std::uint8_t* p) {
  Word w = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) w = static_cast<Word>(w << 8) | p[i];
  return w;
}

// The top byte goes first: for a 32-bit word the shifts are 24, 16, 8 and 0.
template <typename Word>
void storeBigEndian(Word w, std::uint8_t* p) {
  for (std::size_t i = 0; i < sizeof(Word); ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * (sizeof(Word) - 1 - i)));
}

// Hands whole blocks to transform and keeps the rest in buffer, which already
// holds countBefore % kBlock bytes.
template <std::size_t kBlock, typename Transform>
void absorb(std::uint8_t* buffer, std::uint64_t countBefore, const void* data, std::size_t size, Transform transform) {
  // data may be null when size is 0, which memcpy does not allow.
  if (size == 0) return;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::size_t used = static_cast<std::size_t>(countBefore % kBlock);
  if (used != 0) {
    // With 64-byte blocks, 60 bytes held and 10 arriving, 4 complete the block and the other 6 end
    // up at the start of the buffer.
    std::size_t take = kBlock - used < size ? kBlock - used : size;
    std::memcpy(buffer + used, in, take);
    in += take;
    size -= take;
    // The block is still short, so all the input has been taken and the transform must wait.
    if (used + take < kBlock) return;
    transform(buffer);
  }
  // Whole blocks are hashed straight from the caller's memory, without passing through the buffer.
  for (; size >= kBlock; in += kBlock, size -= kBlock) transform(in);
  // Fewer than kBlock bytes remain, and the buffer is empty or just consumed, so they go to its
  // start.
  std::memcpy(buffer, in, size);
}

}  // namespace

Sha256Context::Sha256Context() { reset(); }

// The buffer need not be cleared: a count of 0 marks its contents as unused.
void Sha256Context::reset() {
  byteCount_ = 0;
  for (int i = 0; i < 8; ++i) state_[i] = static_cast<std::uint32_t>(kInitial512[i] >> 32);
}

void Sha256Context::transform(const std::uint8_t block[64]) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian<std::uint32_t>(block + 4 * t);
  // Extends the block's 16 words to one per round. The sums wrap modulo 2^32, as the algorithm
  // requires, so the words must stay unsigned and exactly 32 bits wide.
  for (int t = 16; t < 64; ++t) {
    std::uint32_t s0 = rotateRight(w[t - 15], 7) ^ rotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
    std::uint32_t s1 = rotateRight(w[t - 2], 17) ^ rotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; ++t) {
    std::uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                       static_cast<std::uint32_t>(kRound512[t] >> 32) + w[t];
    std::uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The words move down one place, from h back to a, so that each is copied before it is
    // overwritten; t1 and t2 were taken from the old values.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the previous state, not stored over it; this chains the blocks
  // and keeps the compression from being run backwards.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256Context::update(const void* data, std::size_t size) {
  // absorb needs the count from before this piece to know how full the buffer is.
  std::uint64_t before = byteCount_;
  byteCount_ += size;
  absorb<64>(buffer_, before, data, size, [this](const std::uint8_t* block) { transform(block); });
}

void Sha256Context::finish(std::uint8_t digest[kDigestSize]) {
  // The length field counts bits modulo 2^64.
  std::uint64_t bits = byteCount_ << 3;
  static const std::uint8_t pad[64] = {0x80};
  std::size_t used = static_cast<std::size_t>(byteCount_ % 64);
  // Pads to 8 bytes short of a block end. With 55 bytes used one byte is enough; with 56 the
  // length no longer fits, so 64 are added and it goes into a further block. The bit count had to
  // be taken earlier, because this update advances byteCount_.
  update(pad, used < 56 ? 56 - used : 120 - used);
  std::uint8_t length[8];
  storeBigEndian(bits, length);
  // This fills the last block exactly, so it is transformed before state_ is read below.
  update(length, 8);
  for (int i = 0; i < 8; ++i) storeBigEndian(state_[i], digest + 4 * i);
  reset();
}

void Sha256Context::digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]) {
  Sha256Context context;
  context.update(data, size);
  context.finish(out);
}

// initial_ is set before the body runs, and reset copies the starting words from it, here and
// after each finish.
Sha512Core::Sha512Core(const std::uint64_t (&initial)[8]) : initial_(initial) { reset(); }

void Sha512Core::reset() {
  byteCount_ = 0;
  std::memcpy(state_, initial_, sizeof state_);
}

namespace {

// The compression of one block; inlined into each form below.
[[gnu::always_inline]] inline void compress512(std::uint64_t state[8], const std::uint8_t block[128]) {
  std::uint64_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian<std::uint64_t>(block + 8 * t);
  // The same schedule as in SHA-256, but with 80 words, 64-bit sums and other rotation counts.
  for (int t = 16; t < 80; ++t) {
    std::uint64_t s0 = rotateRight(w[t - 15], 1) ^ rotateRight(w[t - 15], 8) ^ (w[t - 15] >> 7);
    std::uint64_t s1 = rotateRight(w[t - 2], 19) ^ rotateRight(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 80; ++t) {
    std::uint64_t t1 =
        h + (rotateRight(e, 14) ^ rotateRight(e, 18) ^ rotateRight(e, 41)) + ((e & f) ^ (~e & g)) + kRound512[t] + w[t];
    std::uint64_t t2 = (rotateRight(a, 28) ^ rotateRight(a, 34) ^ rotateRight(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Built for the target's baseline instructions, so it runs on any processor the build supports.
void compress512Portable(std::uint64_t state[8], const std::uint8_t block[128]) { compress512(state, block); }

#if defined(__i386__) && !defined(__SSE2__)
// The 32-bit build assumes no SSE2, so its 64-bit words live in register
// pairs; with SSE2 the compiler keeps them in vector registers, which
// takes about 40 % off a revision 6 password hash (mostly SHA-384/512).
__attribute__((target("sse2"))) void compress512Sse2(std::uint64_t state[8], const std::uint8_t block[128]) {
  compress512(state, block);
}

using Compress512 = void (*)(std::uint64_t*, const std::uint8_t*);

// The SSE2 form may be called only after this check, as a processor without SSE2 would fault on
// it. The init call lets the check work even before static constructors have run.
Compress512 chooseCompress512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? compress512Sse2 : compress512Portable;
}
#endif

}  // namespace

void Sha512Core::transform(const std::uint8_t block[128]) {
#if defined(__i386__) && !defined(__SSE2__)
  // Chosen on the first block and kept; the initialisation of a local static is thread-safe.
  static const Compress512 compress = chooseCompress512();
  compress(state_, block);
#else
  compress512Portable(state_, block);
#endif
}

void Sha512Core::update(const void* data, std::size_t size) {
  std::uint64_t before = byteCount_;
  byteCount_ += size;
  absorb<128>(buffer_, before, data, size, [this](const std::uint8_t* block) { transform(block); });
}

void Sha512Core::finish(std::uint8_t* out, std::size_t outSize) {
  // The length field is 128 bits; a 64-bit byte count fills it exactly.
  std::uint8_t length[16];
  // The high word takes the three bits that the shift by 3 below pushes out: 2^61 bytes are 2^64
  // bits, giving high word 1 and low word 0.
  storeBigEndian(byteCount_ >> 61, length);
  storeBigEndian(byteCount_ << 3, length + 8);
  static const std::uint8_t pad[128] = {0x80};
  std::size_t used = static_cast<std::size_t>(byteCount_ % 128);
  // The 16-byte length must end a block, so padding stops at byte 112: 111 bytes used need one
  // byte, 112 need 128, the whole of pad.
  update(pad, used < 112 ? 112 - used : 240 - used);
  update(length, 16);
  std::uint8_t full[64];
  for (int i = 0; i < 8; ++i) storeBigEndian(state_[i], full + 8 * i);
  // A shorter digest is the front of the full 64 bytes, as SHA-384's 48 are; the cap keeps a
  // larger outSize from reading past full.
  std::memcpy(out, full, outSize < sizeof full ? outSize : sizeof full);
  reset();
}

// A separate set of starting words makes a SHA-384 digest differ from a SHA-512 one cut short.
Sha384Context::Sha384Context() : core_(kInitial384) {}

void Sha384Context::digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]) {
  Sha384Context context;
  context.update(data, size);
  context.finish(out);
}

Sha512Context::Sha512Context() : core_(kInitial512) {}

// The context is local, so separate calls share no hashing state; data may be null when size is 0.
void Sha512Context::digest(const void* data, std::size_t size, std::uint8_t out[kDigestSize]) {
  Sha512Context context;
  context.update(data, size);
  context.finish(out);
}

}  // namespace pdffilter
