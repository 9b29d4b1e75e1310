#pragma once

// A host-owned request record: a zeroed block of the host's size, written
// and read at the module's field offsets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/HostRecords.h"

namespace pdffilter::host {

// The sizes the kit gives its records: each is larger than the last field
// the module touches, as the host's records are.
constexpr std::uint32_t kFileInfoRequestSize = 1024;
constexpr std::uint32_t kLoadRequestSize = 2304;
constexpr std::uint32_t kSaveRequestSize = 4864;
constexpr std::uint32_t kDeleteRequestSize = 64;
constexpr std::uint32_t kFileInfoRecordSize = 256;
constexpr std::uint32_t kPageOptionsSize = 64;
constexpr std::uint32_t kLoadOptionsSize = 1280;
constexpr std::uint32_t kSaveOptionsSize = 64;

class HostRecord {
 public:
  explicit HostRecord(std::uint32_t size) : bytes_(size, 0) {}

  void* data() { return bytes_.data(); }
  const void* data() const { return bytes_.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

  template <typename F>
  typename F::Type get() const {
    static_assert(F::offset + F::width <= 1u << 16);
    return readField<F>(bytes_.data());
  }
  template <typename F>
  void set(typename F::Type value) {
    writeField<F>(bytes_.data(), value);
  }
  // Copies text into a byte-text area, always leaving it terminated.
  template <typename F>
  void setText(const char* text) {
    std::uint8_t* area = fieldAddress<F>(bytes_.data());
    std::memset(area, 0, F::width);
    std::size_t length = std::strlen(text);
    if (length > F::width - 1) length = F::width - 1;
    std::memcpy(area, text, length);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pdffilter::host
