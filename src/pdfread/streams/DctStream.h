#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfread/streams/FilterStream.h"

namespace pdffilter {

// Decodes baseline JPEG data (Huffman coded, 8-bit samples, one scan) into
// pixel bytes, components interleaved, row by row from the top.  One row of
// MCUs is held at a time.  YCbCr becomes RGB and YCCK becomes CMYK when the
// data asks for it.  Data that cannot be decoded ends the stream: a bad
// header gives no bytes, a bad MCU row ends it after the rows before, both
// as corrupt data; a frame of another coding process (progressive,
// arithmetic, lossless) is not decoded at all.
class DctStream final : public FilterStream {
 public:
  explicit DctStream(PdfStream* inner);
  ~DctStream() override;

  StreamKind kind() const override { return StreamKind::Dct; }
  int readByte() override {
    if (cursor_ < rowEnd_) return *cursor_++;
    return readByteSlow();
  }
  int peekByte() override {
    if (cursor_ < rowEnd_) return *cursor_;
    return nextRow() ? *cursor_ : -1;
  }
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override;
  // The rest of the current output row.
  const std::uint8_t* heldRun(std::int32_t* size) override {
    if (cursor_ == rowEnd_ && !nextRow()) {
      *size = 0;
      return nullptr;
    }
    *size = static_cast<std::int32_t>(rowEnd_ - cursor_);
    return cursor_;
  }
  void consumeRun(std::int32_t count) override {
    cursor_ += count < 0 ? 0 : count < rowEnd_ - cursor_ ? count : rowEnd_ - cursor_;
  }
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }
  const char* filterName() const override { return "DCTDecode"; }

  // Canonical codes by length 1 to 16: codes of length L run from
  // firstCode[L] and their symbols from symbols[firstSym[L]].  Codes of up
  // to kLookBits bits are also found by one lookup of that many bits.
  static constexpr int kLookBits = 9;
  struct HuffmanTable {
    std::uint8_t firstSym[18];
    std::uint32_t firstCode[18];
    std::uint16_t numCodes[18];
    std::uint8_t symbols[256];
    // Code length << 8 | symbol, or 0 for a longer code.
    std::uint16_t lookup[1 << kLookBits];
    // AC only: a code and its value bits together within kLookBits bits,
    // as value * 65536 + run * 256 + bits used; 0 where they do not fit.
    std::int32_t lookupAc[1 << kLookBits];
  };

  // The entropy-coded bits, most significant first, with the bytes they
  // come from.  Past a marker or the end of the data only zero bits follow,
  // counted in padding: a decode that used them has run out of data.
  using BitWord = std::uintptr_t;
  struct BitReader {
    BitWord bits;
    std::int32_t count;
    std::int32_t padding;
    const std::uint8_t* next;
    // Bytes before fastEnd go into the bits without a check beyond 0xFF;
    // it stops at next once the coded data has ended.
    const std::uint8_t* fastEnd;
    const std::uint8_t* end;
    bool codedEnd;
    // The marker that ended the coded data, or -1.
    std::int32_t marker;
  };

 private:
  static constexpr int kMaxComponents = 4;

  void restartStage() override;
  const char* chainLine() const override { return "<< >> /DCTDecode filter\n"; }
  static constexpr int kMaxMcuRows = 32;
  static constexpr std::int32_t kInputSize = 4096;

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

  friend struct DctDecoding;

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
  // Makes the next output row current, decoding an MCU row when needed;
  // false at the end of the data.  With direct, a row that needs making is
  // made there and counts as handed out.
  bool nextRow(std::uint8_t* direct = nullptr);
  [[gnu::noinline]] int readByteSlow();
  // Writes output row dy_ (width * numComps bytes) to out.
  void produceRow(std::uint8_t* out);
  // A lone component's rows are handed out from its plane as they are.
  bool rowIsPlane() const { return numComps_ == 1; }
  int nextByte() {
    if (reader_.next < reader_.end) return *reader_.next++;
    return refillInput(reader_);
  }
  // The next block of the inner stream into the input block; its first
  // byte, or -1.
  int refillInput(BitReader& reader);
  int read16();
  int readMarker();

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
  // The tables in coding order, for the coefficients as they are decoded.
  std::int32_t quantZigzag_[4][64] = {};
  std::int32_t numQuantTables_ = 0;
  // The tables and the input block, made at the first restart: a chain is
  // built for every stream object the parser reads, and most are never
  // decoded.
  struct Workspace {
    HuffmanTable dcTables[4];
    HuffmanTable acTables[4];
    std::uint8_t input[kInputSize];
  };
  Workspace* work_ = nullptr;
  std::int32_t numDcTables_ = 0;
  std::int32_t numAcTables_ = 0;
  // One allocation holds each component's samples for one MCU row at its
  // own sampling (planes) and one output row.
  std::uint8_t* rowStorage_ = nullptr;
  std::uint8_t* planes_[kMaxComponents] = {};
  std::size_t planeStride_[kMaxComponents] = {};
  // How many output columns and rows each sample of a component covers.
  std::int32_t repeatX_[kMaxComponents] = {};
  std::int32_t repeatY_[kMaxComponents] = {};
  // Full-width copies of the components that cover several columns.
  std::uint8_t* expanded_[kMaxComponents] = {};
  std::int32_t mcusAcross_ = 0;
  // Three components: the conversion of a row of chroma (chromaPointers),
  // and the chroma row it is of, -1 for none.
  const std::uint8_t** chroma_ = nullptr;
  std::int32_t chromaRowConverted_ = -1;
  std::uint8_t* outputRow_ = nullptr;
  std::size_t rowBytes_ = 0;
  // The bytes of the current output row not yet handed out.
  const std::uint8_t* cursor_ = nullptr;
  const std::uint8_t* rowEnd_ = nullptr;
  // Image row of the current output row and its row within the MCU row;
  // y_ reaches height_ at the end of the data.
  std::int32_t y_ = 0;
  std::int32_t dy_ = 0;
  bool rowStarted_ = false;
  std::int32_t restartCtr_ = 0;
  std::int32_t restartMarker_ = 0;
  BitReader reader_ = {};
  // Why the header was refused.
  StreamStatus headerFault_ = StreamStatus::CorruptData;
};

}  // namespace pdffilter
