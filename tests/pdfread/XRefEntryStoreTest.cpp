#include "pdfread/XRefEntryStore.h"

#include <gtest/gtest.h>

#include <iterator>

namespace pdffilter {
namespace {

TEST(XRefEntryStore, NumbersOutsideTheStoreHaveNoEntry) {
  XRefEntryStore store;
  store.setBudget(100);
  ASSERT_TRUE(store.reset(10));
  EXPECT_FALSE(store.find(3)) << "nothing listed yet";
  EXPECT_EQ(store.get(3).offset, -1);
  EXPECT_FALSE(store.put(-1, XRefEntry{1, 0, 1}));
  EXPECT_FALSE(store.put(10, XRefEntry{1, 0, 1}));
  EXPECT_FALSE(store.reset(XRefEntryStore::kMaxObjects + 2));
}

TEST(XRefEntryStore, ClaimedEntriesKeepTheirValuesAsTheBlockGrows) {
  XRefEntryStore store;
  store.setBudget(1 << 20);
  ASSERT_TRUE(store.reset(1 << 20));
  // An outlying number first, then the block growing past it: the entry
  // kept apart moves into the block with its value.
  ASSERT_TRUE(store.put(5000, XRefEntry{77, 2, 1}));
  for (std::int32_t num = 0; num < 6000; ++num) {
    if (num != 5000) {
      ASSERT_TRUE(store.put(num, XRefEntry{num * 10, 0, 1})) << num;
    }
  }
  EXPECT_EQ(store.get(5000).offset, 77);
  EXPECT_EQ(store.get(5000).generation, 2);
  EXPECT_EQ(store.get(4999).offset, 49990);
  EXPECT_EQ(store.get(6000).offset, -1);
}

TEST(XRefEntryStore, TheBudgetBoundsWhatClaimedNumbersCost) {
  XRefEntryStore store;
  store.setBudget(3);
  ASSERT_TRUE(store.reset(XRefEntryStore::kMaxObjects));
  // Far-apart numbers are kept one by one, each from the budget.
  const XRefEntry some{1, 0, 1};
  EXPECT_TRUE(store.put(8000000, some));
  EXPECT_TRUE(store.put(7000000, some));
  EXPECT_TRUE(store.put(6000000, some));
  EXPECT_FALSE(store.put(5000000, some)) << "the budget is spent";
  EXPECT_TRUE(store.put(8000000, some)) << "an entry already made costs nothing";
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_FALSE(store.find(8000000));
}

// Offsets past 2 and 4 GiB and up to the store's 48 bits come back whole,
// in the block and kept apart, beside the generation, the state and the
// object stream.
TEST(XRefEntryStore, OffsetsPastFourGibibytesComeBackWhole) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  const XRefEntry cases[] = {
      {-1, 0, 0},
      {0, 65535, 0},
      {2 * kGiB + 17, 3, 1},
      {4 * kGiB + 1950, 0, 1},
      {(std::int64_t{1} << 40) - 1, 99999, 1},
      {XRefEntryStore::kMaxStoredOffset, 0, 1},
      {12, 0, 1, 7000},
      {0, 0, 0, XRefEntry::kNullObject},
  };
  XRefEntryStore store;
  store.setBudget(1 << 20);
  ASSERT_TRUE(store.reset(XRefEntryStore::kMaxObjects));
  const std::int32_t places[] = {3, 8000000};  // in the block, kept apart
  for (const std::int32_t base : places) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
      const XRefEntry& c = cases[i];
      ASSERT_TRUE(store.put(base + i, c));
      const XRefEntry back = store.get(base + i);
      EXPECT_EQ(back.offset, c.offset) << base + i;
      EXPECT_EQ(back.generation, c.generation) << base + i;
      EXPECT_EQ(back.inUse, c.inUse) << base + i;
      EXPECT_EQ(back.container, c.container) << base + i;
    }
  }
}

}  // namespace
}  // namespace pdffilter
