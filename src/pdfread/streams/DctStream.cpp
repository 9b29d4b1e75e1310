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

std::uint8_t clip(std::int32_t v) {
  if (v < -256) v = -256;
  if (v > 511) v = 511;
  return kClip[static_cast<std::size_t>(v + 256)];
}

// Dequantised coefficients of 8-bit data stay well inside this bound; corrupt
// data is held to it so that no product of the inverse transform overflows.
constexpr std::int32_t kCoefficientLimit = 4095;

std::int32_t limitCoefficient(std::int64_t v) {
  if (v > kCoefficientLimit) return kCoefficientLimit;
  if (v < -kCoefficientLimit) return -kCoefficientLimit;
  return static_cast<std::int32_t>(v);
}

// One row (rows: rounding 128, shift 8, odd inputs 3 and 5 scaled by 16) or
// one column (rounding 2048, shift 12) of the integer inverse transform.
template <bool kRow>
void inverseTransform8(std::int32_t* d, int stride) {
  constexpr std::int32_t rd = kRow ? 128 : 2048;
  constexpr int sh = kRow ? 8 : 12;
  const std::int32_t i0 = d[0], i1 = d[stride], i2 = d[2 * stride], i3 = d[3 * stride];
  const std::int32_t i4 = d[4 * stride], i5 = d[5 * stride], i6 = d[6 * stride], i7 = d[7 * stride];
  const std::int32_t m3 = kRow ? i3 * 16 : i3;
  const std::int32_t m5 = kRow ? i5 * 16 : i5;

  const std::int32_t z0 = (i0 * 5793 + rd) >> sh;
  const std::int32_t z4 = (i4 * 5793 + rd) >> sh;
  const std::int32_t z2 = (i2 * 1567 - i6 * 3784 + rd) >> sh;
  const std::int32_t z6 = (i6 * 1567 + i2 * 3784 + rd) >> sh;
  const std::int32_t z1 = ((i1 - i7) * 2896 + rd) >> sh;
  const std::int32_t z7 = ((i1 + i7) * 2896 + rd) >> sh;

  const std::int32_t d0 = (z0 - z4 + 1) >> 1;
  const std::int32_t s0 = (z4 + z0 + 1) >> 1;
  const std::int32_t p0 = (s0 - z6 + 1) >> 1;
  const std::int32_t s1 = (s0 + z6 + 1) >> 1;
  const std::int32_t q0 = (d0 - z2 + 1) >> 1;
  const std::int32_t r0 = (d0 + z2 + 1) >> 1;

  const std::int32_t ka = (m5 + z1 + 1) >> 1;
  const std::int32_t kb = (m3 + z7 + 1) >> 1;
  const std::int32_t kc = (ka * 2276 + kb * 3406 + 2048) >> 12;
  const std::int32_t ja = (z1 - m5 + 1) >> 1;
  const std::int32_t jb = (z7 - m3 + 1) >> 1;
  const std::int32_t ke = (ja * 4017 + jb * 799 + 2048) >> 12;
  const std::int32_t kf = (jb * 4017 - ja * 799 + 2048) >> 12;
  const std::int32_t kg = (ka * 3406 - kb * 2276 + 2048) >> 12;

  d[0] = s1 + kc;
  d[7 * stride] = s1 - kc;
  d[stride] = r0 + ke;
  d[6 * stride] = r0 - ke;
  d[2 * stride] = q0 + kf;
  d[5 * stride] = q0 - kf;
  d[3 * stride] = p0 + kg;
  d[4 * stride] = p0 - kg;
}

// A value of n bits, most significant first, as the signed difference it
// codes (a leading 0 bit marks a negative value).
std::int32_t extend(std::int32_t value, int n) {
  if (n == 0) return 0;
  return value < (1 << (n - 1)) ? value - (1 << n) + 1 : value;
}

}  // namespace

DctStream::DctStream(PdfStream* inner) : FilterStream(inner) {}

DctStream::~DctStream() { releaseRows(); }

PdfString* DctStream::filterChainText(const char* indent) { return chainTextWith(indent, "<< >> /DCTDecode filter\n"); }

void DctStream::restart() {
  inner_->restart();
  if (readHeader()) {
    restartMarker_ = kRst0;
    restartDecoder();
  } else {
    y_ = height_;
  }
}

int DctStream::peekByte() {
  if (y_ >= height_) return -1;
  if (dy_ >= mcuHeight_) {
    if (!decodeMcuRow()) {
      y_ = height_;
      return -1;
    }
    comp_ = 0;
    x_ = 0;
    dy_ = 0;
  }
  return rowBuffers_[comp_][dy_][x_];
}

int DctStream::readByte() {
  int c = peekByte();
  if (c < 0) return c;
  if (++comp_ == numComps_) {
    comp_ = 0;
    if (++x_ == width_) {
      x_ = 0;
      ++y_;
      ++dy_;
      // The trailer's marker is looked for but has no bearing on the data.
      if (y_ == height_) static_cast<void>(readMarker() == kEoi);
    }
  }
  return c;
}

int DctStream::read16() {
  int high = inner_->readByte();
  if (high < 0) return -1;
  int low = inner_->readByte();
  if (low < 0) return -1;
  return high << 8 | low;
}

int DctStream::readMarker() {
  for (;;) {
    int c;
    do {
      c = inner_->readByte();
      if (c < 0) return -1;
    } while (c != 0xFF);
    do {
      c = inner_->readByte();
      if (c < 0) return -1;
    } while (c == 0xFF);
    if (c != 0) return c;
  }
}

void DctStream::releaseRows() {
  delete[] rowStorage_;
  rowStorage_ = nullptr;
  std::memset(rowBuffers_, 0, sizeof rowBuffers_);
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
        if (marker < kFirstApp) return false;
        const int length = read16();
        if (length < 0) return false;
        for (int i = 2; i < length; ++i) {
          if (inner_->readByte() < 0) return false;
        }
        break;
      }
    }
  }
}

bool DctStream::readFrame() {
  if (read16() < 0) return false;
  if (inner_->readByte() != 8) return false;
  const int height = read16();
  const int width = read16();
  const int count = inner_->readByte();
  // Beyond four components there is no room, and a frame without columns
  // has no rows to serve.
  if (height < 0 || width <= 0 || count < 1 || count > kMaxComponents) return false;
  height_ = height;
  width_ = width;
  numComps_ = count;
  for (int i = 0; i < count; ++i) {
    Component& c = components_[i];
    const int id = inner_->readByte();
    const int sampling = inner_->readByte();
    const int quant = inner_->readByte();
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
    const int kindIndex = inner_->readByte();
    if (kindIndex < 0) return false;
    const int index = kindIndex & 0x0F;
    if (index > 3) return false;
    const bool ac = (kindIndex & 0x10) != 0;
    HuffmanTable& table = ac ? acTables_[index] : dcTables_[index];
    int total = 0;
    for (int length = 1; length <= 16; ++length) {
      const int n = inner_->readByte();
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
      const int s = inner_->readByte();
      if (s < 0) return false;
      table.symbols[i] = static_cast<std::uint8_t>(s);
    }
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
    const int index = inner_->readByte();
    if (index < 0 || index > 3) return false;
    for (int i = 0; i < 64; ++i) {
      const int q = inner_->readByte();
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
    const int c = inner_->readByte();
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
  const int count = inner_->readByte();
  if (length < 0 || count < 0 || length != 6 + 2 * count || numComps_ == 0) return false;
  for (int i = 0; i < count; ++i) {
    const int selector = inner_->readByte();
    const int tables = inner_->readByte();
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
    if (inner_->readByte() < 0) return false;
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
  if (!allocateRows()) return false;

  if (!sawAdobeMarker_ && numComps_ == 3 && components_[0].id == 1 && components_[1].id == 2 &&
      components_[2].id == 3) {
    colourTransform_ = 1;
  }
  comp_ = 0;
  x_ = 0;
  y_ = 0;
  dy_ = mcuHeight_;
  return true;
}

bool DctStream::allocateRows() {
  // At most 65535 columns, 32 rows and 4 components: about 8 MB.
  const std::size_t stride =
      static_cast<std::size_t>(mcuWidth_) * ((static_cast<std::size_t>(width_) + mcuWidth_ - 1) / mcuWidth_);
  const std::size_t perComponent = stride * static_cast<std::size_t>(mcuHeight_);
  rowStorage_ = new (std::nothrow) std::uint8_t[perComponent * static_cast<std::size_t>(numComps_)];
  if (rowStorage_ == nullptr) return false;
  for (int c = 0; c < numComps_; ++c) {
    for (int r = 0; r < mcuHeight_; ++r) rowBuffers_[c][r] = rowStorage_ + c * perComponent + r * stride;
  }
  return true;
}

void DctStream::restartDecoder() {
  restartCtr_ = restartInterval_;
  bitCount_ = 0;
  for (Component& c : components_) c.prevDc = 0;
}

int DctStream::readBit() {
  if (bitCount_ == 0) {
    const int c = inner_->readByte();
    if (c < 0) return -1;
    if (c == 0xFF) {
      int next;
      do {
        next = inner_->readByte();
      } while (next == 0xFF);
      // Anything but a stuffed zero is a marker: the coded data ends here.
      if (next != 0) return -1;
    }
    bitBuffer_ = c;
    bitCount_ = 8;
  }
  --bitCount_;
  return (bitBuffer_ >> bitCount_) & 1;
}

int DctStream::readBits(int n) {
  int value = 0;
  for (int i = 0; i < n; ++i) {
    const int bit = readBit();
    if (bit < 0) return -1;
    value = value << 1 | bit;
  }
  return value;
}

int DctStream::decodeSymbol(const HuffmanTable& table) {
  std::uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    const int bit = readBit();
    if (bit < 0) return -1;
    code = code << 1 | static_cast<std::uint32_t>(bit);
    const std::uint32_t offset = code - table.firstCode[length];
    if (offset < table.numCodes[length]) return table.symbols[table.firstSym[length] + offset];
  }
  return -1;
}

bool DctStream::decodeBlock(Component& component, std::int32_t* block) {
  const HuffmanTable& dc = dcTables_[component.dcTable];
  const HuffmanTable& ac = acTables_[component.acTable];
  const std::uint8_t* quant = quantTables_[component.quantTable];

  const int size = decodeSymbol(dc);
  // Differences of 8-bit data have at most 11 bits; 16 is the most any
  // coding can carry.
  if (size < 0 || size > 16) return false;
  std::int32_t difference = 0;
  if (size > 0) {
    const int bits = readBits(size);
    if (bits < 0) return false;
    difference = extend(bits, size);
  }
  // Wraps rather than overflows on corrupt data; the product is limited.
  component.prevDc =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(component.prevDc) + static_cast<std::uint32_t>(difference));
  block[0] = limitCoefficient(std::int64_t{component.prevDc} * quant[0]);
  std::memset(block + 1, 0, 63 * sizeof *block);

  for (int k = 1; k <= 63;) {
    int symbol = decodeSymbol(ac);
    int run = 0;
    for (int zeroRuns = 0; symbol == 0xF0 && zeroRuns < 3; ++zeroRuns) {
      run += 16;
      symbol = decodeSymbol(ac);
    }
    if (symbol < 0) return false;
    if (symbol == 0) break;
    k += run + (symbol >> 4);
    if (k > 63) return false;
    const int bitsCount = symbol & 0x0F;
    std::int32_t value = 0;
    if (bitsCount > 0) {
      const int bits = readBits(bitsCount);
      if (bits < 0) return false;
      value = extend(bits, bitsCount);
    }
    const int position = kZigzag[k];
    block[position] = limitCoefficient(std::int64_t{value} * quant[position]);
    ++k;
  }

  for (int row = 0; row < 8; ++row) inverseTransform8<true>(block + 8 * row, 1);
  for (int column = 0; column < 8; ++column) inverseTransform8<false>(block + column, 8);
  return true;
}

bool DctStream::decodeMcuRow() {
  std::int32_t block[64];
  for (std::int32_t x1 = 0; x1 < width_; x1 += mcuWidth_) {
    if (restartInterval_ > 0 && restartCtr_ == 0) {
      const int marker = readMarker();
      if (marker != restartMarker_) return false;
      restartMarker_ = marker == kRst7 ? kRst0 : marker + 1;
      restartDecoder();
    }
    for (int c = 0; c < numComps_; ++c) {
      Component& component = components_[c];
      const int h = mcuWidth_ / component.hSample;
      const int v = mcuHeight_ / component.vSample;
      const int repeatX = h / 8;
      const int repeatY = v / 8;
      for (int y2 = 0; y2 < mcuHeight_; y2 += v) {
        for (int x2 = 0; x2 < mcuWidth_; x2 += h) {
          if (!decodeBlock(component, block)) return false;
          const std::int32_t left = x1 + x2;
          for (int r = 0; r < 8; ++r) {
            const std::int32_t* samples = block + 8 * r;
            for (int ry = 0; ry < repeatY; ++ry) {
              std::uint8_t* out = rowBuffers_[c][y2 + repeatY * r + ry] + left;
              if (repeatX == 1) {
                for (int k = 0; k < 8; ++k) out[k] = clip(((samples[k] + 8) >> 4) + 128);
              } else {
                for (int k = 0; k < 8; ++k) {
                  const std::uint8_t value = clip(((samples[k] + 8) >> 4) + 128);
                  for (int rx = 0; rx < repeatX; ++rx) out[repeatX * k + rx] = value;
                }
              }
            }
          }
        }
      }
    }
    --restartCtr_;
    if (colourTransform_ != 0) convertColours(x1);
  }
  return true;
}

void DctStream::convertColours(std::int32_t x1) {
  if (numComps_ != 3 && numComps_ != 4) return;
  const bool cmyk = numComps_ == 4;
  for (int r = 0; r < mcuHeight_; ++r) {
    std::uint8_t* p0 = rowBuffers_[0][r] + x1;
    std::uint8_t* p1 = rowBuffers_[1][r] + x1;
    std::uint8_t* p2 = rowBuffers_[2][r] + x1;
    for (int k = 0; k < mcuWidth_; ++k) {
      const std::int32_t luma = p0[k] * 65536 + 32768;
      const std::int32_t cb = p1[k] - 128;
      const std::int32_t cr = p2[k] - 128;
      std::uint8_t red = clip((luma + 91881 * cr) >> 16);
      std::uint8_t green = clip((luma - 22553 * cb - 46802 * cr) >> 16);
      std::uint8_t blue = clip((luma + 116130 * cb) >> 16);
      if (cmyk) {
        red = static_cast<std::uint8_t>(255 - red);
        green = static_cast<std::uint8_t>(255 - green);
        blue = static_cast<std::uint8_t>(255 - blue);
      }
      p0[k] = red;
      p1[k] = green;
      p2[k] = blue;
    }
  }
}

}  // namespace pdffilter
