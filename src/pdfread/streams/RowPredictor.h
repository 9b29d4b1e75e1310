#pragma once

#include <cstdint>

namespace pdffilter {

class PdfStream;

// Undoes the PNG (10 to 15, a tag byte per row) and TIFF (2) row prediction
// of image data.  It reads the undecoded bytes from its source through
// readRawByte and hands the decoded ones out a row at a time.  Between rows
// the buffer holds the previous row, which the PNG algorithms predict from.
class RowPredictor {
 public:
  RowPredictor(PdfStream* source, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
               std::int32_t bits);
  ~RowPredictor();
  RowPredictor(const RowPredictor&) = delete;
  RowPredictor& operator=(const RowPredictor&) = delete;

  // False when the parameters describe no row that can be held (a value
  // below 1, a row size beyond 32 bits) or its buffer could not be had:
  // such a predictor delivers no data.
  bool usable() const { return row_ != nullptr; }

  // Back to the state before the first row, so that a restarted source
  // decodes to the same bytes again.
  void restart();
  int readByte();
  int peekByte();

 private:
  bool decodeRow();
  void accumulateSamples();

  PdfStream* source_;
  std::int32_t predictor_;
  std::int32_t columns_;
  std::int32_t colours_;
  std::int32_t bits_;
  std::int32_t valuesPerRow_ = 0;
  std::int32_t pixelBytes_ = 0;
  std::int32_t rowBytes_ = 0;
  std::uint8_t* row_ = nullptr;
  std::int32_t rowPos_ = 0;
};

}  // namespace pdffilter
