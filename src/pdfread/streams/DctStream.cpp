#include "pdfread/streams/DctStream.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

namespace pdffilter {

namespace {

constexpr int kSoi = 0xD8;
constexpr int kSof0 = 0xC0;
constexpr int kDht = 0xC4;
constexpr int kDqt = 0xDB;
constexpr int kDri = 0xDD;
constexpr int kApp14 = 0xEE;
constexpr int kSos = 0xDA;
constexpr int kEoi = 0xD9;
constexpr int kFirstApp = 0xE0;
// The frames of the coding processes other than baseline: extended,
// progressive and lossless, Huffman or arithmetic coded (C4, C8 and CC are
// other markers).
constexpr bool otherFrame(int marker) {
  return marker > kSof0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
constexpr int kRst0 = 0xD0;
constexpr int kRst7 = 0xD7;

// Position in the block (row-major) of each coefficient in coding order.
constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Entry 256 + v is v clamped to 0..255, for v from -256 to 511.
constexpr std::array<std::uint8_t, 768> kClip = [] {
  std::array<std::uint8_t, 768> table{};
  for (int i = 0; i < 768; ++i) table[i] = static_cast<std::uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
  return table;
}();

// The colour conversion in 16.16 fixed point, split by component: red and
// blue offsets from luma already rounded, green's two terms summed before
// rounding (the rounding constant is in the Cr term).
template <typename Term>
constexpr std::array<std::int32_t, 256> chromaTable(Term term) {
  std::array<std::int32_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = term(i - 128);
  return table;
}
constexpr auto kCrToRed = chromaTable([](std::int32_t cr) { return (91881 * cr + 32768) >> 16; });
constexpr auto kCbToBlue = chromaTable([](std::int32_t cb) { return (116130 * cb + 32768) >> 16; });
constexpr auto kCbToGreen = chromaTable([](std::int32_t cb) { return -22553 * cb; });
constexpr auto kCrToGreen = chromaTable([](std::int32_t cr) { return -46802 * cr + 32768; });

// Dequantised coefficients of 8-bit data stay well inside this bound; corrupt
// data is held to it.
constexpr std::int32_t kCoefficientLimit = 4095;

std::int32_t limitCoefficient(std::int32_t v) {
  return v > kCoefficientLimit ? kCoefficientLimit : v < -kCoefficientLimit ? -kCoefficientLimit : v;
}

std::uint8_t clampSample(std::int32_t v) {
  if (static_cast<std::uint32_t>(v) > 255) return static_cast<std::uint8_t>(~v >> 31 & 255);
  return static_cast<std::uint8_t>(v);
}

// A value of n bits, most significant first, as the signed difference it
// codes (a leading 0 bit marks a negative value).
std::int32_t extend(std::int32_t value, int n) { return value < (1 << (n - 1)) ? value - (1 << n) + 1 : value; }

// The inverse transform: Loeffler, Ligtenberg and Moschytz's factorisation
// of the 8-point inverse DCT (12 multiplications), every output scaled by
// sqrt 2 so that the even inputs 0 and 4 need none, constants with 13
// fractional bits.  Columns first, keeping 2 more bits for the rows; the
// rows then drop 13 + 2 + 3 bits (the 3 for the 1/8 of the two sqrt 2
// scalings and the transform's 1/4).  The arithmetic is unsigned so that the
// products of corrupt data wrap instead of overflowing; valid data never
// comes near the limits.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kRowShift = kConstBits + kPass1Bits + 3;
constexpr std::uint32_t kF0298 = 2446;   // sqrt2 (-c1 + c3 + c5 - c7)
constexpr std::uint32_t kF0390 = 3196;   // sqrt2 (c3 - c5)
constexpr std::uint32_t kF0541 = 4433;   // sqrt2 c6
constexpr std::uint32_t kF0765 = 6270;   // sqrt2 (c2 - c6)
constexpr std::uint32_t kF0899 = 7373;   // sqrt2 (c3 - c7)
constexpr std::uint32_t kF1175 = 9633;   // sqrt2 c3
constexpr std::uint32_t kF1501 = 12299;  // sqrt2 (c1 + c3 - c5 - c7)
constexpr std::uint32_t kF1847 = 15137;  // sqrt2 (c2 + c6)
constexpr std::uint32_t kF1961 = 16069;  // sqrt2 (c3 + c5)
constexpr std::uint32_t kF2053 = 16819;  // sqrt2 (c1 + c3 - c5 + c7)
constexpr std::uint32_t kF2562 = 20995;  // sqrt2 (c1 + c3)
constexpr std::uint32_t kF3072 = 25172;  // sqrt2 (c1 + c3 + c5 - c7)

// One 8-point transform of the inputs in[0], in[kStride], ..., each result
// handed to store before its descaling shift; bias (the rounding) goes into
// the even part, which every result takes once.
// With kLowHalf, inputs 4 to 7 are known to be 0 and are not read.
template <int kStride, bool kLowHalf, typename Store>
inline void transform8(const std::int32_t* in, std::uint32_t bias, Store store) {
  const auto x = [in](int i) { return kLowHalf && i >= 4 ? 0u : static_cast<std::uint32_t>(in[i * kStride]); };
  const std::uint32_t z1 = (x(2) + x(6)) * kF0541;
  const std::uint32_t even2 = z1 - x(6) * kF1847;
  const std::uint32_t even3 = z1 + x(2) * kF0765;
  const std::uint32_t even0 = ((x(0) + x(4)) << kConstBits) + bias;
  const std::uint32_t even1 = ((x(0) - x(4)) << kConstBits) + bias;
  const std::uint32_t t10 = even0 + even3;
  const std::uint32_t t13 = even0 - even3;
  const std::uint32_t t11 = even1 + even2;
  const std::uint32_t t12 = even1 - even2;

  const std::uint32_t x1 = x(1), x3 = x(3), x5 = x(5), x7 = x(7);
  const std::uint32_t c = x7 + x3;
  const std::uint32_t d = x5 + x1;
  const std::uint32_t common = (c + d) * kF1175;
  const std::uint32_t ma = (x7 + x1) * kF0899;
  const std::uint32_t mb = (x5 + x3) * kF2562;
  const std::uint32_t mc = common - c * kF1961;
  const std::uint32_t md = common - d * kF0390;
  const std::uint32_t odd0 = x7 * kF0298 - ma + mc;
  const std::uint32_t odd1 = x5 * kF2053 - mb + md;
  const std::uint32_t odd2 = x3 * kF3072 - mb + mc;
  const std::uint32_t odd3 = x1 * kF1501 - ma + md;

  store(0, t10 + odd3);
  store(7, t10 - odd3);
  store(1, t11 + odd2);
  store(6, t11 - odd2);
  store(2, t12 + odd1);
  store(5, t12 - odd1);
  store(3, t13 + odd0);
  store(4, t13 - odd0);
}

std::int32_t shiftDown(std::uint32_t v, int bits) { return static_cast<std::int32_t>(v) >> bits; }

// For each coding position, the bit of its row (0 to 7) and of its column
// (8 to 15): which rows and columns of a block hold coefficients.
constexpr std::array<std::uint16_t, 64> kPlace = [] {
  std::array<std::uint16_t, 64> table{};
  for (int k = 0; k < 64; ++k)
    table[k] = static_cast<std::uint16_t>(1u << (kZigzag[k] >> 3) | 0x100u << (kZigzag[k] & 7));
  return table;
}();

// The columns that hold coefficients are cleared as they are read, so that
// the block is all zero again afterwards.
template <bool kLowHalf>
void transformColumns(std::int32_t* coef, unsigned columns, std::int32_t* work) {
  for (int col = 0; col < 8; ++col) {
    std::int32_t* in = coef + col;
    std::int32_t* column = work + col;
    if ((columns >> col & 1) == 0 ||
        (in[8] | in[16] | in[24] | (kLowHalf ? 0 : in[32] | in[40] | in[48] | in[56])) == 0) {
      const std::int32_t dc = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]) << kPass1Bits);
      in[0] = 0;
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r) column[8 * r] = dc;
      continue;
    }
    transform8<8, kLowHalf>(in, 1u << (kConstBits - kPass1Bits - 1), [column](int r, std::uint32_t v) {
      column[8 * r] = shiftDown(v, kConstBits - kPass1Bits);
    });
#pragma GCC unroll 8
    for (int r = 0; r < (kLowHalf ? 4 : 8); ++r) in[8 * r] = 0;
  }
}

// The level shift of 128 and the rows' rounding, added to the DC term.
constexpr std::uint32_t kRowBias = (128u << (kPass1Bits + 3)) + (1u << (kPass1Bits + 2));

template <bool kLowHalf>
void transformRows(const std::int32_t* work, std::uint8_t* out, std::size_t stride) {
  for (int row = 0; row < 8; ++row, out += stride) {
    const std::int32_t* w = work + 8 * row;
    if ((w[1] | w[2] | w[3] | (kLowHalf ? 0 : w[4] | w[5] | w[6] | w[7])) == 0) {
      std::memset(out, clampSample(shiftDown(static_cast<std::uint32_t>(w[0]) + kRowBias, kPass1Bits + 3)), 8);
      continue;
    }
    transform8<1, kLowHalf>(w, kRowBias << kConstBits,
                            [out](int k, std::uint32_t v) { out[k] = clampSample(shiftDown(v, kRowShift)); });
  }
}

// The block's coefficients (natural order; places is the union of kPlace
// over the positions decoded) to level-shifted, clamped samples; the
// coefficients are left all zero.
void inverseTransform(std::int32_t* coef, unsigned places, std::uint8_t* out, std::size_t stride) {
  if (places == kPlace[0]) {
    const std::uint8_t v =
        clampSample(shiftDown((static_cast<std::uint32_t>(coef[0]) << kPass1Bits) + kRowBias, kPass1Bits + 3));
    coef[0] = 0;
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
    return;
  }
  std::int32_t work[64];
  if ((places & 0xF0) == 0) {
    transformColumns<true>(coef, places >> 8, work);
  } else {
    transformColumns<false>(coef, places >> 8, work);
  }
  if ((places & 0xF000) == 0) {
    transformRows<true>(work, out, stride);
  } else {
    transformRows<false>(work, out, stride);
  }
}

// The converted or interleaved output row from each component's samples,
// every component already at full width.
void interleaveRow(const std::uint8_t* const* rows, int numComps, bool convert, std::int32_t width, std::uint8_t* out) {
  const std::uint8_t* clip = kClip.data() + 256;
  if (!convert) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < numComps; ++c) *out++ = rows[c][x];
    }
    return;
  }
  const std::uint8_t* luma = rows[0];
  const std::uint8_t* cb = rows[1];
  const std::uint8_t* cr = rows[2];
  if (numComps == 3) {
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      const std::int32_t y = luma[x];
      out[0] = clip[y + kCrToRed[cr[x]]];
      out[1] = clip[y + ((kCbToGreen[cb[x]] + kCrToGreen[cr[x]]) >> 16)];
      out[2] = clip[y + kCbToBlue[cb[x]]];
    }
    return;
  }
  const std::uint8_t* black = rows[3];
  for (std::int32_t x = 0; x < width; ++x, out += 4) {
    const std::int32_t y = luma[x];
    out[0] = static_cast<std::uint8_t>(255 - clip[y + kCrToRed[cr[x]]]);
    out[1] = static_cast<std::uint8_t>(255 - clip[y + ((kCbToGreen[cb[x]] + kCrToGreen[cr[x]]) >> 16)]);
    out[2] = static_cast<std::uint8_t>(255 - clip[y + kCbToBlue[cb[x]]]);
    out[3] = black[x];
  }
}

// Where, for each chroma sample of a row, the clipping table gives the red,
// green and blue of a pixel from its luma: conversion by one lookup each.
void chromaPointers(const std::uint8_t* cb, const std::uint8_t* cr, std::int32_t count, const std::uint8_t** out) {
  const std::uint8_t* clip = kClip.data() + 256;
  for (std::int32_t i = 0; i < count; ++i, out += 3) {
    const std::int32_t blue = cb[i];
    const std::int32_t red = cr[i];
    out[0] = clip + kCrToRed[red];
    out[1] = clip + ((kCbToGreen[blue] + kCrToGreen[red]) >> 16);
    out[2] = clip + kCbToBlue[blue];
  }
}

// RGB from full-width luma and chroma pointers each serving repeat pixels
// (the template's, or the argument's when it is 0).
template <int kRepeat>
void convertWithChroma(const std::uint8_t* luma, const std::uint8_t* const* chroma, std::int32_t width,
                       int repeatArgument, std::uint8_t* out) {
  const int repeat = kRepeat != 0 ? kRepeat : repeatArgument;
  std::int32_t x = 0;
  for (; x + repeat <= width; x += repeat, chroma += 3) {
    const std::uint8_t* red = chroma[0];
    const std::uint8_t* green = chroma[1];
    const std::uint8_t* blue = chroma[2];
#pragma GCC unroll 4
    for (int k = 0; k < repeat; ++k, out += 3) {
      const std::int32_t y = luma[x + k];
      out[0] = red[y];
      out[1] = green[y];
      out[2] = blue[y];
    }
  }
  for (; x < width; ++x, out += 3) {
    const std::int32_t y = luma[x];
    out[0] = chroma[0][y];
    out[1] = chroma[1][y];
    out[2] = chroma[2][y];
  }
}

// The lookups of a table: for each kLookBits-bit prefix, the shortest code
// that matches it, found as the decoder does bit by bit (so that tables
// with more codes than lengths allow decode the same way).
void buildLookup(DctStream::HuffmanTable& table, bool ac) {
  constexpr int kBits = DctStream::kLookBits;
  for (std::uint32_t prefix = 0; prefix < (1u << kBits); ++prefix) {
    table.lookup[prefix] = 0;
    table.lookupAc[prefix] = 0;
    for (int length = 1; length <= kBits; ++length) {
      const std::uint32_t offset = (prefix >> (kBits - length)) - table.firstCode[length];
      if (offset >= table.numCodes[length]) continue;
      const int symbol = table.symbols[table.firstSym[length] + offset];
      table.lookup[prefix] = static_cast<std::uint16_t>(length << 8 | symbol);
      const int size = symbol & 0x0F;
      if (ac && size != 0 && length + size <= kBits) {
        const auto bits = static_cast<std::int32_t>((prefix >> (kBits - length - size)) & ((1u << size) - 1));
        table.lookupAc[prefix] = extend(bits, size) * 65536 + (symbol >> 4) * 256 + length + size;
      }
      break;
    }
  }
}

}  // namespace

// The entropy decoder's inner operations, on a copy of the bit reader that
// the caller keeps in registers.
struct DctDecoding {
  using BitReader = DctStream::BitReader;
  using BitWord = DctStream::BitWord;
  static constexpr int kWordBits = static_cast<int>(sizeof(BitWord) * 8);

  static int nextByte(DctStream& s, BitReader& r) {
    if (r.next < r.end) return *r.next++;
    return s.refillInput(r);
  }

  // Tops the bits up to more than kWordBits - 8.
  static void fill(DctStream& s, BitReader& r) {
    while (r.count <= kWordBits - 8) {
      if (r.next < r.fastEnd && *r.next != 0xFF) {
        r.bits |= static_cast<BitWord>(*r.next++) << (kWordBits - 8 - r.count);
        r.count += 8;
      } else {
        fillSlow(s, r);
        return;
      }
    }
  }

  // A 0xFF is data only when stuffed with a 0; a marker or the end of the
  // data ends the coded data, and zeros stand in for what is not there.
  [[gnu::noinline]] static void fillSlow(DctStream& s, BitReader& r) {
    while (r.count <= kWordBits - 8) {
      if (r.codedEnd) {
        r.count += 8;
        r.padding += 8;
        continue;
      }
      int c = nextByte(s, r);
      if (c == 0xFF) {
        int next;
        do {
          next = nextByte(s, r);
        } while (next == 0xFF);
        if (next != 0) {
          r.marker = next;
          c = -1;
        }
      }
      if (c < 0) {
        r.codedEnd = true;
        r.fastEnd = r.next;
        continue;
      }
      r.bits |= static_cast<BitWord>(c) << (kWordBits - 8 - r.count);
      r.count += 8;
    }
  }

  // n from 1 to 16 bits, at most r.count.
  static std::int32_t take(BitReader& r, int n) {
    const auto value = static_cast<std::int32_t>(r.bits >> (kWordBits - n));
    r.bits <<= n;
    r.count -= n;
    return value;
  }

  // With at least 16 bits in hand: the next symbol, or -1 when no code of
  // up to 16 bits matches.
  static int decodeSymbol(BitReader& r, const DctStream::HuffmanTable& table) {
    const unsigned entry = table.lookup[r.bits >> (kWordBits - DctStream::kLookBits)];
    if (entry != 0) {
      const int length = static_cast<int>(entry >> 8);
      r.bits <<= length;
      r.count -= length;
      return static_cast<int>(entry & 0xFF);
    }
    for (int length = DctStream::kLookBits + 1; length <= 16; ++length) {
      const auto code = static_cast<std::uint32_t>(r.bits >> (kWordBits - length));
      const std::uint32_t offset = code - table.firstCode[length];
      if (offset < table.numCodes[length]) {
        r.bits <<= length;
        r.count -= length;
        return table.symbols[table.firstSym[length] + offset];
      }
    }
    return -1;
  }

  // A value of n bits (0 to 15, or 16 for a DC difference) as its signed
  // number.
  static std::int32_t value(DctStream& s, BitReader& r, int n) {
    if (n == 0) return 0;
    if (r.count < n) fill(s, r);
    return extend(take(r, n), n);
  }

  // One block's coefficients, dequantised, into coef (all zero before);
  // places becomes the union of the kPlace of those stored.
  static bool decodeBlock(DctStream& s, BitReader& r, DctStream::Component& component, std::int32_t* coef,
                          unsigned& places) {
    const DctStream::HuffmanTable& dc = s.work_->dcTables[component.dcTable];
    const DctStream::HuffmanTable& ac = s.work_->acTables[component.acTable];
    const std::int32_t* quant = s.quantZigzag_[component.quantTable];

    fill(s, r);
    const int size = decodeSymbol(r, dc);
    // Differences of 8-bit data have at most 11 bits; 16 is the most any
    // coding can carry.
    if (size < 0 || size > 16) return false;
    const std::int32_t difference = value(s, r, size);
    // Wraps rather than overflows on corrupt data; the product is limited.
    component.prevDc = static_cast<std::int32_t>(static_cast<std::uint32_t>(component.prevDc) +
                                                 static_cast<std::uint32_t>(difference));
    const std::int64_t dcValue = std::int64_t{component.prevDc} * quant[0];
    coef[0] = dcValue > kCoefficientLimit    ? kCoefficientLimit
              : dcValue < -kCoefficientLimit ? -kCoefficientLimit
                                             : static_cast<std::int32_t>(dcValue);
    places = kPlace[0];

    for (int k = 1; k <= 63;) {
      fill(s, r);
      const std::int32_t packed = ac.lookupAc[r.bits >> (kWordBits - DctStream::kLookBits)];
      if (packed != 0) {
        const int used = packed & 0xFF;
        r.bits <<= used;
        r.count -= used;
        k += (packed >> 8) & 0x0F;
        if (k > 63) return false;
        coef[kZigzag[k]] = limitCoefficient((packed >> 16) * quant[k]);
        places |= kPlace[k++];
        continue;
      }
      int symbol = decodeSymbol(r, ac);
      int run = 0;
      for (int zeroRuns = 0; symbol == 0xF0 && zeroRuns < 3; ++zeroRuns) {
        run += 16;
        fill(s, r);
        symbol = decodeSymbol(r, ac);
      }
      if (symbol < 0) return false;
      if (symbol == 0) break;
      k += run + (symbol >> 4);
      if (k > 63) return false;
      coef[kZigzag[k]] = limitCoefficient(value(s, r, symbol & 0x0F) * quant[k]);
      places |= kPlace[k++];
    }
    // Bits past the end of the coded data were wanted: it ended too soon.
    return r.padding <= r.count;
  }
};

DctStream::DctStream(PdfStream* inner) : FilterStream(inner) {}

DctStream::~DctStream() {
  releaseRows();
  delete work_;
}

void DctStream::restartStage() {
  cursor_ = rowEnd_ = nullptr;
  rowStarted_ = false;
  if (work_ == nullptr) work_ = new (std::nothrow) Workspace();
  if (work_ == nullptr) {
    y_ = height_ = 0;
    endData(StreamStatus::OutOfMemory);
    return;
  }
  reader_ = {};
  reader_.next = reader_.fastEnd = reader_.end = work_->input;
  reader_.marker = -1;
  if (readHeader()) {
    restartMarker_ = kRst0;
    restartDecoder();
  } else {
    y_ = height_;
    endData(headerFault_);
  }
}

int DctStream::readByteSlow() { return nextRow() ? *cursor_++ : -1; }

std::int32_t DctStream::readBlock(std::uint8_t* out, std::int32_t size) {
  std::int32_t done = 0;
  while (done < size) {
    if (cursor_ == rowEnd_) {
      const bool whole = !rowIsPlane() && static_cast<std::size_t>(size - done) >= rowBytes_;
      if (!nextRow(whole ? out + done : nullptr)) break;
      if (whole) {
        done += static_cast<std::int32_t>(rowBytes_);
        continue;
      }
    }
    const std::int32_t left = size - done;
    const std::int32_t n = rowEnd_ - cursor_ < left ? static_cast<std::int32_t>(rowEnd_ - cursor_) : left;
    std::memcpy(out + done, cursor_, static_cast<std::size_t>(n));
    cursor_ += n;
    done += n;
  }
  return done;
}

bool DctStream::nextRow(std::uint8_t* direct) {
  if (y_ >= height_) {
    endData(StreamStatus::EndOfData);
    return false;
  }
  if (rowStarted_) {
    ++y_;
    ++dy_;
    if (y_ == height_) {
      cursor_ = rowEnd_ = nullptr;
      endData(StreamStatus::EndOfData);
      // The trailer's marker is looked for but has no bearing on the data.
      static_cast<void>(readMarker() == kEoi);
      return false;
    }
  }
  if (dy_ >= mcuHeight_) {
    if (!decodeMcuRow()) {
      endData(StreamStatus::CorruptData);
      y_ = height_;
      cursor_ = rowEnd_ = nullptr;
      return false;
    }
    dy_ = 0;
    chromaRowConverted_ = -1;
  }
  rowStarted_ = true;
  if (rowIsPlane()) {
    cursor_ = planes_[0] + static_cast<std::size_t>(dy_) * planeStride_[0];
  } else if (direct != nullptr) {
    produceRow(direct);
    cursor_ = outputRow_;
    rowEnd_ = outputRow_;
    return true;
  } else {
    produceRow(outputRow_);
    cursor_ = outputRow_;
  }
  rowEnd_ = cursor_ + rowBytes_;
  return true;
}

void DctStream::produceRow(std::uint8_t* out) {
  const std::uint8_t* rows[kMaxComponents];
  for (int c = 0; c < numComps_; ++c) {
    rows[c] = planes_[c] + static_cast<std::size_t>(dy_ / repeatY_[c]) * planeStride_[c];
  }
  const bool convert = colourTransform_ != 0 && (numComps_ == 3 || numComps_ == 4);
  if (convert && numComps_ == 3 && repeatX_[0] == 1 && repeatY_[0] == 1 && repeatX_[1] == repeatX_[2] &&
      repeatY_[1] == repeatY_[2]) {
    // Rows that share their chroma share its conversion too.
    const int repeat = repeatX_[1];
    const std::int32_t chromaRow = dy_ / repeatY_[1];
    if (chromaRow != chromaRowConverted_) {
      chromaPointers(rows[1], rows[2], (width_ + repeat - 1) / repeat, chroma_);
      chromaRowConverted_ = chromaRow;
    }
    switch (repeat) {
      case 1: convertWithChroma<1>(rows[0], chroma_, width_, 1, out); break;
      case 2: convertWithChroma<2>(rows[0], chroma_, width_, 2, out); break;
      default: convertWithChroma<0>(rows[0], chroma_, width_, repeat, out); break;
    }
    return;
  }
  for (int c = 0; c < numComps_; ++c) {
    const int repeat = repeatX_[c];
    if (repeat == 1) continue;
    std::uint8_t* wide = expanded_[c];
    const std::uint8_t* narrow = rows[c];
    for (std::int32_t x = 0, i = 0; x < width_; ++i) {
      for (int k = 0; k < repeat; ++k) wide[x++] = narrow[i];
    }
    rows[c] = wide;
  }
  interleaveRow(rows, numComps_, convert, width_, out);
}

int DctStream::refillInput(BitReader& reader) {
  std::uint8_t* input = work_->input;
  const std::int32_t n = inner_->readBlock(input, kInputSize);
  reader.next = input;
  reader.end = input + (n > 0 ? n : 0);
  reader.fastEnd = reader.codedEnd ? reader.next : reader.end;
  if (n <= 0) return -1;
  return *reader.next++;
}

int DctStream::read16() {
  int high = nextByte();
  if (high < 0) return -1;
  int low = nextByte();
  if (low < 0) return -1;
  return high << 8 | low;
}

int DctStream::readMarker() {
  // The coded data may have ended at a marker already.
  if (reader_.marker >= 0) {
    const int marker = reader_.marker;
    reader_.marker = -1;
    return marker;
  }
  for (;;) {
    int c;
    do {
      c = nextByte();
      if (c < 0) return -1;
    } while (c != 0xFF);
    do {
      c = nextByte();
      if (c < 0) return -1;
    } while (c == 0xFF);
    if (c != 0) return c;
  }
}

void DctStream::releaseRows() {
  delete[] rowStorage_;
  rowStorage_ = nullptr;
  delete[] chroma_;
  chroma_ = nullptr;
  std::memset(planes_, 0, sizeof planes_);
  std::memset(expanded_, 0, sizeof expanded_);
  outputRow_ = nullptr;
}
bool DctStream::readHeader() {
  releaseRows();
  width_ = 0;
  height_ = 0;
  numComps_ = 0;
  numQuantTables_ = 0;
  numDcTables_ = 0;
  numAcTables_ = 0;
  colourTransform_ = 0;
  sawAdobeMarker_ = 0;
  restartInterval_ = 0;
  mcuWidth_ = 0;
  mcuHeight_ = 0;
  headerFault_ = StreamStatus::CorruptData;
  for (;;) {
    const int marker = readMarker();
    switch (marker) {
      case kSoi: break;
      case kSof0:
        if (!readFrame()) return false;
        break;
      case kDht:
        if (!readHuffmanTables()) return false;
        break;
      case kDqt:
        if (!readQuantTables()) return false;
        break;
      case kDri: {
        if (read16() != 4) return false;
        const int interval = read16();
        if (interval < 0) return false;
        restartInterval_ = interval;
        break;
      }
      case kApp14:
        if (!readAdobe()) return false;
        break;
      case kSos: return readScan();
      default: {
        if (otherFrame(marker)) headerFault_ = StreamStatus::UnsupportedFilter;
        if (marker < kFirstApp) return false;
        const int length = read16();
        if (length < 0) return false;
        for (int i = 2; i < length; ++i) {
          if (nextByte() < 0) return false;
        }
        break;
      }
    }
  }
}

bool DctStream::readFrame() {
  if (read16() < 0) return false;
  if (nextByte() != 8) return false;
  const int height = read16();
  const int width = read16();
  const int count = nextByte();
  // Beyond four components there is no room, and a frame without columns
  // has no rows to serve.
  if (height < 0 || width <= 0 || count < 1 || count > kMaxComponents) return false;
  height_ = height;
  width_ = width;
  numComps_ = count;
  for (int i = 0; i < count; ++i) {
    Component& c = components_[i];
    const int id = nextByte();
    const int sampling = nextByte();
    const int quant = nextByte();
    if (id < 0 || sampling < 0 || quant < 0) return false;
    c.id = id;
    c.hSample = sampling >> 4;
    c.vSample = sampling & 0x0F;
    if (c.hSample < 1 || c.hSample > 4 || c.vSample < 1 || c.vSample > 4 || quant > 3) return false;
    c.quantTable = quant;
    c.inScan = 0;
    c.dcTable = 0;
    c.acTable = 0;
  }
  return true;
}

bool DctStream::readHuffmanTables() {
  const int length = read16();
  if (length < 0) return false;
  int left = length - 2;
  while (left > 0) {
    const int kindIndex = nextByte();
    if (kindIndex < 0) return false;
    const int index = kindIndex & 0x0F;
    if (index > 3) return false;
    const bool ac = (kindIndex & 0x10) != 0;
    HuffmanTable& table = ac ? work_->acTables[index] : work_->dcTables[index];
    int total = 0;
    for (int length = 1; length <= 16; ++length) {
      const int n = nextByte();
      if (n < 0) return false;
      table.numCodes[length] = static_cast<std::uint16_t>(n);
      total += n;
    }
    // A byte-valued symbol set has fewer than 256 members in any valid code.
    if (total >= 256) return false;
    table.firstSym[1] = 0;
    table.firstCode[1] = 0;
    for (int length = 1; length <= 16; ++length) {
      table.firstSym[length + 1] = static_cast<std::uint8_t>(table.firstSym[length] + table.numCodes[length]);
      table.firstCode[length + 1] = (table.firstCode[length] + table.numCodes[length]) * 2;
    }
    for (int i = 0; i < total; ++i) {
      const int s = nextByte();
      if (s < 0) return false;
      table.symbols[i] = static_cast<std::uint8_t>(s);
    }
    buildLookup(table, ac);
    std::int32_t& count = ac ? numAcTables_ : numDcTables_;
    if (index >= count) count = index + 1;
    left -= 17 + total;
  }
  return true;
}

bool DctStream::readQuantTables() {
  const int length = read16();
  if (length < 0) return false;
  int left = length - 2;
  while (left > 0) {
    const int index = nextByte();
    if (index < 0 || index > 3) return false;
    for (int i = 0; i < 64; ++i) {
      const int q = nextByte();
      if (q < 0) return false;
      quantTables_[index][kZigzag[i]] = static_cast<std::uint8_t>(q);
    }
    if (index >= numQuantTables_) numQuantTables_ = index + 1;
    left -= 65;
  }
  return true;
}

bool DctStream::readAdobe() {
  if (read16() != 14) return false;
  std::uint8_t bytes[12];
  for (std::uint8_t& b : bytes) {
    const int c = nextByte();
    if (c < 0) return false;
    b = static_cast<std::uint8_t>(c);
  }
  if (std::memcmp(bytes, "Adobe", 5) != 0) return false;
  colourTransform_ = bytes[11];
  sawAdobeMarker_ = 1;
  return true;
}

bool DctStream::readScan() {
  const int length = read16();
  const int count = nextByte();
  if (length < 0 || count < 0 || length != 6 + 2 * count || numComps_ == 0) return false;
  for (int i = 0; i < count; ++i) {
    const int selector = nextByte();
    const int tables = nextByte();
    if (selector < 0 || tables < 0) return false;
    Component* found = nullptr;
    for (int c = 0; c < numComps_ && found == nullptr; ++c) {
      if (components_[c].id == selector) found = &components_[c];
    }
    if (found == nullptr || (tables >> 4) > 3 || (tables & 0x0F) > 3) return false;
    found->inScan = 1;
    found->dcTable = tables >> 4;
    found->acTable = tables & 0x0F;
  }
  for (int i = 0; i < 3; ++i) {
    if (nextByte() < 0) return false;
  }

  // The MCU: a lone component is coded a block at a time; otherwise each
  // component brings hSample x vSample blocks and is stretched to the
  // largest factors, which must be whole multiples of its own.
  int hMax = 1;
  int vMax = 1;
  if (numComps_ == 1) {
    components_[0].hSample = 1;
    components_[0].vSample = 1;
  }
  for (int c = 0; c < numComps_; ++c) {
    if (components_[c].hSample > hMax) hMax = components_[c].hSample;
    if (components_[c].vSample > vMax) vMax = components_[c].vSample;
  }
  for (int c = 0; c < numComps_; ++c) {
    if (hMax % components_[c].hSample != 0 || vMax % components_[c].vSample != 0) return false;
  }
  mcuWidth_ = 8 * hMax;
  mcuHeight_ = 8 * vMax;
  for (int c = 0; c < numComps_; ++c) {
    repeatX_[c] = hMax / components_[c].hSample;
    repeatY_[c] = vMax / components_[c].vSample;
  }
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 64; ++k) quantZigzag_[t][k] = quantTables_[t][kZigzag[k]];
  }
  if (!allocateRows()) return false;

  if (!sawAdobeMarker_ && numComps_ == 3 && components_[0].id == 1 && components_[1].id == 2 &&
      components_[2].id == 3) {
    colourTransform_ = 1;
  }
  y_ = 0;
  dy_ = mcuHeight_;
  return true;
}

bool DctStream::allocateRows() {
  // At most 65535 columns, 32 rows and 4 components: about 8 MB of planes,
  // 1 MB of widened rows, a row of 256 KB and 0.8 MB (1.6 MB as 64-bit
  // code) of chroma conversion.
  mcusAcross_ = static_cast<std::int32_t>((static_cast<std::size_t>(width_) + mcuWidth_ - 1) / mcuWidth_);
  const std::size_t fullWidth = static_cast<std::size_t>(mcuWidth_) * static_cast<std::size_t>(mcusAcross_);
  rowBytes_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(numComps_);
  std::size_t total = rowBytes_;
  for (int c = 0; c < numComps_; ++c) {
    planeStride_[c] = fullWidth / static_cast<std::size_t>(repeatX_[c]);
    total += planeStride_[c] * static_cast<std::size_t>(mcuHeight_ / repeatY_[c]);
    if (repeatX_[c] > 1) total += fullWidth;
  }
  headerFault_ = StreamStatus::OutOfMemory;
  rowStorage_ = new (std::nothrow) std::uint8_t[total];
  if (rowStorage_ == nullptr) return false;
  if (numComps_ == 3) {
    chroma_ = new (std::nothrow) const std::uint8_t*[3 * fullWidth];
    if (chroma_ == nullptr) return false;
  }
  headerFault_ = StreamStatus::CorruptData;
  std::uint8_t* at = rowStorage_;
  for (int c = 0; c < numComps_; ++c) {
    planes_[c] = at;
    at += planeStride_[c] * static_cast<std::size_t>(mcuHeight_ / repeatY_[c]);
    if (repeatX_[c] > 1) {
      expanded_[c] = at;
      at += fullWidth;
    }
  }
  outputRow_ = at;
  return true;
}

void DctStream::restartDecoder() {
  restartCtr_ = restartInterval_;
  reader_.bits = 0;
  reader_.count = 0;
  reader_.padding = 0;
  reader_.codedEnd = false;
  reader_.fastEnd = reader_.end;
  reader_.marker = -1;
  for (Component& c : components_) c.prevDc = 0;
}

bool DctStream::decodeMcuRow() {
  std::int32_t coef[64] = {};
  BitReader reader = reader_;
  bool ok = true;
  for (std::int32_t mcu = 0; mcu < mcusAcross_ && ok; ++mcu) {
    if (restartInterval_ > 0 && restartCtr_ == 0) {
      reader_ = reader;
      const int marker = readMarker();
      if (marker != restartMarker_) return false;
      restartMarker_ = marker == kRst7 ? kRst0 : marker + 1;
      restartDecoder();
      reader = reader_;
    }
    for (int c = 0; c < numComps_ && ok; ++c) {
      Component& component = components_[c];
      const std::size_t stride = planeStride_[c];
      std::uint8_t* origin = planes_[c] + static_cast<std::size_t>(mcu) * component.hSample * 8;
      for (int by = 0; by < component.vSample && ok; ++by) {
        for (int bx = 0; bx < component.hSample; ++bx) {
          unsigned places = 0;
          if (!DctDecoding::decodeBlock(*this, reader, component, coef, places)) {
            ok = false;
            break;
          }
          inverseTransform(coef, places, origin + static_cast<std::size_t>(by) * 8 * stride + bx * 8, stride);
        }
      }
    }
    --restartCtr_;
  }
  reader_ = reader;
  return ok;
}

}  // namespace pdffilter
