#pragma once

// CCITT fax coding of bilevel rows (1 bits are black): T.4 one-dimensional
// (Modified Huffman), T.4 two-dimensional with a one-dimensional line every
// K lines, and T.6, ended by the scheme's end-of-block pattern (RTC for
// T.4, EOFB for T.6), never byte-aligned.  End-of-line codes are written
// only when asked for.
#include <cstdint>
#include <vector>

#include "host/kit/BitWriter.h"
#include "host/kit/ByteSink.h"

struct HostBitmap;

namespace pdffilter::host {

class CcittEncoder {
 public:
  enum class Scheme { T4OneD, T4TwoD, T6 };

  struct Options {
    Scheme scheme = Scheme::T6;
    // T4TwoD: a one-dimensionally coded line starts every k lines.
    std::int32_t k = 1;
    // Each T.4 line begins with an EOL code (TIFF's Group 3 form).
    bool endOfLine = false;
  };

  CcittEncoder(const Options& options, std::int32_t width, ByteSink& sink);

  // The options of the kit's fax format codes: kFormatFaxG3OneD (T.4
  // one-dimensional) and kFormatFaxG4 (T.6), both without EOL codes, and
  // kFormatFaxG3TwoD (T.4 two-dimensional with K = 1), where every line
  // starts with an EOL and its tag bit.  Readers of K > 0 data without EOLs
  // disagree on whether a tag bit starts each line, while every reader
  // accepts EOLs, so the two-dimensional code carries them.  False for any
  // other code.
  static bool optionsForFormat(std::int32_t format, Options* options);
  // Codes a 1-bit bitmap, top row first, its black pixels (by its colour
  // table) as black runs.  False when the sink failed.
  static bool encodeBitmap(const HostBitmap& bitmap, const Options& options, ByteSink& sink);

  // Codes one row of (width + 7) / 8 bytes, leftmost pixel in the high bit.
  // Bits past the width are ignored.
  void encodeRow(const std::uint8_t* row);
  // Writes the end-of-block pattern and the last byte; false when the sink
  // failed at any point.
  bool finish();

 private:
  void findChanges(const std::uint8_t* row, std::vector<std::int32_t>& changes) const;
  void codeOneD();
  void codeTwoD();
  void putRun(std::int32_t run, bool black);
  void putEol();

  Options options_;
  std::int32_t width_;
  BitWriter bits_;
  std::int32_t lineNumber_ = 0;
  // Changing elements of the current and the reference line, each ended by
  // sentinels at the width.
  std::vector<std::int32_t> current_;
  std::vector<std::int32_t> reference_;
};

}  // namespace pdffilter::host
