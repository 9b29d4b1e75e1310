// The sections that add, insert and replace a page in one of the writer's
// own files: their bytes, the writer block kept current, and the files
// checked by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// Both sections compared byte for byte below open with this 36-byte copy of object 1. The objects
// a section rewrites end their lines in carriage returns, while a page group's own objects use
// line feeds.
constexpr char kInfoObject[] = "1 0 obj\r<< \r/Producer ()\r>> \rendobj\r";
constexpr std::size_t kInfoObjectSize = sizeof kInfoObject - 1;

TEST(IncrementalSection, AppendingToANewFile) {
  SaveHarness save(test::makeImage(4, 3, 8));
  ASSERT_EQ(save.save(), 1);
  const std::string before = save.file();
  save.record().pageNumber = -1;
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();
  // The old bytes stay as they were, but for the writer block's fields.
  ASSERT_EQ(file.compare(0, WriterBlock::kSignatureSize, before, 0, WriterBlock::kSignatureSize), 0);
  // The signature is 23 bytes and four fields of four bytes follow, so bytes 23 to 38 may change.
  // The comparison resumes at byte 39, the newline that closes the block.
  ASSERT_EQ(file.compare(39, before.size() - 39, before, 39), 0);

  const std::string section = test::sectionAfter(file, before);
  const std::string pages = "3 0 obj\r<<\r/Type /Pages\r/Count 2\r/Kids [4 0 R 11 0 R ]\r>>\rendobj\r";
  // Object 3 is written again with the new count, straight after object 1. The catalogue refers to
  // it by number and so needs no rewriting.
  EXPECT_EQ(section.substr(0, kInfoObjectSize + pages.size()), kInfoObject + pages);
  EXPECT_EQ(section.compare(kInfoObjectSize + pages.size(), 9, "11 0 obj\n"), 0);
  // The second page's image is Im2, in its resources and its contents.
  EXPECT_NE(test::objectText(file, 11).find("/Im2 14 0 R\n"), std::string::npos);
  EXPECT_NE(file.find("/Im2 Do"), std::string::npos);
  EXPECT_NE(test::objectText(file, 14).find("/Name /Im2\n"), std::string::npos);

  const std::size_t at = before.size();
  const std::size_t xref = file.find("xref\r", at);
  // The table lists just what the section holds: objects 0 and 1, then 3, then the group 11 to 17.
  // Object 2 is absent and is found through /Prev. The space after 3 1 and 11 7 is expected here;
  // a replacement's table has none.
  std::string expected = "xref\r0 2\r0000000000 65535 f\r\n" + test::xrefEntry(at) + "3 1 \r" +
                         test::xrefEntry(at + kInfoObjectSize) + "11 7 \r";
  for (int k = 11; k <= 17; ++k) expected += test::xrefEntry(test::objectOffset(file, k));
  expected += "trailer\r<<\r/Size 18\r/Info 1 0 R \r/Root 2 0 R \r/Prev " + std::to_string(test::startxrefOf(before)) +
              " \r>>\rstartxref\r" + std::to_string(xref) + "\r%%EOF\r";
  EXPECT_EQ(file.substr(xref), expected);
  EXPECT_TRUE(test::misplacedObjects(file, xref).empty());

  const test::BlockFields fields = test::blockFields(file);
  // The block has to describe the file after the section: the pages object is now 36 bytes past
  // the old end, and the object count equals the trailer's Size, 17 + 1 = 18.
  EXPECT_EQ(fields.pagesOffset, static_cast<std::int32_t>(at + kInfoObjectSize));
  EXPECT_EQ(fields.lastGroupBase, 11);
  EXPECT_EQ(fields.objectCount, 18);
  EXPECT_EQ(fields.fileLength, static_cast<std::int32_t>(file.size()));
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  EXPECT_EQ(test::qpdfPageCount(save.path()), 2);
}

// Groups are seven objects long and the first starts at 4, so four pages have their page objects
// at 4, 11, 18 and 25. The last group ends at 31, which makes the count 32.
TEST(IncrementalSection, EveryPageAddedTakesTheNextGroupAndCountsItsImage) {
  SaveHarness save(test::makeImage(5, 5, 24));
  test::saveFileWithPages(save, 4);
  const std::string file = save.file();
  const test::BlockFields fields = test::blockFields(file);
  EXPECT_EQ(fields.lastGroupBase, 25);
  EXPECT_EQ(fields.objectCount, 32);
  const std::string pages = "3 0 obj\r<<\r/Type /Pages\r/Count 4\r/Kids [4 0 R 11 0 R 18 0 R 25 0 R ]\r>>\rendobj\r";
  // Earlier copies of object 3 stay in the file, so the current one is taken from the offset in
  // the block rather than by searching for its number.
  EXPECT_EQ(file.substr(fields.pagesOffset, pages.size()), pages);
  for (int page = 2; page <= 4; ++page) {
    const std::int32_t group = 4 + 7 * (page - 1);
    EXPECT_NE(test::objectText(file, group).find("/Im" + std::to_string(page) + " " + std::to_string(group + 3)),
              std::string::npos)
        << page;
  }
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  EXPECT_EQ(test::qpdfPageCount(save.path()), 4);
}

// A target of 1 to 3 puts the new page before that page. Larger ones put it last, and zero or
// negative ones put it first, so these numbers are not refused as they are for a replacement.
TEST(IncrementalSection, InsertingBeforeAPage) {
  struct Case {
    std::int32_t target;
    const char* kids;
  };
  // A file of three pages (objects 4, 11, 18); the new page is object 25.
  const Case cases[] = {
      {1, "[25 0 R 4 0 R 11 0 R 18 0 R ]"},  {2, "[4 0 R 25 0 R 11 0 R 18 0 R ]"}, {3, "[4 0 R 11 0 R 25 0 R 18 0 R ]"},
      {4, "[4 0 R 11 0 R 18 0 R 25 0 R ]"},  {9, "[4 0 R 11 0 R 18 0 R 25 0 R ]"}, {0, "[25 0 R 4 0 R 11 0 R 18 0 R ]"},
      {-7, "[25 0 R 4 0 R 11 0 R 18 0 R ]"},
  };
  for (const Case& c : cases) {
    SaveHarness save(test::makeImage(3, 2, 4));
    test::saveFileWithPages(save, 3);
    save.record().pageNumber = c.target;
    save.record().optionFlags = kOptionInsertBefore;
    ASSERT_EQ(save.save(), 1) << c.target;
    const std::string file = save.file();
    const std::int32_t pagesOffset = test::blockFields(file).pagesOffset;
    // 40 is the 39 bytes of text before the list plus the carriage return after it.
    EXPECT_EQ(file.substr(pagesOffset, 40 + std::string(c.kids).size()),
              std::string("3 0 obj\r<<\r/Type /Pages\r/Count 4\r/Kids ") + c.kids + "\r")
        << c.target;
    // The image name follows the number of pages, not the position: the new page has Im4 even when
    // it comes first.
    EXPECT_NE(test::objectText(file, 25).find("/Im4 28 0 R"), std::string::npos) << c.target;
    EXPECT_EQ(test::qpdfProblems(save.path()), "") << c.target;
  }
}

// Replacing keeps the page's object number: object 4 is written again to use contents 12 and image
// 14 of the new group, so Kids and the pages object stay as they are.
TEST(IncrementalSection, ReplacingThePageOfANewFile) {
  SaveHarness save(test::makeImage(6, 2, 8));
  ASSERT_EQ(save.save(), 1);
  const std::string before = save.file();
  save.record().pageNumber = 1;
  save.record().optionFlags = kOptionReplacePage;
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();
  ASSERT_EQ(file.compare(WriterBlock::kSize, before.size() - WriterBlock::kSize, before, WriterBlock::kSize), 0);

  const std::size_t at = before.size();
  const std::string section = test::sectionAfter(file, before);
  const std::string page =
      "4 0 obj\r<<\r/Type /Page\r/MediaBox [ 0 0 6 2 ]\r/Parent 3 0 R\r/Resources <<\r/XObject <<\r/Im1 14 0 "
      "R\r>>\r/ProcSet [ /PDF /ImageI ]\r>>\r/Contents 12 0 R\r>>\rendobj\r";
  EXPECT_EQ(section.substr(0, kInfoObjectSize + page.size()), kInfoObject + page);
  // The group's own page object is written but listed nowhere.
  EXPECT_NE(test::objectText(file, 11).find("/Im1 14 0 R\n"), std::string::npos);

  const std::size_t xref = file.find("xref\r", at);
  // The run 4 2 covers objects 4 and 5: the rewritten page, and the old contents object, now
  // marked free because the page uses 12 instead.
  std::string expected = "xref\r0 2\r0000000000 65535 f\r\n" + test::xrefEntry(at) + "4 2\r" +
                         test::xrefEntry(at + kInfoObjectSize) + "0000000000 00001 f\r\n" + "11 7\r";
  for (int k = 11; k <= 17; ++k) expected += test::xrefEntry(test::objectOffset(file, k));
  expected += "trailer\r<<\r/Size 18\r/Info 1 0 R\r/Root 2 0 R\r/Prev " + std::to_string(test::startxrefOf(before)) +
              "\r>>\rstartxref\r" + std::to_string(xref) + "\r%%EOF\r";
  EXPECT_EQ(file.substr(xref), expected);

  const test::BlockFields fields = test::blockFields(file);
  EXPECT_EQ(fields.pagesOffset, test::blockFields(before).pagesOffset);
  EXPECT_EQ(fields.lastGroupBase, 11);
  EXPECT_EQ(fields.objectCount, 18);
  EXPECT_EQ(fields.fileLength, static_cast<std::int32_t>(file.size()));
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  const std::vector<test::QpdfPage> pages = test::qpdfPages(save.path());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].page, 4);
  EXPECT_EQ(pages[0].image, 14);
  EXPECT_EQ(pages[0].imageName, "/Im1");
}

TEST(IncrementalSection, ReplacementPageSizeAndColour) {
  struct Case {
    std::int32_t bits, width, height, resolution, optionFlags;
    const char* mediaBox;
    const char* procSet;
  };
  // Without the size option a pixel is a point. With it, a resolution of 0 counts as 150 dpi, so
  // 300 pixels give 300 * 72 / 150 = 144; at 300 dpi, 100 pixels give 24.
  const Case cases[] = {
      {24, 7, 3, 0, 0, "[ 0 0 7 3 ]", "/ImageC"},
      {1, 300, 150, 0, kOptionSizeFromResolution, "[ 0 0 144 72 ]", "/ImageI"},
      {8, 100, 100, 300, kOptionSizeFromResolution, "[ 0 0 24 24 ]", "/ImageI"},
  };
  for (const Case& c : cases) {
    test::TestImage image = test::makeImage(c.width, c.height, c.bits);
    image.xResolution = image.yResolution = c.resolution;
    SaveHarness save(image);
    test::saveFileWithPages(save, 2);
    save.record().pageNumber = 2;
    save.record().optionFlags = kOptionReplacePage | c.optionFlags;
    ASSERT_EQ(save.save(), 1) << c.bits;
    const std::string file = save.file();
    // Object 11 is in the file twice. The replacement comes last and its header ends in a carriage
    // return; the first copy, written as part of a group, has a line feed there.
    const std::size_t replaced = file.rfind("11 0 obj\r");
    ASSERT_NE(replaced, std::string::npos);
    const std::string text = file.substr(replaced, file.find("endobj\r", replaced) - replaced);
    EXPECT_NE(text.find(std::string("/MediaBox ") + c.mediaBox), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("/ProcSet [ /PDF ") + c.procSet + " ]"), std::string::npos) << text;
    // The replacement agrees with its own group's page object.
    EXPECT_NE(test::objectText(file, 18).find(std::string("/MediaBox ") + c.mediaBox), std::string::npos);
    EXPECT_EQ(test::qpdfProblems(save.path()), "") << c.bits;
  }
}

// With two pages, 3 is the first number past the end. The refusal is -13 and leaves the file's
// bytes alone.
TEST(IncrementalSection, ReplacingAPageOutsideTheFileIsRefused) {
  for (std::int32_t target : {0, 3, 10000}) {
    SaveHarness save(test::makeImage(2, 2, 8));
    test::saveFileWithPages(save, 2);
    const std::string before = save.file();
    save.record().pageNumber = target;
    save.record().optionFlags = kOptionReplacePage;
    // Equal counts before and after show that the refused save closed what it opened.
    const std::int32_t open = hostKernelOpenFiles();
    EXPECT_EQ(save.save(), -13) << target;
    EXPECT_EQ(hostKernelOpenFiles(), open);
    // Three saves ran on this harness, two to build the file and the refused one, and each adds
    // one release.
    EXPECT_EQ(save.log().released, 3);
    EXPECT_EQ(save.file(), before) << target;
  }
}

TEST(IncrementalSection, FilesNotLeftAsTheWriterLeftThemAreRefused) {
  SaveHarness made(test::makeImage(3, 3, 8));
  test::saveFileWithPages(made, 2);
  const std::string own = made.file();
  std::string otherHeader = own;
  // Byte 7 is the minor version digit, and byte 12 lies inside the tag line, which starts at byte
  // 9.
  otherHeader[7] = '3';
  std::string otherTag = own;
  otherTag[12] = 'X';
  // The first two cases leave the block itself intact but make the length recorded in it differ
  // from the real one by a byte.
  const std::string cases[] = {
      own + "x",                      // one byte appended by another program
      own.substr(0, own.size() - 1),  // cut
      otherHeader,                    // "%PDF-1.3"
      otherTag,                       // the tag line changed
      own.substr(0, 30),              // shorter than the writer block
      "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + own.substr(WriterBlock::kSignatureSize),  // another program's file
  };
  for (const std::string& bytes : cases) {
    SaveHarness save(test::makeImage(3, 3, 8));
    test::writeWholeFile(save.path(), test::bytesOf(bytes));
    save.record().pageNumber = -1;
    const std::int32_t open = hostKernelOpenFiles();
    EXPECT_EQ(save.save(), -727) << bytes.size();
    EXPECT_EQ(hostKernelOpenFiles(), open);
    EXPECT_EQ(save.file(), bytes);
  }
}

}  // namespace
}  // namespace pdffilter
