#include <gtest/gtest.h>

#include "base/GrowableArray.h"
#include "host/kernel/HostKernelControl.h"

namespace pdffilter {
namespace {

// A record of the size the writer keeps its object offsets in.
struct Entry {
  std::int32_t offset;
  std::int32_t objectNumber;
};

TEST(GrowableArray, GrowsInStepsAndKeepsItsContentsWhenMemoryRunsOut) {
  GrowableArray<Entry> entries;
  for (std::int32_t i = 0; i < 20; ++i) ASSERT_TRUE(entries.add({i * 10, i}));
  // The 21st record needs new storage: refuse it.
  hostKernelFailAllocationsAfter(0);
  EXPECT_FALSE(entries.add({999, 99}));
  hostKernelFailAllocationsAfter(-1);
  ASSERT_EQ(entries.size(), 20u);
  for (std::int32_t i = 0; i < 20; ++i) EXPECT_EQ(entries[i].offset, i * 10);

  // One allocation per 20 records.
  hostKernelFailAllocationsAfter(1);
  for (std::int32_t i = 20; i < 40; ++i) ASSERT_TRUE(entries.add({i, i}));
  EXPECT_FALSE(entries.add({40, 40}));
  hostKernelFailAllocationsAfter(-1);
  EXPECT_EQ(entries.size(), 40u);
  EXPECT_EQ(entries[39].objectNumber, 39);
}

}  // namespace
}  // namespace pdffilter
