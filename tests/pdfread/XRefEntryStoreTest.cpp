#include "pdfread/XRefEntryStore.h"

#include <gtest/gtest.h>

namespace pdffilter {
namespace {

TEST(XRefEntryStore, NumbersOutsideTheStoreHaveNoEntry) {
  XRefEntryStore store;
  store.setBudget(100);
  ASSERT_TRUE(store.reset(10));
  EXPECT_EQ(store.find(3), nullptr) << "nothing listed yet";
  EXPECT_EQ(store.get(3).offset, -1);
  EXPECT_EQ(store.claim(-1), nullptr);
  EXPECT_EQ(store.claim(10), nullptr);
  EXPECT_FALSE(store.reset(XRefEntryStore::kMaxObjects + 2));
}

TEST(XRefEntryStore, ClaimedEntriesKeepTheirValuesAsTheBlockGrows) {
  XRefEntryStore store;
  store.setBudget(1 << 20);
  ASSERT_TRUE(store.reset(1 << 20));
  // An outlying number first, then the block growing past it: the entry
  // kept apart moves into the block with its value.
  *store.claim(5000) = XRefEntry{77, 2, 1};
  for (std::int32_t num = 0; num < 6000; ++num) {
    XRefEntry* entry = store.claim(num);
    ASSERT_NE(entry, nullptr) << num;
    if (num != 5000) *entry = XRefEntry{num * 10, 0, 1};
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
  EXPECT_NE(store.claim(8000000), nullptr);
  EXPECT_NE(store.claim(7000000), nullptr);
  EXPECT_NE(store.claim(6000000), nullptr);
  EXPECT_EQ(store.claim(5000000), nullptr) << "the budget is spent";
  EXPECT_NE(store.claim(8000000), nullptr) << "an entry already made costs nothing";
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.find(8000000), nullptr);
}

}  // namespace
}  // namespace pdffilter
