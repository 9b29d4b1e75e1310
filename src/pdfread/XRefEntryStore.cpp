#include "pdfread/XRefEntryStore.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace pdffilter {

bool XRefEntryStore::reset(std::int32_t count) {
  clear();
  return extend(count);
}

// Only the numbers the table may hold grow here; entries are made as the
// file lists them.
bool XRefEntryStore::extend(std::int32_t count) {
  if (count > kMaxObjects + 1) return false;
  if (count > count_) count_ = count;
  return true;
}

void XRefEntryStore::clear() {
  std::free(dense_);
  dense_ = nullptr;
  denseCount_ = 0;
  sparse_.clear();
  count_ = 0;
}

XRefEntryStore::Stored XRefEntryStore::pack(const XRefEntry& entry) {
  std::int64_t offset = entry.offset < -1 ? -1 : entry.offset;
  if (offset > kMaxStoredOffset) offset = kMaxStoredOffset;
  const auto kept = static_cast<std::uint64_t>(offset + 1);
  return Stored{static_cast<std::uint32_t>(kept), static_cast<std::uint16_t>(kept >> 32),
                static_cast<std::uint16_t>(entry.inUse != 0 ? 1 : 0), entry.generation, entry.container};
}

XRefEntry XRefEntryStore::unpack(const Stored& stored) {
  const std::uint64_t kept = std::uint64_t{stored.offsetHigh} << 32 | stored.offsetLow;
  return XRefEntry{static_cast<std::int64_t>(kept) - 1, stored.generation, stored.inUse, stored.container};
}

const XRefEntryStore::Stored* XRefEntryStore::lookUp(std::int32_t num) const {
  if (num < 0 || num >= count_) return nullptr;
  if (num < denseCount_) return &dense_[num];
  if (sparse_.empty()) return nullptr;
  auto found = sparse_.find(num);
  return found != sparse_.end() ? &found->second : nullptr;
}

bool XRefEntryStore::find(std::int32_t num, XRefEntry* out) const {
  const Stored* known = lookUp(num);
  if (known == nullptr) return false;
  if (out != nullptr) *out = unpack(*known);
  return true;
}

XRefEntry XRefEntryStore::get(std::int32_t num) const {
  const Stored* known = lookUp(num);
  return known != nullptr ? unpack(*known) : XRefEntry{-1, 0, 0};
}

bool XRefEntryStore::put(std::int32_t num, const XRefEntry& entry) {
  Stored* slot = claim(num);
  if (slot == nullptr) return false;
  *slot = pack(entry);
  return true;
}

XRefEntryStore::Stored* XRefEntryStore::claim(std::int32_t num) {
  if (num < 0 || num >= count_) return nullptr;
  if (num < denseCount_) return &dense_[num];
  // Numbers that follow on from the block extend it; an outlying number
  // (a file that claims object 8,000,000 and lists three) is kept apart,
  // so that memory follows the entries the file lists.
  const std::int64_t reach = 2 * std::int64_t{denseCount_} + 1024;
  if (num < reach) {
    std::int64_t count = std::max<std::int64_t>({std::int64_t{num} + 1, std::int64_t{denseCount_} * 2, 1024});
    count = std::min<std::int64_t>(count, count_);
    const std::int64_t growth = count - denseCount_;
    if (growth <= budget_) {
      void* grown = std::realloc(dense_, static_cast<std::size_t>(count) * sizeof(Stored));
      if (grown == nullptr) return nullptr;
      dense_ = static_cast<Stored*>(grown);
      for (std::int64_t i = denseCount_; i < count; ++i) dense_[i] = pack(XRefEntry{-1, 0, 0});
      const std::int32_t from = denseCount_;
      denseCount_ = static_cast<std::int32_t>(count);
      budget_ -= growth;
      // Entries kept apart that the block now covers move into it.
      for (auto it = sparse_.begin(); it != sparse_.end();) {
        if (it->first >= from && it->first < denseCount_) {
          dense_[it->first] = it->second;
          it = sparse_.erase(it);
        } else {
          ++it;
        }
      }
      return &dense_[num];
    }
  }
  auto found = sparse_.find(num);
  if (found != sparse_.end()) return &found->second;
  if (budget_ <= 0) return nullptr;
  --budget_;
  try {
    return &sparse_.emplace(num, pack(XRefEntry{-1, 0, 0})).first->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace pdffilter
