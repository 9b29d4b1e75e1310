// Page deletion: the section that leaves a page out, which page goes, the
// numbering that later pages continue, and encrypted files that stay so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/PageDeletion.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// Returns the code of deletePage unchanged: the tests here expect 1 for success and a negative
// number for a refusal.
std::int32_t deleteFrom(const SaveHarness& save, std::int32_t page) {
  return deletePage(test::widen(save.path()).c_str(), page);
}

// Starts from the pages offset stored in the file's leading block. Earlier versions of the pages
// object stay in the file after an incremental save, so a plain search from the top could find an
// outdated list. The result keeps the space after each reference, as in "4 0 R 18 0 R ".
std::string kidsOf(const std::string& file) {
  const std::int32_t at = test::blockFields(file).pagesOffset;
  const std::size_t begin = file.find("/Kids [", static_cast<std::size_t>(at));
  return file.substr(begin + 7, file.find(']', begin) - begin - 7);
}

TEST(IncrementalDeletion, DeletingTheSecondOfTwoPages) {
  SaveHarness save(test::makeImage(4, 4, 8));
  test::saveFileWithPages(save, 2);
  const std::string before = save.file();
  ASSERT_EQ(deleteFrom(save, 2), 1);
  const std::string file = save.file();
  // Bytes from 39 on have to be unchanged, since a deletion appends its section. The start is left
  // out because the block's number fields, which end at byte 39, are rewritten in place.
  ASSERT_EQ(file.compare(39, before.size() - 39, before, 39), 0);

  const std::size_t at = before.size();
  const std::string info = "1 0 obj\r<< \r/Producer ()\r>> \rendobj\r";
  const std::string pages = "3 0 obj\r<<\r/Type /Pages\r/Count 1\r/Kids [4 0 R ]\r>>\rendobj\r";
  const std::size_t xref = at + info.size() + pages.size();
  // Three subsections are expected: objects 0 and 1, the new pages object 3, and the page object
  // 11, now free with generation 1. /Size stays 18 because no number is added, and /Prev leads to
  // the table of the file before the deletion.
  const std::string expected = info + pages + "xref\r0 2\r0000000000 65535 f\r\n" + test::xrefEntry(at) + "3 1 \r" +
                               test::xrefEntry(at + info.size()) + "11 1 \r0000000000 00001 f\r\n" +
                               "trailer\r<<\r/Size 18\r/Info 1 0 R \r/Root 2 0 R \r/Prev " +
                               std::to_string(test::startxrefOf(before)) + " \r>>\rstartxref\r" + std::to_string(xref) +
                               "\r%%EOF\r";
  EXPECT_EQ(test::sectionAfter(file, before), expected);

  const test::BlockFields fields = test::blockFields(file);
  EXPECT_EQ(fields.pagesOffset, static_cast<std::int32_t>(at + info.size()));
  // Still names the deleted page's object 11, and the object count stays 18, so the freed numbers
  // are not handed out again.
  EXPECT_EQ(fields.lastGroupBase, 11);
  EXPECT_EQ(fields.objectCount, 18);
  EXPECT_EQ(fields.fileLength, static_cast<std::int32_t>(file.size()));
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  EXPECT_EQ(test::qpdfPageCount(save.path()), 1);
}

TEST(IncrementalDeletion, WhichPageGoes) {
  struct Case {
    std::int32_t requested;
    const char* kids;
  };
  // Three pages: objects 4, 11 and 18.
  const Case cases[] = {
      {1, "11 0 R 18 0 R "}, {2, "4 0 R 18 0 R "}, {3, "4 0 R 11 0 R "},
      {0, "4 0 R 11 0 R "},  {4, "4 0 R 11 0 R "}, {-1, "4 0 R 11 0 R "},
  };
  for (const Case& c : cases) {
    SaveHarness save(test::makeImage(2, 3, 1));
    test::saveFileWithPages(save, 3);
    ASSERT_EQ(deleteFrom(save, c.requested), 1) << c.requested;
    const std::string file = save.file();
    EXPECT_EQ(kidsOf(file), c.kids) << c.requested;
    EXPECT_EQ(test::qpdfProblems(save.path()), "") << c.requested;
  }
}

TEST(IncrementalDeletion, TheOnlyPageStays) {
  SaveHarness save(test::makeImage(4, 4, 8));
  test::saveFileWithPages(save, 3);
  ASSERT_EQ(deleteFrom(save, 1), 1);
  ASSERT_EQ(deleteFrom(save, 1), 1);
  const std::string before = save.file();
  // Comparing the count of open files before and after shows that a refused deletion leaves no
  // file open.
  const std::int32_t open = hostKernelOpenFiles();
  // With one page left, a valid number and an out-of-range one are refused alike, and the file
  // keeps its bytes.
  EXPECT_EQ(deleteFrom(save, 1), -13);
  EXPECT_EQ(deleteFrom(save, 0), -13);
  EXPECT_EQ(hostKernelOpenFiles(), open);
  EXPECT_EQ(save.file(), before);
  EXPECT_EQ(kidsOf(before), "18 0 R ");
}

TEST(IncrementalDeletion, PagesAddedLaterTakeNewNumbers) {
  SaveHarness save(test::makeImage(4, 4, 8));
  test::saveFileWithPages(save, 3);
  ASSERT_EQ(deleteFrom(save, 3), 1);
  save.record().pageNumber = -1;
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();
  // Each page takes seven numbers, so three pages use 4 to 24. Deleting the third frees 18, yet
  // the added page starts at 25 and the count rises to 25 + 7 = 32.
  EXPECT_EQ(kidsOf(file), "4 0 R 11 0 R 25 0 R ");
  EXPECT_EQ(test::blockFields(file).objectCount, 32);
  EXPECT_NE(file.find("\r/Size 32\r"), std::string::npos);
  // The page counts as the third: its image is Im3.
  EXPECT_NE(test::objectText(file, 25).find("/Im3 28 0 R"), std::string::npos);
  EXPECT_EQ(test::qpdfProblems(save.path()), "");
  EXPECT_EQ(test::qpdfPageCount(save.path()), 3);
}

TEST(IncrementalDeletion, AnEncryptedFileStaysEncrypted) {
  for (bool use128 : {false, true}) {
    SaveHarness save(test::makeImage(4, 4, 8));
    save.setPasswords("user", "owner", use128, 0);
    test::saveFileWithPages(save, 3);
    ASSERT_EQ(deleteFrom(save, 2), 1);
    const std::string file = save.file();
    // Room for 32 digits and the terminating null.
    char digits[33];
    fileIdentifierDigits(digits);
    EXPECT_NE(file.rfind(std::string("/Root 2 0 R \r/Encrypt 4 0 R\r/ID[<") + digits +
                         "><00000000000000000000000000000000>]\r/Prev "),
              std::string::npos);
    EXPECT_EQ(test::qpdfProblems(save.path(), "owner"), "");
    EXPECT_EQ(test::qpdfPageCount(save.path(), "owner"), 2);
    // qpdf prints a line with "R = " only for an encrypted file, so this confirms that the
    // deletion did not drop the encryption.
    EXPECT_NE(test::runShell("qpdf --show-encryption --password=owner '" + save.path() + "'").text.find("R = "),
              std::string::npos);

    // The trailer the deletion wrote still tells the writer the file is
    // encrypted.
    save.record().pageNumber = -1;
    ASSERT_EQ(save.save(), 1) << use128;
    EXPECT_EQ(test::qpdfPageCount(save.path(), "owner"), 3);
    const std::string extended = save.file();
    save.setPasswords(nullptr, nullptr);
    // Without passwords the writer refuses to extend the encrypted file, and the check below shows
    // that it wrote nothing before refusing.
    EXPECT_EQ(save.save(), -722);
    EXPECT_EQ(save.file(), extended);
  }
}

TEST(IncrementalDeletion, FilesThatAreNotTheWritersOwn) {
  SaveHarness save(test::makeImage(4, 4, 8));
  EXPECT_EQ(deleteFrom(save, 1), -14);  // there is no file yet
  test::saveFileWithPages(save, 2);
  const std::string own = save.file();
  // The first variant is one byte longer than the length recorded in its block. The second
  // replaces the first 30 bytes, and with them the writer's own opening lines.
  for (const std::string& bytes : {own + "\n", std::string("%PDF-1.4\nnot the writer's\n") + own.substr(30)}) {
    test::writeWholeFile(save.path(), test::bytesOf(bytes));
    const std::int32_t open = hostKernelOpenFiles();
    // The refusal has to leave both the number of open files and the bytes as they were.
    EXPECT_EQ(deleteFrom(save, 1), -727);
    EXPECT_EQ(hostKernelOpenFiles(), open);
    EXPECT_EQ(save.file(), bytes);
  }
  // A null path gives the same code as a missing file.
  EXPECT_EQ(deletePage(nullptr, 1), -14);
}

}  // namespace
}  // namespace pdffilter
