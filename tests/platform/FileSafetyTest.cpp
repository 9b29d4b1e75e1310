/*
 * Runs the file lock and its helpers against real files in a scratch folder. The lock tests set a
 * holder against a contender, in another thread or in another process through the flock command,
 * and tell success, timeout and a missing file apart by the returned outcome. The others cut and
 * sync a file, list files by prefix and suffix, and ask whether a process id is running.
 */
#include "platform/FileSafety.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter::platform {
namespace {

using Outcome = FileLock::Outcome;

TEST(FileLock, ExcludesAnotherThreadUntilReleased) {
  test::ScratchFolder folder;
  const std::u16string name = test::widen(folder.write("doc.pdf", "bytes"));
  // The first name is a file that exists and is locked itself; for the second, a bare name,
  // onFile() must be false while the exclusion works the same.
  for (const std::u16string& lockName : {name, std::u16string(u"managed.pdf")}) {
    FileLock held;
    ASSERT_EQ(held.acquire(lockName.c_str()), Outcome::Locked);
    EXPECT_EQ(held.onFile(), lockName == name);
    Outcome other = Outcome::Failed;
    std::thread([&] {
      FileLock second;
      other = second.acquire(lockName.c_str(), 50);
    }).join();
    EXPECT_EQ(other, Outcome::Busy);

    // A waiting writer has the lock as soon as the holder lets go.
    std::atomic<bool> released{false};
    std::thread waiter([&] {
      FileLock second;
      other = second.acquire(lockName.c_str(), 20000);
      EXPECT_TRUE(released.load());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the release: the waiter may run the moment the lock is free and would otherwise
    // read false.
    released = true;
    held.release();
    waiter.join();
    EXPECT_EQ(other, Outcome::Locked);
  }
}

TEST(FileLock, AMissingFileHoldsNothing) {
  test::ScratchFolder folder;
  const std::u16string name = test::widen(folder.file("none.pdf"));
  FileLock lock;
  EXPECT_EQ(lock.acquire(name.c_str()), Outcome::Missing);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.truncate(0));
}

TEST(FileLock, CutsAndForcesTheFileThroughItsOwnOpening) {
  test::ScratchFolder folder;
  const std::string path = folder.write("doc.pdf", "0123456789");
  const std::u16string name = test::widen(path);
  FileLock lock;
  ASSERT_EQ(lock.acquire(name.c_str()), Outcome::Locked);
  EXPECT_TRUE(lock.truncate(4));
  EXPECT_TRUE(lock.sync());
  EXPECT_EQ(test::readWholeFile(path), test::bytesOf("0123"));
  EXPECT_TRUE(syncFile(name.c_str()));
  EXPECT_TRUE(syncFolderOf(name.c_str()));
  EXPECT_FALSE(syncFile(test::widen(folder.file("none")).c_str()));
}

TEST(FileLock, FindsTheFilesOfAPatternInAFolder) {
  test::ScratchFolder folder;
  // Two names fit. "~pdf.tm" lacks the full suffix, "x~pdfc.tmp" has the prefix in the wrong
  // place, and "doc.pdf" has neither.
  for (const char* file : {"~pdfa.tmp", "~pdfb.tmp", "~pdf.tm", "x~pdfc.tmp", "doc.pdf"}) folder.write(file, "x");
  std::vector<std::u16string> found;
  const std::u16string inFolder = test::widen(folder.file("doc.pdf"));
  forEachFileLike(
      inFolder.c_str(), u"~pdf", u".tmp",
      [](const char16_t* path, const char16_t* name, void* context) {
        const std::u16string text(path);
        EXPECT_EQ(text.substr(text.size() - std::u16string(name).size()), name);
        static_cast<std::vector<std::u16string>*>(context)->push_back(name);
      },
      &found);
  // A folder lists its files in no fixed order, so the names are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::u16string>{u"~pdfa.tmp", u"~pdfb.tmp"}));
}

TEST(FileLock, KnowsWhetherAProcessRuns) {
  EXPECT_TRUE(processRunning(currentProcessId()));
  EXPECT_FALSE(processRunning(0));
}

#if !defined(_WIN32)
TEST(FileLock, ExcludesAnotherProcessBothWays) {
  test::ScratchFolder folder;
  const std::string path = folder.write("doc.pdf", "bytes");
  const std::u16string name = test::widen(path);
  {
    FileLock held;
    ASSERT_EQ(held.acquire(name.c_str()), Outcome::Locked);
    // With -n flock gives up at once, and -E 3 sets its exit status for that case: 3 means held
    // elsewhere, 0 means the lock was free.
    EXPECT_EQ(test::runShell("flock -n -E 3 '" + path + "' true").status, 3);
  }
  EXPECT_EQ(test::runShell("flock -n -E 3 '" + path + "' true").status, 0);

  // Held by another process: this one waits, and has it once that one ends.
  const int pid = test::startChild({"/usr/bin/flock", path, "sleep", "1"}, {});
  ASSERT_GT(pid, 0);
  // Polls until the child holds the lock; otherwise the acquire below could get there first and
  // return Locked instead of Busy.
  while (test::runShell("flock -n -E 3 '" + path + "' true").status != 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FileLock lock;
  EXPECT_EQ(lock.acquire(name.c_str(), 50), Outcome::Busy);
  EXPECT_EQ(lock.acquire(name.c_str(), 20000), Outcome::Locked);
  EXPECT_EQ(test::waitChild(pid), 0);
  EXPECT_FALSE(processRunning(static_cast<std::uint32_t>(pid)));
}
#endif

#if defined(__linux__)
// A process that has ended is gone for the sweeps before its parent reaps
// it: a killed command's worker waits for init to do so, which under load
// takes a while.
TEST(FileLock, AnEndedProcessNotYetReapedDoesNotRun) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream buffers copied from the parent, so the child adds no
  // test output of its own.
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  // Waits for its end without reaping it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  // Signal 0 only checks that the id exists, which it does until the child is reaped, so kill
  // alone cannot tell an ended process from a running one.
  ASSERT_EQ(::kill(child, 0), 0) << "the ended child is still there to be reaped";
  EXPECT_FALSE(processRunning(static_cast<std::uint32_t>(child)));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}
#endif

}  // namespace
}  // namespace pdffilter::platform
