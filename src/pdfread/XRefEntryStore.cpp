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

const XRefEntry* XRefEntryStore::find(std::int32_t num) const {
  if (num < 0 || num >= count_) return nullptr;
  if (num < denseCount_) return &dense_[num];
  if (sparse_.empty()) return nullptr;
  auto found = sparse_.find(num);
  return found != sparse_.end() ? &found->second : nullptr;
}

XRefEntry XRefEntryStore::get(std::int32_t num) const {
  const XRefEntry* known = find(num);
  return known != nullptr ? *known : XRefEntry{-1, 0, 0};
}

XRefEntry* XRefEntryStore::claim(std::int32_t num) {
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
      void* grown = std::realloc(dense_, static_cast<std::size_t>(count) * sizeof(XRefEntry));
      if (grown == nullptr) return nullptr;
      dense_ = static_cast<XRefEntry*>(grown);
      for (std::int64_t i = denseCount_; i < count; ++i) dense_[i] = XRefEntry{-1, 0, 0};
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
    return &sparse_.emplace(num, XRefEntry{-1, 0, 0}).first->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace pdffilter
