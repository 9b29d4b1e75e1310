// A section cut short by a killed process, a crash or a full disk is found
// by the next request from the file alone and rolled back; a file changed
// in any other way is still refused.  Writers on several threads take
// turns, and staged files of processes that are gone are removed.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <thread>
#include <vector>

#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/NewFileTarget.h"
#include "pdfwrite/PageDeletion.h"
#include "pdfwrite/SectionText.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// Larger than the writer's output buffer: the section takes several blocks.
test::TestImage pageImage() { return test::makeImage(300, 100, 24, 5); }

std::string guardOf(const std::string& file) {
  char guard[kPreviousEndSize];
  return std::string(guard, formatPreviousEnd(static_cast<std::int32_t>(test::startxrefOf(file)), guard));
}

// The file as a killed request leaves it: the old file (its writer block
// as it was) and then these bytes.
std::string interrupted(const std::string& before, const std::string& tail) { return before + tail; }

struct Files {
  std::string before;  // two pages
  std::string after;   // the third appended
  std::string section;
};

Files makeFiles(SaveHarness& save) {
  Files f;
  test::saveFileWithPages(save, 2);
  f.before = save.file();
  save.record().pageNumber = -1;
  EXPECT_EQ(save.save(), 1);
  f.after = save.file();
  f.section = test::sectionAfter(f.after, f.before);
  return f;
}

TEST(SectionRecovery, WhatAnInterruptedSectionLeavesIsRolledBack) {
  SaveHarness save(pageImage());
  save.setText(TextEncoding::Binary);
  const Files f = makeFiles(save);
  const std::string guard = guardOf(f.before);
  const std::string& s = f.section;
  struct Case {
    const char* what;
    std::string tail;
  };
  const Case cases[] = {
      {"the first block's guard and nothing of the block", std::string(70000, '\0') + guard},
      {"part of object 1", s.substr(0, 12) + guard},
      {"one block", s.substr(0, 65536) + guard},
      {"all but the last bytes", s.substr(0, s.size() - guard.size()) + guard},
      {"the whole section, its fields not written", s},
      {"blocks that never reached the disk", s.substr(0, 65536) + std::string(4096, '\0')},
  };
  for (const Case& c : cases) {
    test::writeWholeFile(save.path(), test::bytesOf(interrupted(f.before, c.tail)));
    save.record().pageNumber = -1;
    ASSERT_EQ(save.save(), 1) << c.what;
    // Rolled back to the two pages, then the page appended as before.
    EXPECT_TRUE(save.file() == f.after) << c.what;
  }

  // A deletion finds it too.
  const std::u16string name = test::widen(save.path());
  test::writeWholeFile(save.path(), test::bytesOf(f.before));
  ASSERT_EQ(deletePage(name.c_str(), 1), 1);
  const std::string deleted = save.file();
  test::writeWholeFile(save.path(), test::bytesOf(interrupted(f.before, s.substr(0, 5000) + guard)));
  ASSERT_EQ(deletePage(name.c_str(), 1), 1);
  EXPECT_TRUE(save.file() == deleted);
}

TEST(SectionRecovery, AFileChangedOtherwiseIsStillRefused) {
  SaveHarness save(pageImage());
  save.setText(TextEncoding::Binary);
  const Files f = makeFiles(save);
  const std::string guard = guardOf(f.before);
  std::string otherBlock = f.before;
  // The recorded length in the middle of the file: no trailer ends there.
  const std::int32_t middle = static_cast<std::int32_t>(f.before.size() / 2);
  encodeInt32(middle, reinterpret_cast<std::uint8_t*>(otherBlock.data()) + WriterBlock::kFileLengthAt);
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"a byte appended", f.before + "x"},
      {"zeros appended", f.before + std::string(200, '\0')},
      {"another program's update ending like the old trailer", f.before + "4 0 obj\n<< >>\nendobj\n" + guard},
      {"zeros and a guard no longer than the tail", f.before + guard},
      {"cut short", f.before.substr(0, f.before.size() - 10)},
      {"a section behind a length that is not the old end", otherBlock + f.section},
  };
  for (const Case& c : cases) {
    test::writeWholeFile(save.path(), test::bytesOf(c.file));
    save.record().pageNumber = -1;
    EXPECT_EQ(save.save(), -727) << c.what;
    EXPECT_TRUE(save.file() == c.file) << c.what;
    const std::u16string name = test::widen(save.path());
    EXPECT_EQ(deletePage(name.c_str(), 1), -727) << c.what;
    EXPECT_TRUE(save.file() == c.file) << c.what;
  }
}

TEST(SectionRecovery, AHostManagedFileKeepsTheTailAfterItsOldTrailer) {
  SaveHarness whole(pageImage());
  whole.setText(TextEncoding::Binary);
  const Files f = makeFiles(whole);
  const std::string killed = interrupted(f.before, f.section.substr(0, 65536) + guardOf(f.before));
  test::HostManagedFile managed(u"managed.pdf", test::bytesOf(killed));
  SaveHarness save(pageImage());
  save.setText(TextEncoding::Binary);
  save.setTarget("managed.pdf");
  save.record().pageNumber = -1;
  ASSERT_EQ(save.save(), 1);
  test::OpenHostFile file(managed.name());
  std::string bytes(1 << 20, '\0');
  bytes.resize(static_cast<std::size_t>(HostFileRead(file.handle(), bytes.data(), 1 << 20)));
  EXPECT_EQ(bytes.compare(WriterBlock::kSize, killed.size() - WriterBlock::kSize, killed, WriterBlock::kSize), 0);
  const std::string copy = whole.folder() + "/copy.pdf";
  test::writeWholeFile(copy, test::bytesOf(bytes));
  EXPECT_EQ(test::qpdfProblems(copy), "");
  EXPECT_EQ(test::qpdfPageCount(copy), 3);
}

TEST(SectionRecovery, TwoThreadsAppendingToOneFileTakeTurns) {
  constexpr int kEach = 15;
  SaveHarness first(test::makeImage(40, 30, 8, 1));
  first.record().pageNumber = 0;
  ASSERT_EQ(first.save(), 1);
  auto appendMany = [&](int seed, int* failures) {
    SaveHarness save(test::makeImage(40 + seed, 30, 8, static_cast<unsigned>(seed)));
    save.setTarget(first.path());
    for (int i = 0; i < kEach; ++i) {
      save.record().pageNumber = -1;
      if (save.save() != 1) ++*failures;
    }
  };
  int failures[2] = {0, 0};
  std::thread a(appendMany, 1, &failures[0]);
  std::thread b(appendMany, 2, &failures[1]);
  a.join();
  b.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  EXPECT_EQ(test::qpdfProblems(first.path()), "");
  EXPECT_EQ(test::qpdfPageCount(first.path()), 1 + 2 * kEach);
  int widths[2] = {0, 0};
  for (const test::QpdfPage& page : test::qpdfPages(first.path())) {
    if (page.width == 41 || page.width == 42) ++widths[page.width - 41];
  }
  EXPECT_EQ(widths[0], kEach);
  EXPECT_EQ(widths[1], kEach);
}

// The id of a process that has ended.
std::uint32_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}

std::string stagedName(std::uint32_t pid, const char* number = "0badf00d") {
  char name[64];
  std::snprintf(name, sizeof name, "~pdf%08x%s.tmp", pid, number);
  return name;
}

TEST(SectionRecovery, StagedFilesOfProcessesThatAreGoneAreRemoved) {
  test::ScratchFolder folder;
  const std::uint32_t ended = endedProcess();
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {stagedName(ended), true},
      {stagedName(static_cast<std::uint32_t>(::getppid())), false},  // its owner runs
      {stagedName(static_cast<std::uint32_t>(::getpid())), false},   // this process's own
      {stagedName(ended, "feedbeef"), false},                        // locked below
      {"~pdf0badf00d.tmp", false},                                   // no owner in its name
      {stagedName(ended, "notahexx"), false},
      {"other.tmp", false},
  };
  for (const Case& c : cases) test::writeWholeFile(folder.file(c.name), test::bytesOf("staged"));
  // Held by a writer elsewhere (an opening of its own, as another
  // process's lock would be).
  const int held = ::open(folder.file(stagedName(ended, "feedbeef")).c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::u16string target = test::widen(folder.file("doc.pdf"));
  removeAbandonedStagingFiles(target.c_str());
  ::close(held);
  const std::vector<std::string> left = test::folderEntries(folder.path());
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed) << c.name;
  }
}

}  // namespace
}  // namespace pdffilter
