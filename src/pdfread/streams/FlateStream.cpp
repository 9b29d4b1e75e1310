#include "pdfread/streams/FlateStream.h"

#include <algorithm>
#include <new>

#include "pdfread/streams/RowPredictor.h"

namespace pdffilter {

namespace {

constexpr int kFirstLengthSymbol = 257;
constexpr int kLengthSymbols = 29;  // 257 to 285; 286 and 287 are not used
constexpr int kEndOfBlock = 256;

constexpr std::uint16_t kLengthBase[kLengthSymbols] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

FlateStream::FlateStream(PdfStream* inner, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                         std::int32_t bitsPerComponent)
    : FilterStream(inner) {
  if (predictor != 1) {
    predictor_ = new (std::nothrow) RowPredictor(this, predictor, columns, colours, bitsPerComponent);
    predictorMissing_ = predictor_ == nullptr || !predictor_->usable();
  }
}

FlateStream::~FlateStream() { delete predictor_; }

void FlateStream::restart() {
  inner_->restart();
  eof_ = 1;
  endOfBlock_ = 1;
  remain_ = 0;
  if (predictor_ != nullptr) predictor_->restart();
  int cmf = inner_->readByte();
  int flg = inner_->readByte();
  if (cmf < 0 || flg < 0) return;
  if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return;
  windowPos_ = 0;
  bitBuffer_ = 0;
  bitCount_ = 0;
  produced_ = 0;
  compressed_ = 0;
  eof_ = 0;
}

int FlateStream::readByte() {
  if (predictorMissing_) return -1;
  return predictor_ != nullptr ? predictor_->readByte() : nextByte(true);
}

int FlateStream::peekByte() {
  if (predictorMissing_) return -1;
  return predictor_ != nullptr ? predictor_->peekByte() : nextByte(false);
}

int FlateStream::readRawByte() { return nextByte(true); }

int FlateStream::nextByte(bool advance) {
  while (remain_ == 0) {
    if (endOfBlock_ && eof_) return -1;
    inflateStep();
  }
  int c = window_[windowPos_];
  if (advance) {
    windowPos_ = (windowPos_ + 1) & kWindowMask;
    --remain_;
  }
  return c;
}

void FlateStream::fail() {
  remain_ = 0;
  eof_ = 1;
  endOfBlock_ = 1;
}

int FlateStream::readBits(int n) {
  while (bitCount_ < n) {
    int c = inner_->readByte();
    if (c < 0) return -1;
    bitBuffer_ |= static_cast<std::uint32_t>(c) << bitCount_;
    bitCount_ += 8;
  }
  int value = static_cast<int>(bitBuffer_ & ((1u << n) - 1));
  bitBuffer_ >>= n;
  bitCount_ -= n;
  return value;
}

int FlateStream::readSymbol(const CodeTable& table) {
  std::int32_t code = 0;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    if (bitCount_ == 0) {
      int c = inner_->readByte();
      if (c < 0) return -1;
      bitBuffer_ = static_cast<std::uint32_t>(c);
      bitCount_ = 8;
    }
    code = (code << 1) | static_cast<std::int32_t>(bitBuffer_ & 1);
    bitBuffer_ >>= 1;
    --bitCount_;
    const std::int32_t first = table.offsets[length];
    const std::int32_t offset = code - table.firstCode[length];
    if (offset >= 0 && offset < table.offsets[length + 1] - first) return table.entries[first + offset].symbol;
  }
  return -1;
}

void FlateStream::buildTable(CodeTable& table, CodeEntry* entries, int count) {
  std::int32_t counts[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[entries[s].length];
  table.entries = entries;
  table.offsets[0] = 0;
  for (int length = 0; length <= kMaxCodeBits; ++length)
    table.offsets[length + 1] = table.offsets[length] + counts[length];
  // Canonical first codes; symbols without a code take no code space.
  std::int32_t nextCode[kMaxCodeBits + 1] = {};
  std::int32_t code = 0;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    code = (code + (length > 1 ? counts[length - 1] : 0)) << 1;
    nextCode[length] = code;
    table.firstCode[length] = code;
  }
  table.firstCode[0] = 0;
  std::int32_t nextIndex[kMaxCodeBits + 1];
  std::copy(table.offsets, table.offsets + kMaxCodeBits + 1, nextIndex);
  for (int s = 0; s < count; ++s) {
    const int length = entries[s].length;
    CodeEntry& slot = entries[nextIndex[length]++];
    slot.symbol = static_cast<std::uint16_t>(s);
    if (length > 0) slot.code = static_cast<std::uint16_t>(nextCode[length]++);
  }
}

bool FlateStream::readBlockHeader() {
  int header = readBits(3);
  if (header < 0) return false;
  if (header & 1) eof_ = 1;
  switch (header >> 1) {
    case 0: {
      compressed_ = 0;
      // The held bits are what is left of the header's byte.
      bitBuffer_ = 0;
      bitCount_ = 0;
      int bytes[4];
      for (int& b : bytes) {
        b = inner_->readByte();
        if (b < 0) return false;
      }
      storedLeft_ = bytes[0] | bytes[1] << 8;
      break;
    }
    case 1: {
      compressed_ = 1;
      for (int s = 0; s < kLiteralCodes; ++s) {
        codeLengths_[s].length = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      }
      buildTable(literalTable_, codeLengths_, kLiteralCodes);
      for (int s = 0; s < kDistanceCodes; ++s) codeLengths_[kLiteralCodes + s].length = 5;
      buildTable(distanceTable_, codeLengths_ + kLiteralCodes, kDistanceCodes);
      break;
    }
    case 2:
      compressed_ = 1;
      if (!readDynamicTables()) return false;
      break;
    default: return false;
  }
  endOfBlock_ = 0;
  return true;
}

bool FlateStream::readDynamicTables() {
  const int hlit = readBits(5);
  const int hdist = readBits(5);
  const int hclen = readBits(4);
  if (hlit < 0 || hdist < 0 || hclen < 0) return false;
  const int literals = hlit + 257;
  const int distances = hdist + 1;
  if (literals > kLiteralCodes || distances > kDistanceCodes) return false;

  CodeEntry lengthCodes[19] = {};
  for (int i = 0; i < hclen + 4; ++i) {
    int length = readBits(3);
    if (length < 0) return false;
    lengthCodes[kCodeLengthOrder[i]].length = static_cast<std::uint8_t>(length);
  }
  CodeTable lengthTable;
  buildTable(lengthTable, lengthCodes, 19);

  const int total = literals + distances;
  int last = 0;
  for (int i = 0; i < total;) {
    int symbol = readSymbol(lengthTable);
    if (symbol < 0) return false;
    int repeat;
    int value;
    if (symbol < 16) {
      codeLengths_[i++].length = static_cast<std::uint8_t>(symbol);
      last = symbol;
      continue;
    } else if (symbol == 16) {
      int extra = readBits(2);
      if (extra < 0) return false;
      repeat = 3 + extra;
      value = last;
    } else {
      int extra = symbol == 17 ? readBits(3) : readBits(7);
      if (extra < 0) return false;
      repeat = (symbol == 17 ? 3 : 11) + extra;
      value = 0;
      last = 0;
    }
    // A repeat may not run past the lengths the header announced.
    if (repeat > total - i) return false;
    for (int k = 0; k < repeat; ++k) codeLengths_[i++].length = static_cast<std::uint8_t>(value);
  }
  buildTable(literalTable_, codeLengths_, literals);
  buildTable(distanceTable_, codeLengths_ + literals, distances);
  return true;
}

void FlateStream::inflateStep() {
  if (endOfBlock_ && !readBlockHeader()) {
    fail();
    return;
  }
  if (!compressed_) {
    const std::int32_t asked = std::min(storedLeft_, kWindowSize);
    std::int32_t copied = 0;
    while (copied < asked) {
      int c = inner_->readByte();
      if (c < 0) {
        eof_ = 1;
        endOfBlock_ = 1;
        break;
      }
      window_[(windowPos_ + copied) & kWindowMask] = static_cast<std::uint8_t>(c);
      ++copied;
    }
    remain_ = copied;
    produced_ = std::min(produced_ + copied, kWindowSize);
    storedLeft_ -= asked;
    if (storedLeft_ == 0) endOfBlock_ = 1;
    return;
  }

  const int symbol = readSymbol(literalTable_);
  if (symbol < 0) {
    fail();
    return;
  }
  if (symbol < kEndOfBlock) {
    window_[windowPos_] = static_cast<std::uint8_t>(symbol);
    remain_ = 1;
    if (produced_ < kWindowSize) ++produced_;
    return;
  }
  if (symbol == kEndOfBlock) {
    remain_ = 0;
    endOfBlock_ = 1;
    return;
  }
  const int lengthIndex = symbol - kFirstLengthSymbol;
  if (lengthIndex >= kLengthSymbols) {
    fail();
    return;
  }
  const int lengthExtra = readBits(kLengthExtra[lengthIndex]);
  const int distanceSymbol = lengthExtra < 0 ? -1 : readSymbol(distanceTable_);
  if (distanceSymbol < 0 || distanceSymbol >= kDistanceCodes) {
    fail();
    return;
  }
  const int distanceExtra = readBits(kDistanceExtra[distanceSymbol]);
  if (distanceExtra < 0) {
    fail();
    return;
  }
  const std::int32_t length = kLengthBase[lengthIndex] + lengthExtra;
  const std::int32_t distance = kDistanceBase[distanceSymbol] + distanceExtra;
  // Nothing before the first byte of the data may be copied: the window
  // holds nothing of this stream there.
  if (distance > produced_) {
    fail();
    return;
  }
  for (std::int32_t k = 0; k < length; ++k) {
    window_[(windowPos_ + k) & kWindowMask] = window_[(windowPos_ + k - distance) & kWindowMask];
  }
  remain_ = length;
  produced_ = std::min(produced_ + length, kWindowSize);
}

}  // namespace pdffilter
