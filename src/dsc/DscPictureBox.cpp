/*
 * Finds the bounding box of a PostScript picture by scanning its text for box comments.
 * DscReadPictureBox locates the text, at the file's start or where a binary header puts it, and
 * feeds it block by block to a scanner. The scanner keeps its state between blocks, so a string,
 * comment or two-byte mark may straddle them, and it follows strings and ASCII85 data so that a
 * "%" inside them starts no comment. Each finished comment goes to endComment(), which records a
 * box or ends the search. finish() must come before the result is taken.
 */
#include "dsc/DscPictureBox.h"

#include <limits>

#include "dsc/DscLineText.h"
#include "dsc/DscValueReaders.h"
#include "dsc/DscValueScanners.h"

namespace pdffilter {

namespace {

constexpr std::uint32_t kReadBlockSize = 8192;

bool endsComment(unsigned char c) { return c == '\r' || c == '\n' || c == '\f'; }

// Four reals after the keyword; false unless all four are readable.
bool readFourReals(const char* text, std::uint32_t length, double (&values)[4]) {
  for (double& value : values) {
    std::uint32_t consumed = 0;
    value = DscReadReal(text, length, &consumed);
    // Nothing consumed means no number, as in "(atend)", and the whole box is refused.
    if (consumed == 0) return false;
    text += consumed;
    length -= consumed;
  }
  return true;
}

std::uint32_t littleEndian(const unsigned char* bytes) {
  // Low byte first: 20 01 00 00 (hex) gives 0x120, or 288. The casts keep a high top byte from
  // shifting into a sign bit.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A host read of up to count bytes; a negative result or one beyond the
// request is a failure.
bool readHost(HostFile file, void* buffer, std::int32_t count, std::int32_t* got) {
  std::int32_t n = HostFileRead(file, buffer, count);
  // A short read is no failure; callers look at got.
  if (n < 0 || n > count) return false;
  *got = n;
  return true;
}

}  // namespace

bool DscPictureBoxScanner::feed(const unsigned char* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count && !done_; ++i) {
    const unsigned char c = bytes[i];
    switch (state_) {
      case State::Code:
        if (c == '%') {
          state_ = State::Comment;
          commentLength_ = 0;
          comment_[commentLength_++] = '%';
        } else if (c == '(') {
          state_ = State::String;
          depth_ = 1;
          escaped_ = false;
        } else if (c == '~' && afterLess_) {
          // ASCII85 digits include "%" and "(", so they must not open a comment or string before
          // "~>".
          state_ = State::Ascii85;
          afterTilde_ = false;
        }
        afterLess_ = c == '<';
        break;
      case State::String:
        if (escaped_) {
          // The byte after a backslash is passed over, so "\)" does not change the depth.
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          // Depth is bounded by the text's length, which is below the limit.
          ++depth_;
        } else if (c == ')' && --depth_ == 0) {
          state_ = State::Code;
          afterLess_ = false;
        }
        break;
      case State::Ascii85:
        if (c == '>' && afterTilde_) {
          state_ = State::Code;
          afterLess_ = false;
        }
        afterTilde_ = c == '~';
        break;
      case State::Comment:
        if (endsComment(c)) {
          endComment();
          state_ = State::Code;
          afterLess_ = false;
        } else if (commentLength_ < kCommentKept) {
          comment_[commentLength_++] = static_cast<char>(c);
        }
        break;
    }
  }
  return !done_;
}

void DscPictureBoxScanner::finish() {
  // A comment that the text's end cuts off has met no line end, so it is judged here.
  if (state_ == State::Comment && !done_) endComment();
  state_ = State::Code;
  done_ = true;
}

void DscPictureBoxScanner::endComment() {
  const char* text = comment_;
  const std::uint32_t length = commentLength_;
  if (DscBeginsWith(text, length, "%%EndComments") || DscBeginsWith(text, length, "%%BeginProlog") ||
      DscBeginsWith(text, length, "%%BeginSetup")) {
    done_ = true;
    return;
  }
  const bool hiRes = DscBeginsWith(text, length, "%%HiResBoundingBox:");
  // The first readable plain box stays, but a high-resolution one replaces it. An unreadable one
  // leaves the earlier result alone.
  if (!hiRes && (!DscBeginsWith(text, length, "%%BoundingBox:") || result_.found)) return;
  const std::uint32_t offset = hiRes ? DscKeywordLength("%%HiResBoundingBox:") : DscKeywordLength("%%BoundingBox:");
  double values[4];
  if (!readFourReals(text + offset, length - offset, values)) return;
  result_.found = true;
  result_.box = DscBBox{DscRoundPoints(values[0]), DscRoundPoints(values[1]), DscRoundPoints(values[2]),
                        DscRoundPoints(values[3])};
  result_.hasFine = true;
  for (double value : values) {
    // Written as a negated range test so that a NaN fails it too.
    if (!(value > -kDscLargestPoints && value < kDscLargestPoints)) result_.hasFine = false;
  }
  if (result_.hasFine) result_.fine = DscRealBBox{values[0], values[1], values[2], values[3]};
  // Nothing after the first high-resolution box changes the crop.
  if (hiRes) done_ = true;
}

bool DscReadPictureBox(HostFile file, DscPictureBox* box) {
  *box = DscPictureBox{};
  unsigned char header[12] = {};
  std::int32_t got = 0;
  if (HostFileSeek(file, 0, kSeekStart) != 0 || !readHost(file, header, 12, &got)) return false;
  std::uint32_t start = 0;
  std::uint32_t length = kDscPictureReadLimit;
  if (got == 12 && isDscBinarySignature(header)) {
    start = littleEndian(header + 4);
    // The text cannot begin inside the header, and the seek takes a signed 32-bit offset.
    if (start < static_cast<std::uint32_t>(kDscBinaryHeaderSize) ||
        start > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      return false;
    }
    const std::uint32_t psLength = littleEndian(header + 8);
    // The header can only lower the read limit; a length of 0 reads nothing and finds no box.
    if (psLength < length) length = psLength;
  }
  // Without a binary header this goes back over the bytes read for the signature test.
  if (HostFileSeek(file, static_cast<std::int32_t>(start), kSeekStart) != static_cast<std::int32_t>(start)) {
    return false;
  }
  DscPictureBoxScanner scanner;
  unsigned char block[kReadBlockSize];
  std::uint32_t read = 0;
  while (read < length) {
    const std::uint32_t wanted = length - read < kReadBlockSize ? length - read : kReadBlockSize;
    if (!readHost(file, block, static_cast<std::int32_t>(wanted), &got)) return false;
    if (got == 0) break;
    read += static_cast<std::uint32_t>(got);
    if (!scanner.feed(block, static_cast<std::uint32_t>(got))) break;
  }
  scanner.finish();
  *box = scanner.result();
  // True says the reads worked; whether there was a box is in found.
  return true;
}

}  // namespace pdffilter
