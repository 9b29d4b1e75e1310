#pragma once

#include <cstdint>

namespace pdffilter {

class PdfStream;

// Where a RowPredictor takes its undecoded bytes from, a run at a time.
class RowSource {
 public:
  // Up to size bytes into out; fewer only at the end of the data.
  virtual std::int32_t readRawBlock(std::uint8_t* out, std::int32_t size) = 0;

 protected:
  ~RowSource() = default;
};

// Undoes the PNG (10 to 15, a tag byte per row) and TIFF (2) row prediction
// of image data.  It reads a row's undecoded bytes from its source in one
// run and hands the decoded ones out a row at a time.  Between rows it
// keeps the previous row, which the PNG algorithms predict from.
class RowPredictor {
 public:
  RowPredictor(RowSource* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
               std::int32_t bits);
  // A source that hands out its undecoded bytes through readRawByte.
  RowPredictor(PdfStream* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
               std::int32_t bits);
  ~RowPredictor();
  RowPredictor(const RowPredictor&) = delete;
  RowPredictor& operator=(const RowPredictor&) = delete;

  // Colours per pixel and bytes per row beyond these describe no data.
  static constexpr std::int32_t kMaxColours = 32;
  static constexpr std::int64_t kMaxRowBytes = std::int64_t{1} << 24;

  // False when the parameters describe no row that can be held (a value
  // below 1, bits other than 1, 2, 4, 8 and 16, more than 32 colours, a row
  // beyond 16 MB): such a predictor delivers no data, nor does one whose
  // rows cannot be had when the first is decoded.
  bool usable() const { return rowBytes_ > 0; }
  // The rows could not be had: no data was delivered.
  bool outOfMemory() const { return failed_; }

  // Back to the state before the first row, so that a restarted source
  // decodes to the same bytes again.
  void restart();
  int readByte();
  int peekByte();
  // Up to size decoded bytes into out; fewer only at the end of the data.
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size);

 private:
  class ByteSource final : public RowSource {
   public:
    explicit ByteSource(PdfStream* stream) : stream_(stream) {}
    std::int32_t readRawBlock(std::uint8_t* out, std::int32_t size) override;

   private:
    PdfStream* stream_;
  };

  void setUp();
  bool haveRows();
  bool decodeRow();
  // Over the row's first end bytes: a cut row's zeros after its data are
  // never handed out, so they cost nothing.
  void accumulateSamples(std::uint8_t* row, std::int32_t end) const;

  ByteSource byteSource_{nullptr};
  RowSource* source_;
  std::int32_t predictor_;
  std::int32_t columns_;
  std::int32_t colours_;
  std::int32_t bits_;
  std::int32_t valuesPerRow_ = 0;
  std::int32_t pixelBytes_ = 0;
  std::int32_t rowBytes_ = 0;
  // Two rows, each with pixelBytes_ zero bytes in front (the pixel left of
  // the first): the row handed out, and the one the next row is decoded in.
  std::uint8_t* buffer_ = nullptr;
  std::uint8_t* row_ = nullptr;
  std::uint8_t* next_ = nullptr;
  std::int32_t rowPos_ = 0;
  // The end of the row handed out: short for a cut row, the last.
  std::int32_t rowEnd_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace pdffilter
