#pragma once

#include <cstdint>

#include "pdfread/streams/BufferedDecoder.h"

namespace pdffilter {

// Decodes LZW data: codes of 9 to 12 bits, most significant bit first, 256
// clearing the table and 257 ending the data.  Codes are decoded a block
// at a time into the decoder's buffer.  A code the table does not hold yet
// ends the data as corrupt, as data that ends without 257 does; once the
// table is full its codes keep their meaning until a clear.
class LzwStream final : public BufferedDecoder {
 public:
  // earlyChange: codes widen one code before the table needs it (1, the
  // default) or when it does (0).  The other four are the predictor's, as
  // for BufferedDecoder.
  LzwStream(PdfStream* inner, bool earlyChange = true, std::int32_t predictor = 1, std::int32_t columns = 1,
            std::int32_t colours = 1, std::int32_t bitsPerComponent = 8);
  ~LzwStream() override;

  StreamKind kind() const override { return StreamKind::Lzw; }
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }
  const char* filterName() const override { return "LZWDecode"; }

 private:
  static constexpr int kClear = 256;
  static constexpr int kEndOfData = 257;
  static constexpr int kFirstCode = 258;
  static constexpr int kCodes = 4096;
  static constexpr int kMaxCodeBits = 12;
  static constexpr std::int32_t kInputSize = 2048;
  // Codes are decoded while fewer bytes than this wait; one code adds at
  // most kCodes bytes, which the buffer holds beyond it.
  static constexpr std::int32_t kOutputFill = 16384;

  void restartStage() override;
  // Decodes codes into the emptied buffer.
  bool decodeMore() override;
  // The next code, or -1 when the data has no more whole codes.
  int nextCode();
  void clearTable();

  const std::int32_t earlyChange_;
  bool ended_ = true;
  bool innerEnded_ = false;
  std::int32_t nextFree_ = kFirstCode;
  std::int32_t codeBits_ = 9;
  // The code decoded last since a clear, or -1.
  std::int32_t previous_ = -1;
  std::uint32_t bits_ = 0;
  std::int32_t bitCount_ = 0;
  std::int32_t inPos_ = 0;
  std::int32_t inEnd_ = 0;
  // The table and the buffers, about 50 KB, are had when the data is first
  // read.  Each code's string is its prefix code's string and one byte.
  struct Workspace {
    std::uint16_t prefix[kCodes];
    std::uint16_t length[kCodes];
    std::uint8_t last[kCodes];
    std::uint8_t first[kCodes];
    std::uint8_t input[kInputSize];
    std::uint8_t output[kOutputFill + kCodes];
  };
  Workspace* work_ = nullptr;
};

}  // namespace pdffilter
