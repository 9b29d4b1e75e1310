#include "crypto/Rc4.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The x86 builds run whole groups through a loop written in assembly (below);
// sanitizer builds and other processors take the portable loop, which gives
// the same bytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PDFFILTER_RC4_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PDFFILTER_RC4_SANITIZED 1
#endif
#endif
#if defined(__GNUC__) && defined(__OPTIMIZE__) && !defined(PDFFILTER_RC4_SANITIZED) && \
    (defined(__i386__) || defined(__x86_64__))
#define PDFFILTER_RC4_X86 1
#endif

namespace pdffilter {

namespace {

// Bytes per group: the i positions of a group that starts at a multiple of
// it never wrap around the table.
constexpr unsigned kGroup = 8;

// The cipher's step, byte by byte; i and j are 0 to 255.
void cipherBytes(std::uint8_t* s, unsigned& i, unsigned& j, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t size) {
  unsigned a = i, b = j;
  for (std::size_t k = 0; k < size; ++k) {
    a = (a + 1) & 0xFF;
    const unsigned x = s[a];
    b = (b + x) & 0xFF;
    const unsigned y = s[b];
    s[a] = static_cast<std::uint8_t>(y);
    s[b] = static_cast<std::uint8_t>(x);
    out[k] = static_cast<std::uint8_t>(in[k] ^ s[(x + y) & 0xFF]);
  }
  i = a;
  j = b;
}

#ifdef PDFFILTER_RC4_X86

// Why assembly: the step's one loop-carried chain is j += s[i].  Loaded after
// the previous step's store to s[j], s[i] waits for that store (they meet one
// time in 256, often enough for the processor to stop guessing), and the
// chain grows to a load per byte.  Here the next s[i] is read before the
// step's stores; when s[j] was that very byte, the next s[i] is the value
// just stored there, the current s[i].  No compiler keeps the seven values
// of the loop in the i686's seven registers.
//
// Operands: t the table, n the group's first i, j, a and b the current and
// the next s[i] (their roles alternate byte by byte), y s[j], then the key
// byte, then a scratch value.  Byte d: the stores, the output, then the test
// of j against the next i, whose rare hit branches out to mend the next
// s[i].  Labels: 8d is the mending for byte d, 8d9 the way back.
// clang-format off
#define RC4_STEP(d, dn, X, NX, OUT)                     \
  "addb %b[" #X "], %b[j]\n\t"                          \
  "movzbl (%[t],%[j]), %k[y]\n\t"                       \
  "movzbl " #dn "(%[t],%[n]), %k[" #NX "]\n\t"          \
  "movb %b[y], " #d "(%[t],%[n])\n\t"                   \
  "movb %b[" #X "], (%[t],%[j])\n\t"                    \
  "addb %b[" #X "], %b[y]\n\t"                          \
  "movzbl (%[t],%[y]), %k[y]\n\t"                       \
  OUT(d)                                                \
  "leal " #dn "(%[n]), %k[y]\n\t"                       \
  "cmpl %k[y], %k[j]\n\t"                               \
  "je 8" #d "f\n\t"                                     \
  "8" #d "9:\n\t"
#define RC4_MEND(d, X, NX)                              \
  "8" #d ":\n\t"                                        \
  "movl %k[" #X "], %k[" #NX "]\n\t"                    \
  "jmp 8" #d "9b\n\t"
// The last byte of a group: n moves on to the next group once the store to
// s[i] is made, and the first s[i] of the next group is read before the
// store to s[j].
#define RC4_LAST_STEP(OUT)                              \
  "addb %b[b], %b[j]\n\t"                               \
  "movzbl (%[t],%[j]), %k[y]\n\t"                       \
  "movb %b[y], 7(%[t],%[n])\n\t"                        \
  "addl $8, %k[n]\n\t"                                  \
  "andl $255, %k[n]\n\t"                                \
  "movzbl (%[t],%[n]), %k[a]\n\t"                       \
  "movb %b[b], (%[t],%[j])\n\t"                         \
  "addb %b[b], %b[y]\n\t"                               \
  "movzbl (%[t],%[y]), %k[y]\n\t"                       \
  OUT(7)                                                \
  "cmpl %k[n], %k[j]\n\t"                               \
  "je 87f\n\t"                                          \
  "879:\n\t"
#define RC4_GROUP(OUT)                                  \
  RC4_STEP(0, 1, a, b, OUT)                             \
  RC4_STEP(1, 2, b, a, OUT)                             \
  RC4_STEP(2, 3, a, b, OUT)                             \
  RC4_STEP(3, 4, b, a, OUT)                             \
  RC4_STEP(4, 5, a, b, OUT)                             \
  RC4_STEP(5, 6, b, a, OUT)                             \
  RC4_STEP(6, 7, a, b, OUT)                             \
  RC4_LAST_STEP(OUT)
#define RC4_MENDS                                       \
  RC4_MEND(0, a, b)                                     \
  RC4_MEND(1, b, a)                                     \
  RC4_MEND(2, a, b)                                     \
  RC4_MEND(3, b, a)                                     \
  RC4_MEND(4, a, b)                                     \
  RC4_MEND(5, b, a)                                     \
  RC4_MEND(6, a, b)                                     \
  RC4_MEND(7, b, a)
// clang-format on

// Whole groups; entered with i + 1 a multiple of kGroup.
void cipherGroups(std::uint8_t* s, unsigned& i, unsigned& j, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t groups) {
  std::uintptr_t n = (i + 1) & 0xFF, jj = j, a, b, y;
#if defined(__x86_64__)
#define RC4_OUT(d) "xorb " #d "(%[in]), %b[y]\n\tmovb %b[y], " #d "(%[out])\n\t"
  const std::uint8_t* const end = in + groups * kGroup;
  asm volatile(
      "movzbl (%[t],%[n]), %k[a]\n\t"
      "1:\n\t" RC4_GROUP(RC4_OUT)
      "add $8, %[in]\n\t"
      "add $8, %[out]\n\t"
      "cmp %[end], %[in]\n\t"
      "jne 1b\n\t"
      "jmp 9f\n\t" RC4_MENDS "9:\n\t"
      : [in] "+S"(in), [out] "+D"(out), [n] "+r"(n), [j] "+r"(jj), [a] "=&r"(a), [b] "=&r"(b), [y] "=&r"(y)
      : [t] "b"(s), [end] "r"(end)
      : "memory", "cc");
#else
  // The loop takes all seven registers, the frame pointer's too, which it
  // saves on the stack beside the end of the data; none is left for a
  // second data pointer, so the data is ciphered in place.  The frame
  // pointer's register holds the data pointer, not the table: with the
  // table on it the loop ran ten times slower on the build machine's
  // processor.
#define RC4_OUT(d) "xorb %b[y], " #d "(%%ebp)\n\t"
  if (in != out) std::memcpy(out, in, groups * kGroup);
  std::uint8_t* const start = out;
  std::uint8_t* const end = out + groups * kGroup;
  asm volatile(
      "movl %[start], %k[y]\n\t"
      "pushl %[end]\n\t"
      "pushl %%ebp\n\t"
      "movl %k[y], %%ebp\n\t"
      "movzbl (%[t],%[n]), %k[a]\n\t"
      "1:\n\t" RC4_GROUP(RC4_OUT)
      "addl $8, %%ebp\n\t"
      "cmpl 4(%%esp), %%ebp\n\t"
      "jne 1b\n\t"
      "jmp 9f\n\t" RC4_MENDS "9:\n\t"
      "popl %%ebp\n\t"
      "addl $4, %%esp\n\t"
      : [n] "+D"(n), [j] "+a"(jj), [a] "=&b"(a), [b] "=&c"(b), [y] "=&d"(y)
      : [t] "S"(s), [start] "m"(start), [end] "m"(end)
      : "memory", "cc");
#endif
  i = static_cast<unsigned>((n - 1) & 0xFF);
  j = static_cast<unsigned>(jj);
}

#else

void cipherGroups(std::uint8_t* s, unsigned& i, unsigned& j, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t groups) {
  cipherBytes(s, i, j, in, out, groups * kGroup);
}

#endif

}  // namespace

Rc4State::Rc4State(const std::uint8_t* key, std::size_t keySize) {
  for (int k = 0; k < 256; ++k) permutation_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + permutation_[k] + key[k % keySize]);
    std::swap(permutation_[k], permutation_[j]);
  }
}

void Rc4State::process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  unsigned i = i_, j = j_;
  // Single bytes up to a group boundary of i, the whole groups, the rest.
  const std::size_t head = std::min<std::size_t>(size, (kGroup - 1 - i % kGroup));
  cipherBytes(permutation_, i, j, in, out, head);
  const std::size_t groups = (size - head) / kGroup;
  if (groups > 0) cipherGroups(permutation_, i, j, in + head, out + head, groups);
  const std::size_t done = head + groups * kGroup;
  cipherBytes(permutation_, i, j, in + done, out + done, size - done);
  i_ = static_cast<std::uint8_t>(i);
  j_ = static_cast<std::uint8_t>(j);
}

}  // namespace pdffilter
