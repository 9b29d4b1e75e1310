#pragma once

#include <cstdint>

namespace pdffilter {

// A byte string that may hold zero bytes, always followed by one zero byte.
// Its buffer is sized in steps (8 bytes below 256, then 256) so that short
// strings stay small and appending a byte rarely reallocates.  When memory
// runs out a string keeps what it had: construction gives an empty string,
// an append leaves the string unchanged and reports false.
class PdfString {
 public:
  explicit PdfString(const char* text);
  PdfString(const void* bytes, std::int32_t length);
  PdfString(const PdfString& other);
  PdfString& operator=(const PdfString&) = delete;
  ~PdfString();

  std::int32_t length() const { return length_; }
  // The bytes, zero-terminated; never null.
  const char* data() const { return buffer_ != nullptr ? buffer_ : ""; }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data()); }

  bool append(std::uint8_t byte);
  bool append(const char* text);
  bool append(const void* bytes, std::int32_t length);

  void toUpper();
  void toLower();

  // Bytes the buffer holds for a string of this length (length + 1 rounded
  // up to the step); 0 when the length is out of range.
  static std::int32_t allocationSize(std::int32_t length);
  std::int32_t capacity() const { return buffer_ != nullptr ? allocationSize(length_) : 0; }

 private:
  char* buffer_ = nullptr;
  std::int32_t length_ = 0;
};

}  // namespace pdffilter
