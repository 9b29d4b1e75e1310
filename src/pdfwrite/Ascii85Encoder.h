#pragma once

// ASCII85 text over a stream's data.  Four input bytes make five digits, a
// zero group the single "z"; lines hold 73 characters (a line feed follows
// the character written at count 72).  The output is gathered in a
// 1024-byte buffer and handed to the sink in blocks.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/StreamSink.h"

namespace pdffilter {

class Ascii85Encoder {
 public:
  static constexpr std::uint32_t kBufferSize = 1024;
  static constexpr int kLineWidth = 72;
  // The streaming form (rows, colour tables) starts its line count at 0;
  // the block form (compressed data) at 2, so its first line is shorter.
  static constexpr int kStreamingStart = 0;
  static constexpr int kBlockStart = 2;

  Ascii85Encoder(StreamSink& sink, int startCount) : sink_(sink), count_(startCount) {}

  // kShortWrite once the sink failed; every later call fails too.
  Result put(const std::uint8_t* data, std::uint32_t size);
  // Writes the partial group, the end marker "~>\n" and what is buffered.
  Result finish();

 private:
  void emit(std::uint8_t c) {
    buffer_[used_++] = c;
    if (count_ >= kLineWidth) {
      buffer_[used_++] = '\n';
      count_ = 0;
    } else {
      ++count_;
    }
  }
  // Makes room for one group (five characters, each perhaps with a line feed).
  bool room();
  void encodeGroup(std::uint32_t value, int characters);
  Result flushBuffer();

  StreamSink& sink_;
  int count_;
  std::uint8_t group_[4] = {};
  std::uint32_t groupSize_ = 0;
  std::uint8_t buffer_[kBufferSize];
  std::uint32_t used_ = 0;
  Result result_ = kSuccess;
};

}  // namespace pdffilter
