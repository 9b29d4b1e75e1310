#pragma once

#include <cstdint>

#include "pdfread/streams/FilterStream.h"
#include "pdfread/streams/RowPredictor.h"

namespace pdffilter {

// The base of the decoders that decode into a buffer of their own and hand
// its bytes out in runs (LzwStream, FlateStream); with a predictor the bytes
// go through a RowPredictor first.  A decoder refills the buffer in
// decodeMore; the runs, the predictor and its failure are handled here.
class BufferedDecoder : public FilterStream, private RowSource {
 public:
  ~BufferedDecoder() override;

  int readByte() final;
  int peekByte() final;
  // The decoded bytes before prediction: the predictor's own input.
  int readRawByte() final;
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) final;
  // A predictor's failure is the stream's.
  StreamStatus status() final;

 protected:
  // The four values come from the stream's decode parameters (1, 1, 1 and 8
  // when absent); a predictor other than 1 puts a RowPredictor on top.
  BufferedDecoder(PdfStream* inner, std::int32_t predictor, std::int32_t columns, std::int32_t colours,
                  std::int32_t bitsPerComponent);

  // The buffer emptied and the predictor back before its first row, as the
  // first step of a decoder's restart.
  void restartOutput();
  // Called when every decoded byte is handed out: decodes more bytes after
  // writePos_ (and may move the buffer's bytes, with both positions); false
  // when there are none.
  virtual bool decodeMore() = 0;

  // Bytes before readPos_ are handed out, those up to writePos_ are decoded.
  std::uint8_t* buffer_ = nullptr;
  std::int32_t readPos_ = 0;
  std::int32_t writePos_ = 0;

 private:
  enum class Output : std::uint8_t { Decoded, Predicted, None };

  std::int32_t readRawBlock(std::uint8_t* out, std::int32_t size) final;
  [[gnu::noinline]] int readByteAfterRun();
  [[gnu::noinline]] int peekByteAfterRun();

  Output output_ = Output::Decoded;
  RowPredictor* predictor_ = nullptr;
};

}  // namespace pdffilter
