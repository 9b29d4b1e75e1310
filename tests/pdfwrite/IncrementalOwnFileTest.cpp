// Reading one of the writer's own files back: what is accepted, what a
// hostile or damaged file gets instead of a read past its end, and the
// requests beyond what the layout can hold, refused before anything is
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/CompressedImageSource.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/OwnFileReader.h"
#include "pdfwrite/PageDeletion.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// The result codes of the three reading steps are kept apart, so a test can see one step refuse a
// file that another accepts.
struct ReadBack {
  std::int32_t verified = 0, listed = 0, xref = 0;
  std::int32_t pageCount = 0, pagesOffset = 0, previousXref = 0;
  std::vector<std::int32_t> pages;
};

// Writes the bytes to a scratch file and runs the three steps over one open handle. The order
// matters: verifyOwnFile supplies the length that the page list and the startxref reader are then
// given.
ReadBack readBack(const std::string& bytes) {
  const test::ScratchFolder folder;
  const std::string path = folder.file("file.pdf");
  test::writeWholeFile(path, test::bytesOf(bytes));
  const std::u16string name = test::widen(path);
  ReadBack out;
  {
    test::OpenHostFile file(name.c_str());
    std::int32_t length = 0;
    out.verified = verifyOwnFile(file.handle(), &length);
    GrowableArray<std::int32_t> pages;
    out.listed = readPageList(file.handle(), length, &out.pagesOffset, &out.pageCount, pages);
    out.pages.assign(pages.begin(), pages.end());
    out.xref = readPreviousXref(file.handle(), length, &out.previousXref);
    // Every step leaves the file where it found it.
    EXPECT_EQ(HostFileSeek(file.handle(), 0, kSeekCurrent), 0);
  }
  return out;
}

// Twelve pages take the object numbers from one digit to two, so the list read back holds entries
// of different lengths.
TEST(IncrementalOwnFile, ReadsBackWhatTheWriterWrote) {
  SaveHarness save(test::makeImage(3, 3, 8));
  test::saveFileWithPages(save, 12);
  const std::string file = save.file();
  ReadBack r = readBack(file);
  EXPECT_EQ(r.verified, 1);
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.xref, 1);
  EXPECT_EQ(r.pageCount, 12);
  ASSERT_EQ(r.pages.size(), 12u);
  // Each page takes a group of seven objects that starts with the page itself: page 0 is object 4,
  // page 1 is object 11, and page 11 is 4 + 77 = 81.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(r.pages[static_cast<std::size_t>(k)], 4 + 7 * k);
  EXPECT_EQ(r.pagesOffset, test::blockFields(file).pagesOffset);
  EXPECT_EQ(r.previousXref, static_cast<std::int32_t>(test::startxrefOf(file)));

  // The line-feed form of a new file reads the same way.
  SaveHarness single(test::makeImage(3, 3, 8));
  ASSERT_EQ(single.save(), 1);
  r = readBack(single.file());
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.pages, std::vector<std::int32_t>{4});
}

TEST(IncrementalOwnFile, EntriesOfEveryWidth) {
  // The numbers sit on both sides of each change of width, such as 9 and 10 or 9999 and 10000. The
  // closing 7 returns to one digit after five, so neither rising order nor growing width may be
  // assumed. Most of them lie above the block's object count of 11, which does not make the list
  // fail.
  const std::vector<std::int32_t> pages = {4, 9, 10, 99, 100, 999, 1000, 4321, 9999, 10000, 56789, 99999, 7};
  ReadBack r = readBack(test::handMadeFile(test::pagesObjectText(pages), 4, 11));
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.pages, pages);
  // Other spellings the layout never writes count by their numbers alike.
  const std::string spelled = "3 0 obj\r<<\r/Type /Pages\r/Count 4\r/Kids [ 0012 0 R\r+7 0 R\n11  0  R 25 0 R ]\r>>\r";
  // Leading zeros, a plus sign, doubled spaces and a line feed between entries all pass: 0012 is
  // page object 12 and +7 is page object 7.
  r = readBack(test::handMadeFile(spelled, 4, 11));
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.pages, (std::vector<std::int32_t>{12, 7, 11, 25}));
}

TEST(IncrementalOwnFile, PageListsThatDoNotFitTheLayout) {
  const std::string kids = "3 0 obj\r<<\r/Type /Pages\r/Count ";
  struct Case {
    const char* what;
    std::string pagesObject;
  };
  // Each case spoils the Pages object alone. The count and the entries must agree exactly: a count
  // of 3 over two entries fails, and so does a count of 1, which must not be met by taking the
  // first entry and ignoring the second.
  const Case cases[] = {
      {"no count", kids + "x\r/Kids [4 0 R ]\r>>\rendobj\r"},
      {"count of five digits", kids + "10000\r/Kids [4 0 R ]\r>>\rendobj\r"},
      {"fewer entries than the count", kids + "3\r/Kids [4 0 R 11 0 R ]\r>>\rendobj\r"},
      {"more entries than the count", kids + "1\r/Kids [4 0 R 11 0 R ]\r>>\rendobj\r"},
      {"a negative entry", kids + "2\r/Kids [4 0 R -11 0 R ]\r>>\rendobj\r"},
      {"an entry of six digits", kids + "2\r/Kids [4 0 R 111111 0 R ]\r>>\rendobj\r"},
      // A count whose list would run far past the end of the file.
      {"a list longer than the file", kids + "9999\r/Kids [4 0 R "},
  };
  for (const Case& c : cases) {
    const ReadBack r = readBack(test::handMadeFile(c.pagesObject, 4, 11));
    // The block and its recorded length are still sound, so verification passes and the refusal
    // comes from the list reader.
    EXPECT_EQ(r.verified, 1) << c.what;
    EXPECT_EQ(r.listed, -727) << c.what;
  }

  std::string outside = test::handMadeFile(test::pagesObjectText({4}), 4, 11);
  // The offsets cover the file's start, a place with ten bytes left, a negative value, and one so
  // near the 32-bit maximum that adding 16 to it would overflow.
  for (std::int32_t offset : {0, 39, static_cast<std::int32_t>(outside.size()) - 10, -5, 0x7FFFFFF0}) {
    std::string bytes = outside;
    std::uint8_t field[4];
    encodeInt32(offset, field);
    // Four bytes replace four, so the file keeps its size and its recorded length stays right.
    bytes.replace(WriterBlock::kPagesOffsetAt, 4, reinterpret_cast<const char*>(field), 4);
    EXPECT_EQ(readBack(bytes).listed, -727) << offset;
  }
}

TEST(IncrementalOwnFile, TheLastStartxref) {
  const std::string good = test::handMadeFile(test::pagesObjectText({4}), 4, 11);
  // "startxref" and its carriage return are ten characters, so this is the position of the
  // number's first digit.
  const std::size_t at = good.rfind("startxref\r") + 10;
  struct Case {
    std::string tail;
    std::int32_t expected;
  };
  // The accepted 40 is a fixed number, not the place where this file's cross-reference section
  // starts.
  const Case cases[] = {
      {"40\r%%EOF\r", 1},          {"0\r%%EOF\r", -727},  // none that points into the file
      {"12\r%%EOF\r", -727},                              // into the writer block
      {"99999999\r%%EOF\r", -727},                        // beyond the end
      {"nothing\r%%EOF\r", -727},
  };
  for (const Case& c : cases) {
    std::string bytes = good.substr(0, at) + c.tail;
    std::uint8_t field[4];
    encodeInt32(static_cast<std::int32_t>(bytes.size()), field);
    // The tails differ in length, so the block's recorded length is set again for each one;
    // otherwise a wrong length could decide the outcome instead of the number under test.
    bytes.replace(WriterBlock::kFileLengthAt, 4, reinterpret_cast<const char*>(field), 4);
    EXPECT_EQ(readBack(bytes).xref, c.expected) << c.tail;
  }
}

TEST(IncrementalOwnFile, FailedReadsLeaveTheFileAlone) {
  for (std::int64_t allowed : {0, 10, 30, 60}) {
    SaveHarness save(test::makeImage(3, 3, 8));
    test::saveFileWithPages(save, 2);
    const std::string before = save.file();
    save.record().pageNumber = -1;
    // Set after the two pages are made, because the append among those saves has to read the file
    // too.
    hostKernelFailReadsAfter(allowed);
    const std::int32_t result = save.save();
    // Lifted before the checks, and before the next round makes its own file.
    hostKernelFailReadsAfter(-1);
    EXPECT_EQ(result, -7) << allowed;
    EXPECT_TRUE(save.file() == before) << allowed;
  }
}

TEST(IncrementalOwnFile, BlocksThatDoNotCountGroupsOfSeven) {
  struct Case {
    std::int32_t lastGroupBase, objectCount;
  };
  // A sound block has a count seven above its base, as in 4 and 11. The first case breaks that
  // sum. The others keep it with a base that cannot be right: 3 is the Pages object, -7 is
  // negative, and 0x7FFFFFF9 + 7 reaches INT32_MIN only by wrapping round. Testing the sum alone
  // would let these through.
  for (Case c : {Case{4, 12}, Case{3, 10}, Case{-7, 0}, Case{0x7FFFFFF9, INT32_MIN}}) {
    SaveHarness save(test::makeImage(3, 3, 8));
    const std::string bytes = test::handMadeFile(test::pagesObjectText({4}), c.lastGroupBase, c.objectCount);
    test::writeWholeFile(save.path(), test::bytesOf(bytes));
    save.record().pageNumber = -1;
    EXPECT_EQ(save.save(), -727) << c.lastGroupBase;
    EXPECT_TRUE(save.file() == bytes);
  }
}

// A file with pages 4, 11, 18, ... as the writer numbers them.
std::string fileOfPages(std::int32_t count) {
  // Needs a count of at least 1, since the last base is worked out from count - 1. For 9999 pages
  // that base is 4 + 7 * 9998 = 69990 and the object count 69997, still five digits, so such a
  // file meets the page limit before the object limit.
  std::vector<std::int32_t> pages;
  for (std::int32_t k = 0; k < count; ++k) pages.push_back(4 + 7 * k);
  return test::handMadeFile(test::pagesObjectText(pages), 4 + 7 * (count - 1), 11 + 7 * (count - 1));
}

TEST(IncrementalOwnFile, NoMorePagesThanTheLayoutHolds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t optionFlags, page, expected;
  };
  const std::string full = fileOfPages(9999);
  const std::vector<std::int32_t> one = {4};
  // Two limits are tried separately: 9999 pages, and five digits for a page object. The next page
  // takes the number in the object count, so a count of 99999 still works and 100000 is refused.
  // Replacing leaves the number of pages alone, so a full file accepts it.
  const Case cases[] = {
      {"appending a page 10000", full, 0, -1, -13},
      {"inserting a page 10000", full, kOptionInsertBefore, 5, -13},
      {"replacing a page of 9999", full, kOptionReplacePage, 5, 1},
      {"appending a page 9999", fileOfPages(9998), 0, -1, 1},
      {"a page object of six digits", test::handMadeFile(test::pagesObjectText(one), 99993, 100000), 0, -1, -13},
      {"the last page object of five", test::handMadeFile(test::pagesObjectText(one), 99992, 99999), 0, -1, 1},
  };
  for (const Case& c : cases) {
    SaveHarness save(test::makeImage(3, 3, 8));
    test::writeWholeFile(save.path(), test::bytesOf(c.bytes));
    save.record().pageNumber = c.page;
    save.record().optionFlags = c.optionFlags;
    EXPECT_EQ(save.save(), c.expected) << c.what;
    // A refused request must leave the bytes as they were; an accepted one has added its section.
    if (c.expected != 1) {
      EXPECT_TRUE(save.file() == c.bytes) << c.what;
    }
  }
  // A file of 9999 pages gives one up and takes the next.
  SaveHarness save(test::makeImage(3, 3, 8));
  test::writeWholeFile(save.path(), test::bytesOf(full));
  // Without this deletion the append below would be refused with -13, like the first case.
  ASSERT_EQ(deletePage(test::widen(save.path()).c_str(), 9999), 1);
  save.record().pageNumber = -1;
  EXPECT_EQ(save.save(), 1);
}

// A compressor whose output does not fit in what is left of the file.
struct OversizedBlock {
  static Result obtain(PdfWriter&, CompressedImageSource::Block* block) {
    // Static, so the pointer handed out stays valid after obtain returns, and release has nothing
    // to free. The 200000 bytes are about twice what the large file has left.
    static std::vector<std::uint8_t> data(200000, 0x55);
    block->data = data.data();
    block->length = static_cast<std::uint32_t>(data.size());
    return kSuccess;
  }
  static void release(PdfWriter&, CompressedImageSource::Block*) {}
  static constexpr CompressedImageSource kSource = {obtain, release};
};

TEST(IncrementalOwnFile, FilesNearTheirOffsetLimit) {
  // A sparse file 100 KB short of 2 GiB: the Pages object at its start,
  // the trailer at its end.
  const test::ScratchFolder folder;
  const std::string path = folder.file("large.pdf");
  const std::int64_t xrefAt = 0x7FFFFFFF - 100000;
  std::string head = test::handMadeFile(test::pagesObjectText({4, 11}), 11, 18);
  // The first "xref" is the section itself, as "startxref" comes later, so the cut keeps the
  // header, the writer block and the Pages object.
  head = head.substr(0, head.find("xref\r"));
  const std::string tail = "xref\r0 1\r0000000000 65535 f\r\ntrailer\r<<\r/Size 18\r/Root 2 0 R \r>>\rstartxref\r" +
                           std::to_string(xrefAt) + "\r%%EOF\r";
  const std::int64_t length = xrefAt + static_cast<std::int64_t>(tail.size());
  std::uint8_t field[4];
  // The tail is under 100 bytes, so the length still fits in 32 bits. The block made by hand
  // recorded the short file's length and has to be given this one.
  encodeInt32(static_cast<std::int32_t>(length), field);
  head.replace(WriterBlock::kFileLengthAt, 4, reinterpret_cast<const char*>(field), 4);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // Seeking past the end leaves a gap that reads as zeros, which a file system with sparse files
    // need not store.
    out.seekp(xrefAt);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  auto sizeOf = [&] {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
  };
  // Reads back the start alone, not 2 GiB. The writer block lies in it, so with sizeOf this shows
  // whether a failed save left the block and the length as they were.
  auto headOf = [&] {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(head.size(), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };

  // Uncompressed data that cannot fit is refused before anything is written.
  SaveHarness large(test::makeImage(300, 300, 8));
  large.setText(TextEncoding::Binary);
  large.setTarget(path);
  large.record().pageNumber = -1;
  // The two failures differ by code: -13 is the refusal made beforehand from the image's size,
  // while the oversized block below gives -5, the code of a write that breaks off.
  EXPECT_EQ(large.save(), -13);
  EXPECT_EQ(sizeOf(), length);
  EXPECT_EQ(headOf(), head);

  // Compressed data found too large on the way is taken back.
  SaveHarness compressed(test::makeImage(64, 64, 1), kSavePdfFaxG4);
  compressed.setTarget(path);
  compressed.record().pageNumber = -1;
  EXPECT_EQ(compressed.save(&OversizedBlock::kSource), -5);
  EXPECT_EQ(sizeOf(), length);
  EXPECT_EQ(headOf(), head);

  // A small page still fits.
  SaveHarness small(test::makeImage(4, 4, 8));
  small.setTarget(path);
  small.record().pageNumber = -1;
  // This also shows that the file still takes pages after both failed requests.
  EXPECT_EQ(small.save(), 1);
  EXPECT_GT(sizeOf(), length);
}

}  // namespace
}  // namespace pdffilter
