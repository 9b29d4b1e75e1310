/*
 * Checks how an input named by the host becomes a path that the reader can open. A name with a
 * separator is used where it is, while a bare name, or a path with no byte form, is copied to a
 * temporary file through a host handle. The tests then make reads, allocations and writes fail in
 * turn, and look for leftover files and open handles. The conversion of names to byte paths and
 * the test for a bare name are also checked alone.
 */
#include "base/InputSpooling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Since 31 is odd, the values repeat only after 256 bytes. A piece that is lost, doubled or out of
// place in a copy therefore shows, unless it moved by a multiple of 256.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

class InputSpooling : public ::testing::Test {
 protected:
  test::ScratchTempFolder temp;
  char path[kPathTextSize] = {};
  // Starts as true so that a test expecting false proves the call has set it.
  bool spooled = true;
};

TEST_F(InputSpooling, APathIsUsedInPlace) {
  std::string real = temp.path() + "/a.pdf";
  test::writeWholeFile(real, pattern(10));
  std::u16string name = test::widen(real);
  test::OpenHostFile open(name.c_str());
  // With spooled false, path names the input itself, so a caller must not remove it as if it were
  // a copy.
  EXPECT_EQ(spoolInput(name.c_str(), open.handle(), path, SpoolFrom::OpenFile, &spooled), kSpoolInPlace);
  EXPECT_FALSE(spooled);
  EXPECT_EQ(std::string(path), real);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

TEST_F(InputSpooling, BareNamesAreCopiedWhateverTheLengthReports) {
  // Where the host does not report the length, the copy has to go on until the data ends. An empty
  // file still gets a copy, whether its length is known or not.
  struct Case {
    std::size_t size;
    bool unknownLength;
  } cases[] = {{2500, false}, {2500, true}, {3000, true}, {999, true}, {0, true}, {0, false}, {1, false}};
  for (const auto& c : cases) {
    auto bytes = pattern(c.size);
    test::HostManagedFile file(u"a.pdf", bytes, c.unknownLength);
    test::OpenHostFile open(file.name());
    char copy[kPathTextSize] = {};
    bool wasSpooled = false;
    ASSERT_EQ(spoolInput(file.name(), open.handle(), copy, SpoolFrom::OpenFile, &wasSpooled), kSpoolCopied) << c.size;
    EXPECT_TRUE(wasSpooled);
    EXPECT_EQ(test::readWholeFile(copy), bytes) << c.size << " unknown " << c.unknownLength;
    // What remains is the name without folder and slash. Its prefix matters: the search for
    // leftovers looks for "tmp" and would prove nothing if copies were named otherwise.
    std::string leaf = std::string(copy).substr(temp.path().size() + 1);
    EXPECT_EQ(leaf.substr(0, 3), "tmp");
    removeSpooledCopy(copy);
    EXPECT_TRUE(test::temporaryFiles("tmp").empty());
  }
}

TEST_F(InputSpooling, OpensAndClosesByNameWithoutAnOpenFile) {
  test::HostManagedFile file(u"b.ps", pattern(1234));
  int before = hostKernelOpenFiles();
  // With no handle given, the call opens the file by name and must close it again; the count of
  // open files shows that it did.
  ASSERT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kSpoolCopied);
  EXPECT_EQ(hostKernelOpenFiles(), before);
  removeSpooledCopy(path);
  EXPECT_EQ(spoolInput(u"missing.pdf", kNoHostFile, path, SpoolFrom::FileName, &spooled), kCannotOpen);
  EXPECT_EQ(hostKernelOpenFiles(), before);
}

TEST_F(InputSpooling, FailuresLeaveNoTemporaryFileAndNoOpenHandle) {
  auto bytes = pattern(2500);
  {
    test::HostManagedFile file(u"c.pdf", bytes);
    int before = hostKernelOpenFiles();
    hostKernelFailReadsAfter(100);
    EXPECT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kReadFailed);
    // The fault stays set until it is switched off with -1, which has to happen before the next
    // block runs.
    hostKernelFailReadsAfter(-1);
    EXPECT_FALSE(spooled);
    EXPECT_EQ(hostKernelOpenFiles(), before);
  }
  {
    test::HostManagedFile file(u"d.pdf", bytes, true);
    hostKernelFailReadsAfter(1500);
    EXPECT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kReadFailed);
    hostKernelFailReadsAfter(-1);
  }
  {
    test::HostManagedFile file(u"e.pdf", bytes, true);
    hostKernelFailAllocationsAfter(1);  // the first chunk, not the second
    EXPECT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kOutOfMemory);
    hostKernelFailAllocationsAfter(-1);
  }
  {
    test::HostManagedFile file(u"f.pdf", bytes);
    // By the time a write fails the temporary file exists, so this path has to delete it as well.
    hostKernelFailWritesAfter(10);
    EXPECT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kFailure);
    hostKernelFailWritesAfter(-1);
    EXPECT_FALSE(spooled);
  }
  // One look at the end serves all four blocks, as they share the test's temporary folder.
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

TEST_F(InputSpooling, BytePathsConvertDirectlyOrByShortNameAndAreNeverCut) {
  char out[kPathTextSize] = {};
  ASSERT_EQ(toBytePath(u"D:\\docs\\a.pdf", out), 1);
  EXPECT_STREQ(out, "D:\\docs\\a.pdf");
  ASSERT_EQ(toBytePath(u"/data/caf\u00e9.pdf", out), 1);
  EXPECT_STREQ(out, "/data/caf\xc3\xa9.pdf");
  ASSERT_EQ(toBytePath(u"/data/\u4e2d.pdf", out), 1);
  EXPECT_STREQ(out, "/data/\xe4\xb8\xad.pdf");

  // The buffer's size includes the closing zero, so the longest path that fits is one byte
  // shorter.
  std::u16string fits(kPathTextSize - 1, u'a');
  EXPECT_EQ(toBytePath(fits.c_str(), out), 1);
  EXPECT_EQ(std::string(out).size(), kPathTextSize - 1);
  // Clears the earlier result, so that a zero in front shows nothing of the long path was written.
  std::memset(out, 0, sizeof out);
  std::u16string tooLong(kPathTextSize, u'a');
  EXPECT_EQ(toBytePath(tooLong.c_str(), out), 0);
  EXPECT_EQ(out[0], 0);
  // Characters that take several bytes count as bytes.
  std::u16string wideTooLong(kPathTextSize / 2, u'\u00e9');
  // Half as many characters at two bytes each already fill the buffer and leave no room for the
  // closing zero.
  EXPECT_EQ(toBytePath(wideTooLong.c_str(), out), 0);
}

TEST_F(InputSpooling, APathWithoutAByteFormIsReadThroughTheHostsHandle) {
  std::u16string tooLong = u"/" + std::u16string(300, u'x');
  EXPECT_EQ(spoolInput(tooLong.c_str(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kCannotOpen);
  // The host could open it: its bytes reach the reader through a copy.
  test::HostManagedFile file(u"g.pdf", pattern(10));
  test::OpenHostFile open(file.name());
  // Name and handle belong to different files on purpose: finding g.pdf's ten bytes in the copy
  // shows that the handle was read and not the name.
  ASSERT_EQ(spoolInput(tooLong.c_str(), open.handle(), path, SpoolFrom::OpenFile, &spooled), kSpoolCopied);
  EXPECT_TRUE(spooled);
  EXPECT_EQ(test::readWholeFile(path), pattern(10));
  removeSpooledCopy(path);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

// A file the host opened whose length its 32-bit positions cannot give
// (past 2 GiB; a hole, so that it costs nothing) is refused as too large
// rather than copied in part.
TEST_F(InputSpooling, AFileWhoseLengthTheHostCannotGiveIsRefusedAsTooLarge) {
  test::ScratchFolder folder;
  const std::string big = folder.write("big.pdf", "%PDF-1.4\n");
  ASSERT_TRUE(test::extendSparse(big, (std::int64_t{2} << 30) + 5));
  const std::u16string name = test::widen(big);
  test::OpenHostFile open(name.c_str());
  ASSERT_NE(open.handle(), kNoHostFile);
  // The bare name is what asks for a copy. With the full path the file would be used in place and
  // its length would not matter.
  EXPECT_EQ(spoolInput(u"big.pdf", open.handle(), path, SpoolFrom::OpenFile, &spooled), kFileTooLarge);
  EXPECT_FALSE(spooled);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

TEST(BareNames, AnySeparatorMakesAPath) {
  EXPECT_TRUE(isBareName(u"a.pdf", 5));
  EXPECT_FALSE(isBareName(u"d\\a.pdf", 7));
  EXPECT_FALSE(isBareName(u"d/a.pdf", 7));
  // A drive letter's colon counts as a separator even with no slash behind it.
  EXPECT_FALSE(isBareName(u"D:a.pdf", 7));
  EXPECT_TRUE(isBareName(u"", 0));
}

}  // namespace
}  // namespace pdffilter
