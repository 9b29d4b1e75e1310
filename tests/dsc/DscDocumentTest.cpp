// The document record's services: pool, release, memory failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"
#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// Counts live blocks and fails allocations after a budget.
struct Memory {
  // A negative budget means no limit. A positive one counts down with each allocation, and from 0
  // on every request fails.
  long budget = -1;
  std::set<void*> live;
  long allocations = 0;
};

void* allocate(std::size_t size, void* data) {
  auto* memory = static_cast<Memory*>(data);
  if (memory->budget == 0) return nullptr;
  if (memory->budget > 0) --memory->budget;
  void* block = std::malloc(size);
  memory->live.insert(block);
  ++memory->allocations;
  return block;
}

void release(void* block, void* data) {
  auto* memory = static_cast<Memory*>(data);
  // Erasing gives 1 just for a block that is still live, so a second release of the same block is
  // caught as well as a foreign pointer.
  EXPECT_EQ(memory->live.erase(block), 1u) << "released a block it did not allocate";
  std::free(block);
}

const std::string kRichDocument =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: t\n%%BoundingBox: 0 0 10 10\n%%DocumentMedia: A 1 2 3 c t\n"
    "%%+ B 4 5 6 d e\n%%DocumentPaperColors: x y z\n%%Pages: 2\n%%EndComments\n%%BeginDefaults\n"
    "%%PageBoundingBox: 1 1 2 2\n%%ViewingOrientation: 1 0 0 1\n%%EndDefaults\n%%Page: () 1\n"
    "%%PageBoundingBox: 0 0 5 5\n%%ViewingOrientation: 0 1 1 0\n%%Page: () 2\n%%Trailer\n%%EOF\n";

// Runs the rich document with the nth allocation failing; the result of the
// first failing call and whether the document could be made at all.
std::int32_t runWithFailure(long budget, Memory* memory, bool* created) {
  // The budget is set before the document is made, so low budgets fail inside the creation itself.
  memory->budget = budget;
  DscDocument* document = DscNewWithMemory(nullptr, allocate, release, memory);
  *created = document != nullptr;
  if (document == nullptr) return 0;
  std::int32_t worst = 0;
  // Blocks of 16 bytes cut lines apart, so failures can also strike while a line is carried over
  // between calls. The last block is shorter when the size is no multiple of 16.
  for (std::size_t at = 0; at < kRichDocument.size(); at += 16) {
    std::int32_t result = DscScan(document, kRichDocument.data() + at,
                                  static_cast<std::uint32_t>(std::min<std::size_t>(16, kRichDocument.size() - at)));
    if (result < 0) {
      worst = result;
      break;
    }
  }
  if (worst == 0) worst = DscFinish(document);
  // Freed after a failed scan too: the leak check of the caller counts on the release working on a
  // half-built document.
  DscFree(document);
  return worst;
}

TEST(DscDocumentTest, EveryAllocationFailureIsReportedAndNothingLeaks) {
  Memory counting;
  bool created = false;
  // The unlimited run must succeed and gives the number of allocations that the loop below fails
  // one after another.
  ASSERT_EQ(runWithFailure(-1, &counting, &created), 0);
  EXPECT_TRUE(counting.live.empty());
  long total = counting.allocations;
  ASSERT_GT(total, 10);
  int failures = 0;
  // A budget of n lets n allocations pass and fails the next one, so the values 0 to total - 1 hit
  // each allocation of the unlimited run once as the first failure.
  for (long budget = 0; budget < total; ++budget) {
    SCOPED_TRACE(budget);
    Memory memory;
    std::int32_t result = runWithFailure(budget, &memory, &created);
    // Without a document the returned 0 says nothing about a scan, so the result is checked just
    // for runs that got past creation. The leak check below holds for both.
    if (created) {
      EXPECT_EQ(result, -1);
      ++failures;
    }
    EXPECT_TRUE(memory.live.empty());
  }
  // Guards against a loop in which nearly every budget fails at creation and the scan is hardly
  // tested.
  EXPECT_GT(failures, 5);
}

TEST(DscDocumentTest, PoolStoresTextsUpTo4095BytesAcrossChunks) {
  DscProbe probe;
  DscDocumentPtr document = newDocument(&probe);
  std::string big(4095, 'a');
  const char* first = DscStore(document.get(), big.data(), 4095);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::strlen(first), 4095u);
  const char* second = DscStore(document.get(), "xy", 2);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "xy");
  // The 4095 bytes and their terminator leave no room for the next text in the same chunk, so the
  // pool has grown by now.
  EXPECT_NE(document->poolFirst, document->poolLast);
  // One byte over the limit is refused with null and, unlike a failed allocation, without a
  // message.
  EXPECT_EQ(DscStore(document.get(), std::string(4096, 'b').data(), 4096), nullptr);
  EXPECT_TRUE(probe.messages.empty());
  // Leading blanks and tabs are dropped and the text ends at the first line end, so "def" is left
  // out.
  EXPECT_STREQ(DscStoreTrimmed(document.get(), " \t abc\r\ndef", 11), "abc");
}

TEST(DscDocumentTest, PoolAllocationFailureSendsOutOfMemory) {
  Memory memory;
  DscProbe probe;
  DscDocument* document = DscNewWithMemory(&probe, allocate, release, &memory);
  ASSERT_NE(document, nullptr);
  document->messageSink = [](void* data, const char* text) { static_cast<DscProbe*>(data)->messages += text; };
  // From here the pool cannot grow. The first 3000 bytes must fit into the space made at creation;
  // the second 3000 need a new chunk, which fails and sends the message.
  memory.budget = 0;
  std::string big(3000, 'a');
  EXPECT_NE(DscStore(document, big.data(), 3000), nullptr);
  EXPECT_EQ(DscStore(document, big.data(), 3000), nullptr);
  EXPECT_EQ(probe.messages, "Out of memory\n");
  DscFree(document);
  EXPECT_TRUE(memory.live.empty());
}

TEST(DscDocumentTest, NewDocumentStartsInTheTypeStateAndFreeAcceptsNothing) {
  DscDocumentPtr document = newDocument(nullptr);
  EXPECT_EQ(document->scanState, ScanState::Type);
  EXPECT_EQ(document->lineNumber, 1u);
  EXPECT_EQ(document->pageCapacity, 128u);
  ASSERT_NE(document->severities, nullptr);
  EXPECT_EQ(document->severities[3], 2);
  EXPECT_EQ(document->severities[10], 0);
  EXPECT_STREQ(DscSectionName(ScanState::PrePage), "pre-Page");
  // A null document must be accepted and ignored.
  DscFree(nullptr);
}

TEST(DscDocumentTest, TextsThatCannotBeStoredFailTheScanLikeMemory) {
  // A 5000-byte title arrives as one forced line and cannot be stored.
  std::string input = "%!PS-Adobe-3.0\n%%Title: " + std::string(5000, 't') + "\n";
  DscDocumentPtr document = newDocument(nullptr);
  // The value exceeds the 4095 bytes that one stored text may have. The scan answers -1, the same
  // as for a failed allocation, and the title stays null.
  EXPECT_EQ(DscScan(document.get(), input.data(), static_cast<std::uint32_t>(input.size())), -1);
  EXPECT_EQ(document->title, nullptr);

  // A version line of 4096 bytes or more cannot be kept either.
  std::string version = "%!PS-Adobe-3.0" + std::string(5000, ' ') + "x\n";
  DscDocumentPtr other = newDocument(nullptr);
  EXPECT_EQ(DscScan(other.get(), version.data(), static_cast<std::uint32_t>(version.size())), -1);
}

}  // namespace
}  // namespace pdffilter::test
