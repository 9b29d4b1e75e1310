#pragma once

// The entries of a cross-reference table: where each indirect object
// starts.  Numbers that follow on from one another are kept in one block,
// outlying ones apart, so that memory follows the entries a file lists
// rather than the numbers it claims.
#include <cstdint>
#include <unordered_map>

namespace pdffilter {

// Where one indirect object starts: at an offset relative to the
// document's window start, or at an index in an object stream.
struct XRefEntry {
  // Not stored in an object stream.
  static constexpr std::int32_t kDirect = -1;
  // An entry of a type no reader knows: a reference to null.
  static constexpr std::int32_t kNullObject = -2;

  std::int64_t offset;  // -1: not known; in an object stream: the index
  std::int32_t generation;
  std::int32_t inUse;  // 1 for n (or found by a rebuild), 0 for f
  // The object stream that holds the object, kDirect or kNullObject.
  std::int32_t container = kDirect;
};

class XRefEntryStore {
 public:
  // Object numbers from this on are refused: a table for them cannot be had
  // in a 32-bit address space (and files never come close).
  static constexpr std::int32_t kMaxObjects = 8388608;
  // Offsets from -1 up to this are kept (48 bits); the reader's offsets
  // stay far below it.
  static constexpr std::int64_t kMaxStoredOffset = (std::int64_t{1} << 48) - 2;

  XRefEntryStore() = default;
  XRefEntryStore(const XRefEntryStore&) = delete;
  XRefEntryStore& operator=(const XRefEntryStore&) = delete;
  ~XRefEntryStore() { clear(); }

  // How many entries may still be made, whatever numbers the file claims.
  void setBudget(std::int64_t entries) { budget_ = entries; }
  // Empties the store and lets it hold the numbers 0 to count - 1; false
  // when count is beyond kMaxObjects.
  bool reset(std::int32_t count);
  // Lets the store hold numbers up to count - 1 (never fewer than now).
  bool extend(std::int32_t count);
  void clear();

  // The numbers the store may hold are 0 to count() - 1.
  std::int32_t count() const { return count_; }
  // Whether the file lists num; its entry in *out when it does.
  bool find(std::int32_t num, XRefEntry* out = nullptr) const;
  // The entry of num, unknown (offset -1) when the file lists none.
  XRefEntry get(std::int32_t num) const;
  // Lists num with the entry (its offset held within kMaxStoredOffset);
  // false beyond the numbers the store holds or its budget.
  bool put(std::int32_t num, const XRefEntry& entry);

  // What one entry costs in the block.
  struct Stored {
    std::uint32_t offsetLow;
    std::uint16_t offsetHigh;  // the offset + 1 is kept, as 48 bits
    std::uint16_t inUse;
    std::int32_t generation;
    std::int32_t container;
  };
  static constexpr std::size_t kStoredEntrySize = sizeof(Stored);
  static_assert(kStoredEntrySize == 16, "a 64-bit offset costs the block nothing");

 private:
  static Stored pack(const XRefEntry& entry);
  static XRefEntry unpack(const Stored& stored);
  // The stored entry of num to be filled, made unknown when new; none
  // beyond the numbers the store holds or its budget.
  Stored* claim(std::int32_t num);
  const Stored* lookUp(std::int32_t num) const;

  Stored* dense_ = nullptr;
  std::int32_t denseCount_ = 0;
  std::unordered_map<std::int32_t, Stored> sparse_;
  std::int64_t budget_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace pdffilter
