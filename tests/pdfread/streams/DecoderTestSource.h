#pragma once

// An in-memory byte source for the decoder tests: the bytes of a vector,
// with a count of the bytes handed out so far.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pdfread/streams/PdfStream.h"

namespace pdffilter::test {

class DecoderTestSource : public PdfStream {
 public:
  explicit DecoderTestSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  StreamKind kind() const override { return StreamKind::File; }
  void restart() override { pos_ = 0; }
  int readByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  int peekByte() override { return pos_ < bytes_.size() ? bytes_[pos_] : -1; }
  // The source of a RowPredictor reads through this one.
  int readRawByte() override { return readByte(); }
  // Runs, as the reader's file and memory windows hand them out.
  std::int32_t readBlock(std::uint8_t* out, std::int32_t size) override {
    const std::size_t run = std::min(bytes_.size() - pos_, static_cast<std::size_t>(std::max(size, 0)));
    if (run > 0) std::memcpy(out, bytes_.data() + pos_, run);
    pos_ += run;
    return static_cast<std::int32_t>(run);
  }
  std::int64_t position() override { return static_cast<std::int64_t>(pos_); }
  void seek(std::int64_t) override {}
  bool isBinaryData(bool last) override { return last; }
  RootStream* rootStream() override { return nullptr; }
  const PdfDict* dictionary() override { return nullptr; }

  std::size_t consumed() const { return pos_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Restarts a decoder and reads it to its end, at most limit bytes.
inline std::vector<std::uint8_t> readAll(PdfStream& stream, std::size_t limit = std::size_t{1} << 28) {
  std::vector<std::uint8_t> out;
  stream.restart();
  for (int c; out.size() < limit && (c = stream.readByte()) >= 0;) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Restarts a decoder and reads it to its end by readBlock, the run sizes
// taken in turn from sizes; a size of 0 reads a byte with readByte after a
// peekByte, so that the ways are mixed.  Whatever a peek that readByte
// does not confirm gave, and whatever the stream hands out after its end,
// is added too, so that it shows as a difference.
inline std::vector<std::uint8_t> readAllInRuns(PdfStream& stream, const std::vector<std::int32_t>& sizes) {
  std::vector<std::uint8_t> out;
  stream.restart();
  for (std::size_t turn = 0;; ++turn) {
    const std::int32_t size = sizes[turn % sizes.size()];
    if (size == 0) {
      const int peeked = stream.peekByte();
      const int c = stream.readByte();
      if (peeked != c) out.push_back(static_cast<std::uint8_t>(peeked));
      if (c < 0) break;
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    const std::int32_t got = stream.readBlock(out.data() + at, size);
    out.resize(at + static_cast<std::size_t>(got < 0 ? 0 : got));
    if (got < size) break;
  }
  std::uint8_t more[8];
  const std::int32_t got = stream.readBlock(more, 8);
  out.insert(out.end(), more, more + (got > 0 ? got : 0));
  if (const int c = stream.readByte(); c >= 0) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace pdffilter::test
