#include "host/kit/CcittEncoder.h"

#include <cstring>
#include <utility>

#include "base/HostOperations.h"
#include "host/kernel/HostBitmap.h"
#include "host/kit/BilevelRows.h"

namespace pdffilter::host {

namespace {

struct Code {
  std::uint16_t bits;
  std::uint8_t length;
};

// A code written as its bit string, most significant bit first.
constexpr Code code(const char* text) {
  Code c{0, 0};
  for (; *text != 0; ++text) {
    c.bits = static_cast<std::uint16_t>((c.bits << 1) | (*text == '1' ? 1 : 0));
    ++c.length;
  }
  return c;
}

// Terminating codes for runs of 0 to 63 pixels.
constexpr Code kWhiteTerminating[64] = {
    code("00110101"), code("000111"),   code("0111"),     code("1000"),     code("1011"),     code("1100"),
    code("1110"),     code("1111"),     code("10011"),    code("10100"),    code("00111"),    code("01000"),
    code("001000"),   code("000011"),   code("110100"),   code("110101"),   code("101010"),   code("101011"),
    code("0100111"),  code("0001100"),  code("0001000"),  code("0010111"),  code("0000011"),  code("0000100"),
    code("0101000"),  code("0101011"),  code("0010011"),  code("0100100"),  code("0011000"),  code("00000010"),
    code("00000011"), code("00011010"), code("00011011"), code("00010010"), code("00010011"), code("00010100"),
    code("00010101"), code("00010110"), code("00010111"), code("00101000"), code("00101001"), code("00101010"),
    code("00101011"), code("00101100"), code("00101101"), code("00000100"), code("00000101"), code("00001010"),
    code("00001011"), code("01010010"), code("01010011"), code("01010100"), code("01010101"), code("00100100"),
    code("00100101"), code("01011000"), code("01011001"), code("01011010"), code("01011011"), code("01001010"),
    code("01001011"), code("00110010"), code("00110011"), code("00110100"),
};

constexpr Code kBlackTerminating[64] = {
    code("0000110111"),   code("010"),          code("11"),           code("10"),           code("011"),
    code("0011"),         code("0010"),         code("00011"),        code("000101"),       code("000100"),
    code("0000100"),      code("0000101"),      code("0000111"),      code("00000100"),     code("00000111"),
    code("000011000"),    code("0000010111"),   code("0000011000"),   code("0000001000"),   code("00001100111"),
    code("00001101000"),  code("00001101100"),  code("00000110111"),  code("00000101000"),  code("00000010111"),
    code("00000011000"),  code("000011001010"), code("000011001011"), code("000011001100"), code("000011001101"),
    code("000001101000"), code("000001101001"), code("000001101010"), code("000001101011"), code("000011010010"),
    code("000011010011"), code("000011010100"), code("000011010101"), code("000011010110"), code("000011010111"),
    code("000001101100"), code("000001101101"), code("000011011010"), code("000011011011"), code("000001010100"),
    code("000001010101"), code("000001010110"), code("000001010111"), code("000001100100"), code("000001100101"),
    code("000001010010"), code("000001010011"), code("000000100100"), code("000000110111"), code("000000111000"),
    code("000000100111"), code("000000101000"), code("000001011000"), code("000001011001"), code("000000101011"),
    code("000000101100"), code("000001011010"), code("000001100110"), code("000001100111"),
};

// Make-up codes for 64, 128, ... 1728 pixels.
constexpr Code kWhiteMakeup[27] = {
    code("11011"),     code("10010"),     code("010111"),    code("0110111"),   code("00110110"),  code("00110111"),
    code("01100100"),  code("01100101"),  code("01101000"),  code("01100111"),  code("011001100"), code("011001101"),
    code("011010010"), code("011010011"), code("011010100"), code("011010101"), code("011010110"), code("011010111"),
    code("011011000"), code("011011001"), code("011011010"), code("011011011"), code("010011000"), code("010011001"),
    code("010011010"), code("011000"),    code("010011011"),
};

constexpr Code kBlackMakeup[27] = {
    code("0000001111"),    code("000011001000"),  code("000011001001"),  code("000001011011"),  code("000000110011"),
    code("000000110100"),  code("000000110101"),  code("0000001101100"), code("0000001101101"), code("0000001001010"),
    code("0000001001011"), code("0000001001100"), code("0000001001101"), code("0000001110010"), code("0000001110011"),
    code("0000001110100"), code("0000001110101"), code("0000001110110"), code("0000001110111"), code("0000001010010"),
    code("0000001010011"), code("0000001010100"), code("0000001010101"), code("0000001011010"), code("0000001011011"),
    code("0000001100100"), code("0000001100101"),
};

// Make-up codes for 1792 to 2560 pixels, the same for both colours.
constexpr Code kExtendedMakeup[13] = {
    code("00000001000"),  code("00000001100"),  code("00000001101"),  code("000000010010"), code("000000010011"),
    code("000000010100"), code("000000010101"), code("000000010110"), code("000000010111"), code("000000011100"),
    code("000000011101"), code("000000011110"), code("000000011111"),
};

constexpr Code kEol = code("000000000001");
constexpr Code kPass = code("0001");
constexpr Code kHorizontal = code("001");
// Vertical modes for a1 - b1 = -3 .. 3.
constexpr Code kVertical[7] = {
    code("0000010"), code("000010"), code("010"), code("1"), code("011"), code("000011"), code("0000011"),
};

constexpr std::int32_t kLongestMakeup = 2560;
// Copies of the imaginary changing element past the last pixel that end
// each line's list, so that every search stops on one of each colour.
constexpr std::int32_t kSentinels = 4;

// Bytes b[0..3] as one word, the first byte in the high bits.
inline std::uint32_t bigEndianWord(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

CcittEncoder::CcittEncoder(const Options& options, std::int32_t width, ByteSink& sink)
    : options_(options), width_(width), bits_(sink) {
  if (options_.k < 1) options_.k = 1;
  // Room for a change at every pixel; the line above the first is all
  // white, nothing but sentinels.
  current_.assign(static_cast<std::size_t>(width_) + kSentinels, width_);
  reference_.assign(static_cast<std::size_t>(width_) + kSentinels, width_);
}

bool CcittEncoder::optionsForFormat(std::int32_t format, Options* options) {
  switch (format) {
    case kFormatFaxG3OneD: *options = Options{Scheme::T4OneD, 1, false}; return true;
    case kFormatFaxG3TwoD: *options = Options{Scheme::T4TwoD, 1, true}; return true;
    case kFormatFaxG4: *options = Options{Scheme::T6, 1, false}; return true;
    default: return false;
  }
}

bool CcittEncoder::encodeBitmap(const HostBitmap& bitmap, const Options& options, ByteSink& sink) {
  BilevelRows rows(bitmap, true);
  CcittEncoder encoder(options, bitmap.width, sink);
  for (std::int32_t y = 0; y < bitmap.height; ++y) encoder.encodeRow(rows.row(y));
  return encoder.finish();
}

void CcittEncoder::findChanges(const std::uint8_t* row, std::vector<std::int32_t>& changes) const {
  // A pixel is a changing element when it differs from the one before it
  // (white before the first): the set bits of the row XOR the row shifted
  // by one, taken a word at a time.  The vector has room for every pixel
  // and the sentinels, and keeps that size.
  const std::int32_t rowBytes = static_cast<std::int32_t>((static_cast<std::int64_t>(width_) + 7) / 8);
  std::int32_t* out = changes.data();
  std::uint32_t previousBit = 0;
  for (std::int32_t at = 0; at < rowBytes; at += 4) {
    std::uint32_t word;
    if (at + 4 <= rowBytes) {
      word = bigEndianWord(row + at);
    } else {
      std::uint8_t tail[4] = {0, 0, 0, 0};
      std::memcpy(tail, row + at, static_cast<std::size_t>(rowBytes - at));
      word = bigEndianWord(tail);
    }
    std::uint32_t edges = word ^ ((word >> 1) | (previousBit << 31));
    previousBit = word & 1;
    const std::int32_t base = at * 8;
    while (edges != 0) {
      const std::int32_t bit = __builtin_clz(edges);
      *out++ = base + bit;
      edges &= ~(0x80000000u >> bit);
    }
  }
  // Bits past the width may hold anything: no change counts there.
  while (out > changes.data() && out[-1] >= width_) --out;
  // Sentinels: the imaginary changing element past the last pixel, in
  // both colours and again for the elements after it.
  for (std::int32_t i = 0; i < kSentinels; ++i) *out++ = width_;
}

void CcittEncoder::putRun(std::int32_t run, bool black) {
  while (run >= kLongestMakeup) {
    bits_.put(kExtendedMakeup[12].bits, kExtendedMakeup[12].length);
    run -= kLongestMakeup;
  }
  if (run >= 64) {
    std::int32_t units = run / 64;
    const Code& makeup = units <= 27 ? (black ? kBlackMakeup : kWhiteMakeup)[units - 1] : kExtendedMakeup[units - 28];
    bits_.put(makeup.bits, makeup.length);
    run -= units * 64;
  }
  const Code& terminating = (black ? kBlackTerminating : kWhiteTerminating)[run];
  bits_.put(terminating.bits, terminating.length);
}

void CcittEncoder::putEol() { bits_.put(kEol.bits, kEol.length); }

void CcittEncoder::codeOneD() {
  std::int32_t position = 0;
  bool black = false;
  for (std::size_t i = 0; current_[i] < width_; ++i) {
    putRun(current_[i] - position, black);
    position = current_[i];
    black = !black;
  }
  putRun(width_ - position, black);
}

void CcittEncoder::codeTwoD() {
  const std::int32_t* coding = current_.data();
  const std::int32_t* reference = reference_.data();
  // a0 starts on an imaginary white pixel before the line.  ia indexes a1,
  // the coding line's next changing element (always of the colour opposite
  // a0's); ib indexes b1, the reference line's first changing element past
  // a0 of that colour: black elements sit at even indices, so ib's parity
  // follows a0's colour.
  std::int32_t a0 = -1;
  bool black = false;
  std::size_t ia = 0;
  std::size_t ib = 0;
  while (a0 < width_) {
    while (reference[ib] <= a0) ib += 2;
    const std::int32_t a1 = coding[ia];
    const std::int32_t b1 = reference[ib];
    const std::int32_t b2 = reference[ib + 1];
    if (b2 < a1) {
      bits_.put(kPass.bits, kPass.length);
      a0 = b2;
      ib += 2;
    } else if (a1 - b1 <= 3 && b1 - a1 <= 3) {
      const Code& vertical = kVertical[a1 - b1 + 3];
      bits_.put(vertical.bits, vertical.length);
      a0 = a1;
      black = !black;
      ++ia;
      // The colour changed: b1 is now the element before the old one, when
      // it lies past a0, or the one after.
      if (ib > 0 && reference[ib - 1] > a0) {
        --ib;
      } else {
        ++ib;
      }
    } else {
      const std::int32_t a2 = coding[ia + 1];
      bits_.put(kHorizontal.bits, kHorizontal.length);
      putRun(a1 - (a0 < 0 ? 0 : a0), black);
      putRun(a2 - a1, !black);
      a0 = a2;
      ia += 2;
    }
  }
}

void CcittEncoder::encodeRow(const std::uint8_t* row) {
  findChanges(row, current_);
  switch (options_.scheme) {
    case Scheme::T4OneD:
      if (options_.endOfLine) putEol();
      codeOneD();
      break;
    case Scheme::T4TwoD: {
      bool oneD = lineNumber_ % options_.k == 0;
      if (options_.endOfLine) putEol();
      bits_.put(oneD ? 1 : 0, 1);
      if (oneD) {
        codeOneD();
      } else {
        codeTwoD();
      }
      break;
    }
    case Scheme::T6: codeTwoD(); break;
  }
  std::swap(current_, reference_);
  ++lineNumber_;
}

bool CcittEncoder::finish() {
  switch (options_.scheme) {
    case Scheme::T4OneD:
      for (int i = 0; i < 6; ++i) putEol();
      break;
    case Scheme::T4TwoD:
      for (int i = 0; i < 6; ++i) {
        putEol();
        bits_.put(1, 1);
      }
      break;
    case Scheme::T6:
      putEol();
      putEol();
      break;
  }
  return bits_.finish();
}

}  // namespace pdffilter::host
