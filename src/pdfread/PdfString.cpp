#include "pdfread/PdfString.h"

#include <cstring>
#include <limits>
#include <new>

namespace pdffilter {

std::int32_t PdfString::allocationSize(std::int32_t length) {
  if (length < 0) return 0;
  std::int32_t step = length < 256 ? 8 : 256;
  // The added step leaves room for the closing zero: length 7 gives 8 bytes, 8 gives 16, 255 gives
  // 256 and 256 gives 512.
  std::int32_t steps = length / step + 1;
  if (steps > std::numeric_limits<std::int32_t>::max() / step) return 0;
  return steps * step;
}

PdfString::PdfString(const char* text) : PdfString(text, static_cast<std::int32_t>(std::strlen(text))) {}

PdfString::PdfString(const void* bytes, std::int32_t length) { append(bytes, length); }

PdfString::PdfString(const PdfString& other) { append(other.data(), other.length_); }

PdfString::~PdfString() { delete[] buffer_; }

bool PdfString::append(std::uint8_t byte) { return append(&byte, 1); }

bool PdfString::append(const char* text) { return append(text, static_cast<std::int32_t>(std::strlen(text))); }

bool PdfString::append(const void* bytes, std::int32_t count) {
  if (count < 0 || count > std::numeric_limits<std::int32_t>::max() - length_) return false;
  std::int32_t newLength = length_ + count;
  std::int32_t newSize = allocationSize(newLength);
  if (newSize == 0) return false;
  if (buffer_ == nullptr || newSize != allocationSize(length_)) {
    auto* grown = new (std::nothrow) char[static_cast<std::size_t>(newSize)];
    if (grown == nullptr) return false;
    if (buffer_ != nullptr) std::memcpy(grown, buffer_, static_cast<std::size_t>(length_));
    delete[] buffer_;
    buffer_ = grown;
  }
  if (count > 0) std::memcpy(buffer_ + length_, bytes, static_cast<std::size_t>(count));
  length_ = newLength;
  buffer_[length_] = 0;
  return true;
}

void PdfString::toUpper() {
  // Only ASCII letters change, whatever the locale; zero bytes don't end the loop.
  for (std::int32_t i = 0; i < length_; ++i) {
    if (buffer_[i] >= 'a' && buffer_[i] <= 'z') buffer_[i] = static_cast<char>(buffer_[i] - 'a' + 'A');
  }
}

void PdfString::toLower() {
  for (std::int32_t i = 0; i < length_; ++i) {
    if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] = static_cast<char>(buffer_[i] - 'A' + 'a');
  }
}

}  // namespace pdffilter
