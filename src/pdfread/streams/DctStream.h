#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes baseline JPEG data (Huffman coded, 8-bit samples, one scan) into
// pixel bytes, components interleaved, row by row from the top.  One row of
// MCUs is held at a time.  YCbCr becomes RGB and YCCK becomes CMYK when the
// data asks for it.  Data that cannot be decoded ends the stream: a bad
// header gives no bytes, a bad MCU row ends it after the rows before.
class DctStream final : public FilterStream {
 public:
  explicit DctStream(PdfStream* inner);
  ~DctStream() override;

  StreamKind kind() const override { return StreamKind::Dct; }
  void restart() override;
  int readByte() override;
  int peekByte() override;
  PdfString* filterChainText(const char* indent) override;
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }

 private:
  static constexpr int kMaxComponents = 4;
  static constexpr int kMaxMcuRows = 32;

  struct Component {
    std::int32_t id;
    std::int32_t inScan;
    std::int32_t hSample;
    std::int32_t vSample;
    std::int32_t quantTable;
    std::int32_t dcTable;
    std::int32_t acTable;
    std::int32_t prevDc;
  };
  // Canonical codes by length 1 to 16: codes of length L run from
  // firstCode[L] and their symbols from symbols[firstSym[L]].
  struct HuffmanTable {
    std::uint8_t firstSym[18];
    std::uint32_t firstCode[18];
    std::uint16_t numCodes[18];
    std::uint8_t symbols[256];
  };

  bool readHeader();
  bool readFrame();
  bool readHuffmanTables();
  bool readQuantTables();
  bool readAdobe();
  bool readScan();
  bool allocateRows();
  void releaseRows();
  void restartDecoder();
  bool decodeMcuRow();
  bool decodeBlock(Component& component, std::int32_t* block);
  void convertColours(std::int32_t x1);
  int read16();
  int readMarker();
  int readBit();
  int readBits(int n);
  int decodeSymbol(const HuffmanTable& table);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t mcuWidth_ = 0;
  std::int32_t mcuHeight_ = 0;
  Component components_[kMaxComponents] = {};
  std::int32_t numComps_ = 0;
  std::int32_t colourTransform_ = 0;
  std::int32_t sawAdobeMarker_ = 0;
  std::int32_t restartInterval_ = 0;
  std::uint8_t quantTables_[4][64] = {};
  std::int32_t numQuantTables_ = 0;
  HuffmanTable dcTables_[4] = {};
  HuffmanTable acTables_[4] = {};
  std::int32_t numDcTables_ = 0;
  std::int32_t numAcTables_ = 0;
  // One allocation holds every component's rows; the pointers index it.
  std::uint8_t* rowStorage_ = nullptr;
  std::uint8_t* rowBuffers_[kMaxComponents][kMaxMcuRows] = {};
  std::int32_t comp_ = 0;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::int32_t dy_ = 0;
  std::int32_t restartCtr_ = 0;
  std::int32_t restartMarker_ = 0;
  std::int32_t bitBuffer_ = 0;
  std::int32_t bitCount_ = 0;
};

}  // namespace pdffilter
