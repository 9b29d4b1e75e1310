#pragma once

// Access to the host's packed binary records: every field is read and
// written at its fixed byte offset, whatever the alignment.
#include <cstdint>
#include <cstring>

namespace pdffilter {

template <typename T, std::uint32_t Offset>
struct RecordField {
  using Type = T;
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = sizeof(T);
};

// A fixed-size byte area inside a record (passwords and the like).
template <std::uint32_t Offset, std::uint32_t Size>
struct RecordBytes {
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = Size;
};

template <typename F>
typename F::Type readField(const void* record) {
  typename F::Type value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + F::offset, sizeof value);
  return value;
}

template <typename F>
void writeField(void* record, typename F::Type value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + F::offset, &value, sizeof value);
}

template <typename F>
std::uint8_t* fieldAddress(void* record) {
  return static_cast<std::uint8_t*>(record) + F::offset;
}

template <typename F>
const std::uint8_t* fieldAddress(const void* record) {
  return static_cast<const std::uint8_t*>(record) + F::offset;
}

}  // namespace pdffilter
