#pragma once

// An array of fixed-size records in host memory that grows 20 records at a
// time.  When memory cannot be had, an add fails and the array keeps its
// storage and contents.
#include <cstdint>
#include <type_traits>

#include "base/HostKernel.h"

namespace pdffilter {

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::uint32_t kStep = 20;

  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { release(); }

  bool add(const T& record) {
    if (count_ == capacity_ && !grow()) return false;
    records_[count_++] = record;
    return true;
  }

  std::uint32_t size() const { return count_; }
  const T& operator[](std::uint32_t i) const { return records_[i]; }
  const T* begin() const { return records_; }
  const T* end() const { return records_ + count_; }

  void release() {
    if (records_ != nullptr) HostMemFree(records_);
    records_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

 private:
  bool grow() {
    // Host sizes are 32-bit: refuse a capacity whose bytes do not fit.
    std::uint64_t capacity = std::uint64_t{capacity_} + kStep;
    std::uint64_t bytes = capacity * sizeof(T);
    if (bytes > UINT32_MAX) return false;
    void* block = records_ == nullptr ? HostMemAlloc(static_cast<std::uint32_t>(bytes))
                                      : HostMemRealloc(records_, static_cast<std::uint32_t>(bytes));
    if (block == nullptr) return false;
    records_ = static_cast<T*>(block);
    capacity_ = static_cast<std::uint32_t>(capacity);
    return true;
  }

  T* records_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace pdffilter
