// A section that breaks off (a short write, rows or compressed data the
// host cannot supply, memory) is taken back: the file is cut to what it was
// and its writer block restored, so that it keeps its pages and takes the
// next request.
#include <gtest/gtest.h>

#include <string>

#include "base/HostKernel.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/PageDeletion.h"
#include "pdfwrite/PdfWriter.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// Larger than the writer's output buffer, so that the section reaches the
// file in several writes.
test::TestImage largeImage() { return test::makeImage(300, 100, 24, 5); }

// A file of two pages made with the harness, ready for an append.
std::string prepareTwoPages(SaveHarness& save) {
  test::saveFileWithPages(save, 2);
  save.record().pageNumber = -1;
  return save.file();
}

// The file as it was takes the next page and passes qpdf's check.
void expectUsable(SaveHarness& save, int pagesAfterAppend) {
  save.record().pageNumber = -1;
  save.record().optionFlags &= ~(kOptionInsertBefore | kOptionReplacePage);
  ASSERT_EQ(save.save(), 1);
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  EXPECT_EQ(test::qpdfPageCount(save.path()), pagesAfterAppend);
}

// Sets the harness up for the next save in a placement mode.
void placeIn(SaveHarness& save, PlacementMode mode) {
  save.record().pageNumber = mode == PlacementMode::AppendAtEnd ? -1 : 1;
  if (mode == PlacementMode::InsertBefore) save.record().optionFlags |= kOptionInsertBefore;
  if (mode == PlacementMode::ReplacePage) save.record().optionFlags |= kOptionReplacePage;
}

TEST(IncrementalRollback, ShortWritesAnywhereInASection) {
  for (TextEncoding text : {TextEncoding::Binary, TextEncoding::Ascii85}) {
    for (PlacementMode mode : {PlacementMode::AppendAtEnd, PlacementMode::InsertBefore, PlacementMode::ReplacePage}) {
      SaveHarness whole(largeImage());
      whole.setText(text);
      const std::string before = prepareTwoPages(whole);
      placeIn(whole, mode);
      ASSERT_EQ(whole.save(), 1);
      const std::string section = test::sectionAfter(whole.file(), before);
      const std::size_t image = section.find("stream\n", section.find("/Subtype /Image")) + 7;
      const std::size_t xref = section.rfind("xref\r0 2");
      const std::size_t trailer = section.rfind("trailer\r");
      struct Case {
        const char* where;
        std::size_t after;
      };
      const Case cases[] = {
          {"nothing of it", 0},
          {"inside object 1", 10},
          {"inside the Pages object or the replaced page", 50},
          {"inside the image", image + 30000},
          {"inside the cross-reference section", xref + 45},
          {"inside the trailer", trailer + 20},
          {"all of it but the writer block", section.size()},
      };
      for (const Case& c : cases) {
        SaveHarness save(largeImage());
        save.setText(text);
        ASSERT_TRUE(prepareTwoPages(save) == before);
        placeIn(save, mode);
        const std::int32_t open = hostKernelOpenFiles();
        hostKernelFailWritesAfter(static_cast<std::int64_t>(c.after));
        EXPECT_EQ(save.save(), -5) << c.where << ", mode " << static_cast<int>(mode);
        EXPECT_EQ(hostKernelOpenFiles(), open) << c.where;
        EXPECT_EQ(save.log().released, 3) << c.where;
        ASSERT_TRUE(save.file() == before) << c.where << ", mode " << static_cast<int>(mode);
        expectUsable(save, 3);
      }
    }
  }
}

TEST(IncrementalRollback, RowsTheHostCannotFetch) {
  SaveHarness save(largeImage());
  save.setText(TextEncoding::Binary);
  const std::string before = prepareTwoPages(save);
  save.log().failFetchAtRow = 70;
  save.log().fetchFailure = -31;
  EXPECT_EQ(save.save(), -31);
  EXPECT_TRUE(save.file() == before);
  save.log().failFetchAtRow = -1;
  expectUsable(save, 3);
}

struct FailingCompressor {
  static Result obtain(PdfWriter&, CompressedImageSource::Block*) { return passOn(-723); }
  static void release(PdfWriter&, CompressedImageSource::Block*) {}
  static constexpr CompressedImageSource kSource = {obtain, release};
};

TEST(IncrementalRollback, CompressedDataThatCannotBeHad) {
  struct FixedBlock {
    static Result obtain(PdfWriter&, CompressedImageSource::Block* block) {
      static const std::uint8_t kData[] = {0x00, 0x01, 0x02, 0x03};
      block->data = kData;
      block->length = sizeof kData;
      return kSuccess;
    }
    static void release(PdfWriter&, CompressedImageSource::Block*) {}
  };
  static constexpr CompressedImageSource kFixed = {FixedBlock::obtain, FixedBlock::release};
  SaveHarness save(test::makeImage(64, 64, 1), kSavePdfFaxG4);
  ASSERT_EQ(save.save(&kFixed), 1);
  const std::string before = save.file();
  save.record().pageNumber = -1;
  EXPECT_EQ(save.save(&FailingCompressor::kSource), -723);
  EXPECT_TRUE(save.file() == before);
  ASSERT_EQ(save.save(&kFixed), 1);
  EXPECT_EQ(test::qpdfPageCount(save.path()), 2);
}

TEST(IncrementalRollback, MemoryAtEveryStep) {
  // Each count lets the request have that many more allocations once the
  // image is prepared: the output buffer, the page list, the list of
  // object entries as it grows.
  for (std::int64_t allowed = 0; allowed <= 8; ++allowed) {
    SaveHarness save(test::makeImage(10, 10, 8));
    const std::string before = prepareTwoPages(save);
    save.log().allocationsAfterPrepare = allowed;
    const std::int32_t result = save.save();
    if (result == 1) {
      EXPECT_EQ(test::qpdfPageCount(save.path()), 3) << allowed;
      continue;
    }
    EXPECT_TRUE(result == -1 || result == 0) << allowed << ": " << result;
    EXPECT_TRUE(save.file() == before) << allowed;
    save.log().allocationsAfterPrepare = -1;
    expectUsable(save, 3);
  }
}

TEST(IncrementalRollback, ShortWritesInADeletion) {
  SaveHarness whole(test::makeImage(4, 4, 8));
  test::saveFileWithPages(whole, 3);
  const std::string before = whole.file();
  const std::u16string name = test::widen(whole.path());
  ASSERT_EQ(deletePage(name.c_str(), 2), 1);
  const std::size_t section = whole.file().size() - before.size();
  for (std::size_t after : {std::size_t{0}, std::size_t{40}, section - 30, section}) {
    test::writeWholeFile(whole.path(), test::bytesOf(before));
    const std::int32_t open = hostKernelOpenFiles();
    hostKernelFailWritesAfter(static_cast<std::int64_t>(after));
    EXPECT_EQ(deletePage(name.c_str(), 2), -5) << after;
    hostKernelFailWritesAfter(-1);
    EXPECT_EQ(hostKernelOpenFiles(), open);
    ASSERT_TRUE(whole.file() == before) << after;
    EXPECT_EQ(deletePage(name.c_str(), 2), 1);
    EXPECT_EQ(test::qpdfPageCount(whole.path()), 2);
  }
}

// The bytes of a host-managed file, read through the kernel.
std::string hostFileBytes(const char16_t* name) {
  test::OpenHostFile file(name);
  std::string bytes(1 << 20, '\0');
  const std::int32_t count = HostFileRead(file.handle(), bytes.data(), static_cast<std::int32_t>(bytes.size()));
  bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return bytes;
}

// The first `count` bytes of both files agree but for those from `from` up
// to `to` (fields of the writer block).
bool sameOutside(const std::string& a, const std::string& b, std::size_t count, std::size_t from, std::size_t to) {
  if (a.size() < count || b.size() < count) return false;
  return a.compare(0, from, b, 0, from) == 0 && a.compare(to, count - to, b, to, count - to) == 0;
}

TEST(IncrementalRollback, AHostManagedFileCannotBeCutButStillReadsAsItWas) {
  SaveHarness whole(largeImage());
  whole.setText(TextEncoding::Binary);
  const std::string before = prepareTwoPages(whole);
  const std::size_t previousXref = test::startxrefOf(before);
  test::HostManagedFile managed(u"managed.pdf", test::bytesOf(before));
  SaveHarness save(largeImage());
  save.setText(TextEncoding::Binary);
  save.setTarget("managed.pdf");
  save.record().pageNumber = -1;
  // A limit inside the first block the file would take, and inside the
  // second: a block whose guard does not fit is not written at all.  The
  // writer block of the file that keeps its tail takes it in.
  for (std::int64_t after : {std::int64_t{30000}, std::int64_t{70000}}) {
    hostKernelRegisterFile(managed.name(), reinterpret_cast<const std::uint8_t*>(before.data()), before.size(), false);
    hostKernelLimitManagedFiles(static_cast<std::int64_t>(before.size()) + after);
    EXPECT_EQ(save.save(), -5);
    hostKernelLimitManagedFiles(-1);
    // The old bytes, and past the first block a tail that ends where the
    // old trailer pointed, which the block records as the file's length.
    const std::string now = hostFileBytes(managed.name());
    const bool grew = now.size() > before.size();
    EXPECT_EQ(grew, after > std::int64_t{WriterOutput::kBufferSize});
    EXPECT_TRUE(sameOutside(now, before, before.size(), WriterBlock::kFileLengthAt, WriterBlock::kFileLengthAt + 4));
    EXPECT_EQ(test::startxrefOf(now), previousXref);
    const std::string copy = whole.folder() + "/copy.pdf";
    test::writeWholeFile(copy, test::bytesOf(now));
    EXPECT_EQ(test::qpdfProblems(copy), "");
    EXPECT_EQ(test::qpdfPageCount(copy), 2);
    EXPECT_EQ(static_cast<std::size_t>(test::blockFields(now).fileLength), now.size());
    // The next request takes the file as it now is.
    ASSERT_EQ(save.save(), 1);
    const std::string extended = hostFileBytes(managed.name());
    EXPECT_TRUE(sameOutside(extended, now, now.size(), WriterBlock::kPagesOffsetAt, WriterBlock::kSize));
    test::writeWholeFile(copy, test::bytesOf(extended));
    EXPECT_EQ(test::qpdfProblems(copy), "");
    EXPECT_EQ(test::qpdfPageCount(copy), 3);
  }

  // A new file for a host-managed name is made aside: one that breaks off
  // leaves the host's file and the temporary folder as they were.
  test::ScratchTempFolder temp;
  test::HostManagedFile other(u"other.pdf", test::bytesOf("another program's file"));
  save.setTarget("other.pdf");
  save.record().pageNumber = 0;
  hostKernelFailWritesAfter(50000);
  EXPECT_EQ(save.save(), -5);
  hostKernelFailWritesAfter(-1);
  EXPECT_EQ(hostFileBytes(other.name()), "another program's file");
  EXPECT_TRUE(test::folderEntries(temp.path()).empty());
  ASSERT_EQ(save.save(), 1);
  EXPECT_EQ(hostFileBytes(other.name()).rfind("%PDF-1.2\n%dhi9hklfrp25\n", 0), 0u);
  EXPECT_TRUE(test::folderEntries(temp.path()).empty());
}

}  // namespace
}  // namespace pdffilter
