#include "pdfread/streams/FlateStream.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

namespace pdffilter {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 30;
constexpr int kLengthSymbols = 29;  // 257 to 285; 286 and 287 are not used

constexpr std::uint16_t kLengthBase[kLengthSymbols] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[kDistanceCodes] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[kDistanceCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr int kCodeLengthRootBits = 7;  // code-length codes are at most 7 bits

// A lookup table entry: bits 0-7 the bits its code takes, bits 8-11 the
// extra bits that follow the code (for a link, the bits that index the
// linked table), bits 12-15 what it is, bits 16-31 its value (a literal
// byte or a code-length symbol, a length or distance base, the linked
// table's offset).
constexpr std::uint32_t kBase = 0x1000;
constexpr std::uint32_t kEnd = 0x2000;
constexpr std::uint32_t kLink = 0x4000;
constexpr std::uint32_t kKinds = 0xF000;
// Bits of no code, or of a symbol the format forbids: its code takes more
// bits than the buffer ever holds, so the check for missing data ends the
// stream there.
constexpr std::uint32_t kNoCode = 0xFF;

enum class Alphabet { LiteralLength, Distance, CodeLength };

std::uint32_t entryOf(Alphabet alphabet, int symbol) {
  switch (alphabet) {
    case Alphabet::LiteralLength:
      if (symbol < 256) return static_cast<std::uint32_t>(symbol) << 16;
      if (symbol == 256) return kEnd;
      if (symbol - 257 >= kLengthSymbols) return kNoCode;
      return kBase | std::uint32_t{kLengthExtra[symbol - 257]} << 8 | std::uint32_t{kLengthBase[symbol - 257]} << 16;
    case Alphabet::Distance:
      return kBase | std::uint32_t{kDistanceExtra[symbol]} << 8 | std::uint32_t{kDistanceBase[symbol]} << 16;
    case Alphabet::CodeLength: break;
  }
  return static_cast<std::uint32_t>(symbol) << 16;
}

// The lookup table of the canonical code with the given lengths (0: no
// code), indexed by the next rootBits bits of the input; codes longer than
// that link to a table of their remaining bits.  The codes are assigned as
// the format assigns them even when the lengths ask for more codes than
// there are: a code whose value does not fit its length never matches.
void buildLookup(const std::uint8_t* lengths, int count, Alphabet alphabet, int rootBits, std::uint32_t* table) {
  int counts[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[lengths[s]];
  int nextCode[kMaxCodeBits + 1] = {};
  int code = 0;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    code = (code + (length > 1 ? counts[length - 1] : 0)) << 1;
    nextCode[length] = code;
  }
  const int rootSize = 1 << rootBits;
  constexpr std::uint16_t kUnmatched = 0xFFFF;
  // Codes are read first bit first, so a table is indexed by the code's
  // bits in reverse.
  std::uint16_t reversed[kLiteralCodes];
  std::uint8_t longest[1 << 10] = {};
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const int value = nextCode[length]++;
    if (value >> length != 0) {
      reversed[s] = kUnmatched;
      continue;
    }
    int r = 0;
    for (int i = 0; i < length; ++i) r |= ((value >> i) & 1) << (length - 1 - i);
    reversed[s] = static_cast<std::uint16_t>(r);
    if (length > rootBits) {
      std::uint8_t& most = longest[r & (rootSize - 1)];
      most = std::max(most, static_cast<std::uint8_t>(length));
    }
  }
  std::fill(table, table + rootSize, kNoCode);
  int next = rootSize;
  for (int prefix = 0; prefix < rootSize; ++prefix) {
    if (longest[prefix] == 0) continue;
    const int linkBits = longest[prefix] - rootBits;
    table[prefix] = kLink | static_cast<std::uint32_t>(linkBits) << 8 | static_cast<std::uint32_t>(next) << 16;
    std::fill(table + next, table + next + (1 << linkBits), kNoCode);
    next += 1 << linkBits;
  }
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0 || reversed[s] == kUnmatched) continue;
    std::uint32_t entry = entryOf(alphabet, s);
    if (entry != kNoCode) entry |= static_cast<std::uint32_t>(length);
    const int r = reversed[s];
    if (length <= rootBits) {
      for (int i = r; i < rootSize; i += 1 << length) table[i] = entry;
    } else {
      const std::uint32_t link = table[r & (rootSize - 1)];
      std::uint32_t* linked = table + (link >> 16);
      const int linkSize = 1 << ((link >> 8) & 15);
      for (int i = r >> rootBits; i < linkSize; i += 1 << (length - rootBits)) linked[i] = entry;
    }
  }
}

inline std::uint32_t lowBits(std::uintptr_t bits, std::uint32_t n) {
  return static_cast<std::uint32_t>(bits) & ((1u << n) - 1);
}

// The entry of the code that the next bits start with.
inline std::uint32_t lookUp(const std::uint32_t* table, int rootBits, std::uintptr_t bits) {
  const std::uint32_t entry = table[static_cast<std::uint32_t>(bits) & ((1u << rootBits) - 1)];
  if ((entry & kLink) == 0) return entry;
  return table[(entry >> 16) + lowBits(bits >> rootBits, (entry >> 8) & 15)];
}

// The next bytes of the input as a word, the first in the low bits.
inline std::uintptr_t loadWord(const std::uint8_t* p) {
  std::uintptr_t value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, sizeof value);
  } else {
    value = 0;
    for (int i = static_cast<int>(sizeof value) - 1; i >= 0; --i) value = value << 8 | p[i];
  }
  return value;
}

}  // namespace

FlateStream::FlateStream(PdfStream* inner, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                         std::int32_t bitsPerComponent)
    : BufferedDecoder(inner, predictor, columns, colours, bitsPerComponent) {}

FlateStream::~FlateStream() { delete workspace_; }

bool FlateStream::haveWorkspace() {
  if (workspace_ != nullptr) return true;
  workspace_ = new (std::nothrow) Workspace;
  if (workspace_ == nullptr) return false;
  input_ = workspace_->input;
  literalTable_ = workspace_->literals;
  distanceTable_ = workspace_->distances;
  buffer_ = workspace_->window;
  return true;
}

void FlateStream::restartStage() {
  phase_ = Phase::Ended;
  restartOutput();
  int cmf = inner_->readByte();
  int flg = inner_->readByte();
  if (cmf < 0 || flg < 0 || (cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) {
    endData(StreamStatus::CorruptData);
    return;
  }
  // Without its workspace the stream has no data.
  if (!haveWorkspace()) {
    endData(StreamStatus::OutOfMemory);
    return;
  }
  bits_ = 0;
  bitCount_ = 0;
  inPos_ = inEnd_ = 0;
  innerEnded_ = false;
  final_ = false;
  fixedTables_ = false;
  phase_ = Phase::BlockHeader;
}

bool FlateStream::decodeMore() {
  for (;;) {
    if (phase_ == Phase::Ended) return false;
    if (writePos_ > kHistory + kSpan - kPiece) {
      std::memmove(buffer_, buffer_ + writePos_ - kHistory, kHistory);
      readPos_ = writePos_ = kHistory;
    }
    switch (phase_) {
      case Phase::BlockHeader:
        if (!readBlockHeader()) stop(StreamStatus::CorruptData);
        break;
      case Phase::Stored: copyStored(); break;
      case Phase::Codes: inflateCodes(writePos_ + kPiece); break;
      case Phase::Ended: break;
    }
    if (writePos_ > readPos_) return true;
  }
}

// At least n bits in the buffer, reading the inner stream a byte at a time;
// false at the end of the data.
bool FlateStream::needBitsExactly(int n) {
  while (bitCount_ < n) {
    const int c = inPos_ < inEnd_ ? input_[inPos_++] : inner_->readByte();
    if (c < 0) return false;
    bits_ |= static_cast<BitWord>(c) << bitCount_;
    bitCount_ += 8;
  }
  return true;
}

// The next byte after the bits: the buffer holds only whole bytes here.
int FlateStream::takeByte() {
  if (bitCount_ >= 8) {
    const int c = static_cast<int>(bits_ & 0xFF);
    bits_ >>= 8;
    bitCount_ -= 8;
    return c;
  }
  return inPos_ < inEnd_ ? input_[inPos_++] : inner_->readByte();
}

// As many bits as the buffer holds, or all that are left, reading ahead.
void FlateStream::topUp() {
  if (inEnd_ - inPos_ < 8 && !innerEnded_) {
    const std::int32_t kept = inEnd_ - inPos_;
    std::memmove(input_, input_ + inPos_, static_cast<std::size_t>(kept));
    inPos_ = 0;
    inEnd_ = kept;
    const std::int32_t got = inner_->readBlock(input_ + kept, kInputSize - kept);
    if (got < kInputSize - kept) innerEnded_ = true;
    inEnd_ += got > 0 ? got : 0;
  }
  if (inEnd_ - inPos_ >= static_cast<std::int32_t>(sizeof(BitWord))) {
    bits_ |= loadWord(input_ + inPos_) << bitCount_;
    inPos_ += (kWordBits - 1 - bitCount_) >> 3;
    bitCount_ |= kWordBits - 8;
    return;
  }
  while (bitCount_ <= kWordBits - 9 && inPos_ < inEnd_) {
    bits_ |= static_cast<BitWord>(input_[inPos_++]) << bitCount_;
    bitCount_ += 8;
  }
}

// The next n bits (n at most 14, fewer than a refill gives) as a number, or -1 at the end of the data.
int FlateStream::takeBits(int n) {
  if (bitCount_ < n) topUp();
  if (bitCount_ < n) return -1;
  const int value = static_cast<int>(lowBits(bits_, static_cast<std::uint32_t>(n)));
  bits_ >>= n;
  bitCount_ -= n;
  return value;
}

bool FlateStream::readBlockHeader() {
  if (!needBitsExactly(3)) return false;
  const int header = static_cast<int>(bits_ & 7);
  bits_ >>= 3;
  bitCount_ -= 3;
  if (header & 1) final_ = true;
  switch (header >> 1) {
    case 0: {
      // The rest of the header's byte is skipped.  The copies of input
      // bytes above the whole bytes left are cleared, as those bytes are
      // taken from the input itself.
      bits_ >>= bitCount_ & 7;
      bitCount_ &= ~7;
      if (bitCount_ < kWordBits) bits_ &= (BitWord{1} << bitCount_) - 1;
      int bytes[4];
      for (int& b : bytes) {
        b = takeByte();
        if (b < 0) return false;
      }
      storedLeft_ = bytes[0] | bytes[1] << 8;
      phase_ = Phase::Stored;
      return true;
    }
    case 1: useFixedTables(); break;
    case 2:
      fixedTables_ = false;
      if (!readDynamicTables()) return false;
      break;
    default: return false;
  }
  phase_ = Phase::Codes;
  return true;
}

void FlateStream::useFixedTables() {
  if (fixedTables_) return;
  std::uint8_t lengths[kLiteralCodes];
  for (int s = 0; s < kLiteralCodes; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  buildLookup(lengths, kLiteralCodes, Alphabet::LiteralLength, kLiteralRootBits, literalTable_);
  std::fill(lengths, lengths + kDistanceCodes, std::uint8_t{5});
  buildLookup(lengths, kDistanceCodes, Alphabet::Distance, kDistanceRootBits, distanceTable_);
  fixedTables_ = true;
}

bool FlateStream::readDynamicTables() {
  const int hlit = takeBits(5);
  const int hdist = takeBits(5);
  const int hclen = takeBits(4);
  if (hlit < 0 || hdist < 0 || hclen < 0) return false;
  const int literals = hlit + 257;
  const int distances = hdist + 1;
  if (literals > kLiteralCodes || distances > kDistanceCodes) return false;

  std::uint8_t lengthCodes[19] = {};
  for (int i = 0; i < hclen + 4; ++i) {
    const int length = takeBits(3);
    if (length < 0) return false;
    lengthCodes[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(length);
  }
  std::uint32_t lengthTable[1 << kCodeLengthRootBits];
  buildLookup(lengthCodes, 19, Alphabet::CodeLength, kCodeLengthRootBits, lengthTable);

  std::uint8_t lengths[kLiteralCodes + kDistanceCodes];
  const int total = literals + distances;
  int last = 0;
  for (int i = 0; i < total;) {
    if (bitCount_ < kCodeLengthRootBits) topUp();
    const std::uint32_t entry = lookUp(lengthTable, kCodeLengthRootBits, bits_);
    const int codeBits = static_cast<int>(entry & 0xFF);
    if (codeBits > bitCount_) return false;
    bits_ >>= codeBits;
    bitCount_ -= codeBits;
    const int symbol = static_cast<int>(entry >> 16);
    int repeat;
    int value;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      last = symbol;
      continue;
    } else if (symbol == 16) {
      const int extra = takeBits(2);
      if (extra < 0) return false;
      repeat = 3 + extra;
      value = last;
    } else {
      const int extra = symbol == 17 ? takeBits(3) : takeBits(7);
      if (extra < 0) return false;
      repeat = (symbol == 17 ? 3 : 11) + extra;
      value = 0;
      last = 0;
    }
    // A repeat may not run past the lengths the header announced.
    if (repeat > total - i) return false;
    for (int k = 0; k < repeat; ++k) lengths[i++] = static_cast<std::uint8_t>(value);
  }
  buildLookup(lengths, literals, Alphabet::LiteralLength, kLiteralRootBits, literalTable_);
  buildLookup(lengths + literals, distances, Alphabet::Distance, kDistanceRootBits, distanceTable_);
  return true;
}

// One piece of a stored block: the whole bytes left in the bit buffer, then
// the input already read, then straight from the inner stream.
void FlateStream::copyStored() {
  const std::int32_t asked = std::min(storedLeft_, kPiece);
  std::uint8_t* to = buffer_ + writePos_;
  std::int32_t copied = 0;
  for (; copied < asked && bitCount_ >= 8; ++copied) {
    to[copied] = static_cast<std::uint8_t>(bits_);
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  const std::int32_t buffered = std::min(inEnd_ - inPos_, asked - copied);
  std::memcpy(to + copied, input_ + inPos_, static_cast<std::size_t>(buffered));
  inPos_ += buffered;
  copied += buffered;
  if (copied < asked) copied += std::max(inner_->readBlock(to + copied, asked - copied), 0);
  writePos_ += copied;
  storedLeft_ -= asked;
  if (copied < asked) {
    stop(StreamStatus::CorruptData);
  } else if (storedLeft_ == 0) {
    endBlock();
  }
}

// Literals and matches of the current block into the window until
// writePos_ reaches limit, the block ends or the data fails.  A refill
// leaves a word less a byte in the buffer where the input allows: with
// 64-bit words enough for a length and a distance with their extra bits,
// with 32-bit words enough for a length with its extra bits, or for a
// distance code, its extra bits refilled for when they are missing.
void FlateStream::inflateCodes(std::int32_t limit) {
  constexpr bool kOneRefill = kWordBits - 8 >= 2 * (kMaxCodeBits + 13);
  const std::uint32_t* const literals = literalTable_;
  const std::uint32_t* const distances = distanceTable_;
  std::uint8_t* const first = buffer_;
  std::uint8_t* out = buffer_ + writePos_;
  std::uint8_t* const end = buffer_ + limit;
  const std::uint8_t* in = input_ + inPos_;
  const std::uint8_t* inEnd = input_ + inEnd_;
  BitWord bits = bits_;
  int count = bitCount_;
  auto refill = [&] {
    if (inEnd - in >= static_cast<std::ptrdiff_t>(sizeof(BitWord))) {
      bits |= loadWord(in) << count;
      in += (kWordBits - 1 - count) >> 3;
      count |= kWordBits - 8;
    } else {
      inPos_ = static_cast<std::int32_t>(in - input_);
      bits_ = bits;
      bitCount_ = count;
      topUp();
      in = input_ + inPos_;
      inEnd = input_ + inEnd_;
      bits = bits_;
      count = bitCount_;
    }
  };
  // Drops the bits of an entry's code; false when the data ends first or
  // there is no code.
  auto takeCode = [&](std::uint32_t entry) {
    const int codeBits = static_cast<int>(entry & 0xFF);
    if (codeBits > count) return false;
    bits >>= codeBits;
    count -= codeBits;
    return true;
  };
  // The entry's base plus its extra bits; -1 when the data ends first.
  auto takeValue = [&](std::uint32_t entry) {
    const int extra = static_cast<int>((entry >> 8) & 15);
    if (extra > count) return -1;
    const int value = static_cast<int>((entry >> 16) + lowBits(bits, static_cast<std::uint32_t>(extra)));
    bits >>= extra;
    count -= extra;
    return value;
  };
  bool failed = false;
  bool ended = false;
  while (out < end) {
    refill();
    std::uint32_t entry = lookUp(literals, kLiteralRootBits, bits);
    if (!takeCode(entry)) {
      failed = true;
      break;
    }
    if ((entry & kKinds) == 0) {
      *out++ = static_cast<std::uint8_t>(entry >> 16);
      continue;
    }
    if (entry & kEnd) {
      ended = true;
      break;
    }
    const int length = takeValue(entry);
    if constexpr (!kOneRefill) refill();
    entry = lookUp(distances, kDistanceRootBits, bits);
    if (length < 0 || !takeCode(entry)) {
      failed = true;
      break;
    }
    if constexpr (!kOneRefill) {
      if (static_cast<int>((entry >> 8) & 15) > count) refill();
    }
    const int distance = takeValue(entry);
    if (distance < 0) {
      failed = true;
      break;
    }
    // Nothing before the first byte of the data may be copied: the window
    // holds nothing of this stream there.  Once the window has moved, out
    // is past the 32 KB that any distance reaches.
    if (distance > out - first) {
      failed = true;
      break;
    }
    const std::uint8_t* from = out - distance;
    if (distance >= 8) {
      // Each word copied is read only after the words it overlaps are
      // written; the last may run up to 7 bytes beyond the match.
      for (std::int32_t k = 0; k < length; k += 8) std::memcpy(out + k, from + k, 8);
    } else if (distance == 1) {
      std::memset(out, *from, static_cast<std::size_t>(length));
    } else {
      for (std::int32_t k = 0; k < length; ++k) out[k] = from[k];
    }
    out += length;
  }
  writePos_ = static_cast<std::int32_t>(out - first);
  inPos_ = static_cast<std::int32_t>(in - input_);
  bits_ = bits;
  bitCount_ = count;
  if (failed) {
    stop(StreamStatus::CorruptData);
  } else if (ended) {
    endBlock();
  }
}

}  // namespace pdffilter
