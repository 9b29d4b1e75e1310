#pragma once

#include <cstdint>

#include "pdfread/streams/BufferedDecoder.h"

namespace pdffilter {

// Inflates zlib-wrapped DEFLATE data into a window, the decoder's buffer,
// that keeps the last 32 KB it decoded.  Corrupt data, and data that breaks
// off before its last block ends, end the stream after what was decoded, as
// corrupt data.
class FlateStream final : public BufferedDecoder {
 public:
  // The four values are the predictor's, as for BufferedDecoder.
  FlateStream(PdfStream* inner, std::int32_t predictor = 1, std::int32_t columns = 1, std::int32_t colours = 1,
              std::int32_t bitsPerComponent = 8);
  ~FlateStream() override;

  StreamKind kind() const override { return StreamKind::Flate; }
  bool isBinaryData(bool) override { return inner_->isBinaryData(true); }
  const char* filterName() const override { return "FlateDecode"; }

 private:
  // The farthest back a distance reaches.
  static constexpr std::int32_t kHistory = 32768;
  // The most one step of decoding writes: a piece of a stored block, or a
  // run of codes (and the last match may go a little beyond).
  static constexpr std::int32_t kPiece = 32768;
  static constexpr std::int32_t kSpan = 3 * kPiece;
  // A match of 258 bytes started just before the end of a run, copied in
  // words of 8 bytes.
  static constexpr std::int32_t kSlack = 512;
  static constexpr std::int32_t kInputSize = 2048;
  static constexpr int kLiteralRootBits = 10;
  static constexpr int kDistanceRootBits = 8;
  // The root table and, for each code longer than the root, at most one
  // table of the longest code's remaining bits.
  static constexpr int kLiteralEntries = (1 << kLiteralRootBits) + 288 * (1 << (15 - kLiteralRootBits));
  static constexpr int kDistanceEntries = (1 << kDistanceRootBits) + 30 * (1 << (15 - kDistanceRootBits));

  enum class Phase : std::uint8_t { BlockHeader, Stored, Codes, Ended };

  void restartStage() override;
  // The data ends here, for a reason.
  void stop(StreamStatus why) {
    phase_ = Phase::Ended;
    endData(why);
  }
  // Headers and stored blocks read no further into the inner stream than
  // they need; only codes read ahead.  Once the window's end is near, its
  // last 32 KB move to the front.
  bool decodeMore() override;
  bool readBlockHeader();
  bool readDynamicTables();
  void useFixedTables();
  void copyStored();
  void inflateCodes(std::int32_t limit);
  void endBlock() {
    if (final_) {
      stop(StreamStatus::EndOfData);
    } else {
      phase_ = Phase::BlockHeader;
    }
  }

  bool needBitsExactly(int n);
  int takeByte();
  void topUp();
  int takeBits(int n);

  Phase phase_ = Phase::Ended;
  bool final_ = false;
  bool fixedTables_ = false;
  bool innerEnded_ = false;
  std::int32_t storedLeft_ = 0;
  // Bits not yet used, the first in bit 0, in a machine word.  Above
  // bitCount_ it may hold copies of the input bytes that follow, never
  // anything else.
  using BitWord = std::uintptr_t;
  static constexpr int kWordBits = static_cast<int>(sizeof(BitWord)) * 8;
  BitWord bits_ = 0;
  int bitCount_ = 0;
  std::int32_t inPos_ = 0;
  std::int32_t inEnd_ = 0;
  // The input, the code tables and the window, about 190 KB, are had when
  // the data is first read: a stream object that is parsed and never read
  // costs only the object.
  struct Workspace {
    std::uint8_t input[kInputSize];
    std::uint32_t literals[kLiteralEntries];
    std::uint32_t distances[kDistanceEntries];
    std::uint8_t window[kHistory + kSpan + kSlack];
  };
  bool haveWorkspace();
  Workspace* workspace_ = nullptr;
  std::uint8_t* input_ = nullptr;
  std::uint32_t* literalTable_ = nullptr;
  std::uint32_t* distanceTable_ = nullptr;
};

}  // namespace pdffilter
