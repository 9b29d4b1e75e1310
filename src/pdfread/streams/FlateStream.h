#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

class RowPredictor;

// Inflates zlib-wrapped DEFLATE data into a 32 KB circular window and hands
// it out a byte at a time; with a predictor the window's bytes go through a
// RowPredictor first.  Corrupt data ends the stream after what was decoded.
class FlateStream final : public FilterStream {
 public:
  // The four values come from the stream's decode parameters (1, 1, 1 and 8
  // when absent); a predictor other than 1 puts a RowPredictor on top.
  FlateStream(PdfStream* inner, std::int32_t predictor = 1, std::int32_t columns = 1, std::int32_t colours = 1,
              std::int32_t bitsPerComponent = 8);
  ~FlateStream() override;

  StreamKind kind() const override { return StreamKind::Flate; }
  void restart() override;
  int readByte() override;
  int peekByte() override;
  // The inflated bytes before prediction: the predictor's own input.
  int readRawByte() override;
  PdfString* filterChainText(const char*) override { return nullptr; }
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }

 private:
  static constexpr std::int32_t kWindowSize = 32768;
  static constexpr std::int32_t kWindowMask = kWindowSize - 1;
  static constexpr int kMaxCodeBits = 15;
  static constexpr int kLiteralCodes = 288;
  static constexpr int kDistanceCodes = 30;

  // Indexed by symbol: that symbol's code length.  Indexed by sorted
  // position: the code and symbol found there.
  struct CodeEntry {
    std::uint8_t length;
    std::uint16_t code;
    std::uint16_t symbol;
  };
  // A canonical code over a region of entries.  offsets[L] is the sorted
  // index of the first symbol of length L (length 0 first); firstCode and
  // the counts are kept per length for the decoding loop.
  struct CodeTable {
    CodeEntry* entries;
    std::int32_t offsets[kMaxCodeBits + 2];
    std::int32_t firstCode[kMaxCodeBits + 1];
  };

  int nextByte(bool advance);
  void inflateStep();
  bool readBlockHeader();
  bool readDynamicTables();
  void fail();
  int readBits(int n);
  int readSymbol(const CodeTable& table);
  static void buildTable(CodeTable& table, CodeEntry* entries, int count);

  RowPredictor* predictor_ = nullptr;
  // A predictor was asked for but could not be made: no data at all.
  bool predictorMissing_ = false;
  std::uint8_t window_[kWindowSize];
  std::int32_t windowPos_ = 0;
  std::int32_t remain_ = 0;
  std::uint32_t bitBuffer_ = 0;
  std::int32_t bitCount_ = 0;
  // Bytes written into the window since the start, held at the window size:
  // a distance may not reach further back than that.
  std::int32_t produced_ = 0;
  CodeEntry codeLengths_[kLiteralCodes + kDistanceCodes];
  CodeTable literalTable_;
  CodeTable distanceTable_;
  std::int32_t compressed_ = 0;
  std::int32_t storedLeft_ = 0;
  std::int32_t endOfBlock_ = 1;
  std::int32_t eof_ = 1;
};

}  // namespace pdffilter
