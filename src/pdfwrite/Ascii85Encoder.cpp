/*
 * Turns bytes that arrive in chunks of any size into ASCII85 lines. put completes the group left
 * from the last chunk, codes whole groups straight from the input and keeps up to three bytes for
 * the next call; finish codes those and closes the text. Output passes through one buffer, and the
 * first sink failure stays in result_.
 */
#include "pdfwrite/Ascii85Encoder.h"

#include "base/Result.h"

namespace pdffilter {

namespace {

constexpr std::uint32_t kMaxGroupOutput = 10;

std::uint32_t bigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

void toDigits(std::uint32_t value, std::uint8_t digits[5]) {
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<std::uint8_t>(value % 85 + '!');
    value /= 85;
  }
}

}  // namespace

Result Ascii85Encoder::flushBuffer() {
  if (result_ != kSuccess) return result_;
  if (used_ > 0) result_ = sink_.write(buffer_, used_);
  used_ = 0;
  return result_;
}

bool Ascii85Encoder::room() {
  if (used_ + kMaxGroupOutput <= kBufferSize) return true;
  return flushBuffer() == kSuccess;
}

void Ascii85Encoder::encodeGroup(std::uint32_t value, int characters) {
  std::uint8_t digits[5];
  toDigits(value, digits);
  for (int i = 0; i < characters; ++i) emit(digits[i]);
}

Result Ascii85Encoder::put(const std::uint8_t* data, std::uint32_t size) {
  if (result_ != kSuccess) return result_;
  // Complete a group left over from the last chunk.
  while (groupSize_ > 0 && groupSize_ < 4 && size > 0) {
    group_[groupSize_++] = *data++;
    --size;
  }
  if (groupSize_ == 4) {
    // The space is claimed before anything is written, since emit itself does not check the
    // buffer's end.
    if (!room()) return result_;
    std::uint32_t value = bigEndian(group_);
    if (value == 0) {
      emit('z');
    } else {
      encodeGroup(value, 5);
    }
    groupSize_ = 0;
  }
  // Whole groups, with the buffer position and line count kept in locals.
  std::uint32_t used = used_;
  int count = count_;
  for (; size >= 4; data += 4, size -= 4) {
    if (used + kMaxGroupOutput > kBufferSize) {
      used_ = used;
      if (flushBuffer() != kSuccess) return result_;
      used = 0;
    }
    const std::uint32_t value = bigEndian(data);
    if (value == 0) {
      buffer_[used++] = 'z';
      if (count >= kLineWidth) {
        buffer_[used++] = '\n';
        count = 0;
      } else {
        ++count;
      }
      continue;
    }
    std::uint8_t digits[5];
    toDigits(value, digits);
    // The fifth digit is written at count + 4: from count 67 that is 71 and no line feed is due,
    // from 68 it is 72 and the slower loop below must break the line.
    if (count + 4 < kLineWidth) {
      // No line feed falls inside this group.
      for (int i = 0; i < 5; ++i) buffer_[used + i] = digits[i];
      used += 5;
      count += 5;
      continue;
    }
    for (int i = 0; i < 5; ++i) {
      buffer_[used++] = digits[i];
      if (count >= kLineWidth) {
        buffer_[used++] = '\n';
        count = 0;
      } else {
        ++count;
      }
    }
  }
  used_ = used;
  count_ = count;
  // At most three bytes are left, and group_ is empty whenever there are some, so this cannot
  // overfill it.
  while (size > 0) {
    group_[groupSize_++] = *data++;
    --size;
  }
  return kSuccess;
}

Result Ascii85Encoder::finish() {
  if (result_ != kSuccess) return result_;
  if (!room()) return result_;
  if (groupSize_ > 0) {
    // A partial group of n bytes: zero-padded, its first n + 1 digits, never "z".
    for (std::uint32_t i = groupSize_; i < 4; ++i) group_[i] = 0;
    // The single byte 0x41 becomes 0x41000000, whose first two digits are "5l".
    encodeGroup(bigEndian(group_), static_cast<int>(groupSize_) + 1);
    groupSize_ = 0;
  }
  // The tail takes up to four bytes: a line feed, the two marker characters and the closing line
  // feed.
  if (used_ + 4 > kBufferSize && flushBuffer() != kSuccess) return result_;
  // Keeps the two marker characters on one line: at count 71 only one more would fit within the
  // width, so the line is broken first.
  if (count_ + 2 > kLineWidth) buffer_[used_++] = '\n';
  buffer_[used_++] = '~';
  buffer_[used_++] = '>';
  buffer_[used_++] = '\n';
  return flushBuffer();
}

}  // namespace pdffilter
