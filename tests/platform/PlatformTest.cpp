/*
 * Checks the platform layer against the real system: text conversion, temporary, sparse and
 * replaced files, global memory, guarded calls, libraries and per-thread state. The file tests
 * work in the system's temporary folder or a scratch folder and compare what the layer reports
 * with what stat and the C file functions see. Some calls take a path as code page bytes and
 * others as UTF-16, so a test often converts a name once and keeps both forms. Tests that rely on
 * POSIX permissions, links, fork or the C library's file name are left out on Windows.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/TestPaths.h"

namespace pdffilter::platform {
namespace {

#if !defined(_WIN32)
TEST(Platform, TextRoundTripsThroughTheCodePage) {
  // U+1F600 takes two UTF-16 units, so a conversion that went unit by unit would not bring it
  // back.
  const char16_t wide[] = u"D:\\docs\\\u00e9t\u00e9 \u4e2d\U0001F600.pdf";
  char bytes[kMaxPath] = {};
  ASSERT_GT(wideToCodePage(wide, bytes, sizeof bytes), 0u);
  char16_t back[kMaxPath] = {};
  ASSERT_GT(codePageToWide(bytes, back, kMaxPath), 0u);
  EXPECT_EQ(std::u16string(back), std::u16string(wide));
}
#endif

TEST(Platform, ConversionRefusesWhatDoesNotFit) {
  char small[4] = {};
  // Four characters need five bytes with the terminator and are refused with 0. Three fill the
  // buffer exactly, and the count returned, 3, leaves the terminator out.
  EXPECT_EQ(wideToCodePage(u"abcd", small, sizeof small), 0u);
  EXPECT_EQ(wideToCodePage(u"abc", small, sizeof small), 3u);
  // A high surrogate with no low one after it is no character; the whole text is refused although
  // the buffer has room for it.
  const char16_t lone[] = {0xD800, u'a', 0};
  char out[16];
  EXPECT_EQ(wideToCodePage(lone, out, sizeof out), 0u);
}

TEST(Platform, TemporaryFilesAreNewAndPrivate) {
  char folder[kMaxPath];
  ASSERT_GT(tempFolder(folder, sizeof folder), 0u);
  char first[kMaxPath], second[kMaxPath];
  ASSERT_TRUE(createTempFile(folder, "tmp", first, sizeof first));
  ASSERT_TRUE(createTempFile(folder, "tmp", second, sizeof second));
  EXPECT_STRNE(first, second);
  // The folder text ends with its separator, so cutting off its length leaves the bare file name.
  std::string name = std::string(first).substr(std::strlen(folder));
  EXPECT_EQ(name.substr(0, 3), "tmp");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  struct stat info {};
  ASSERT_EQ(stat(first, &info), 0);
  // The file must already exist, empty, when the call returns: the name is taken, not merely
  // proposed.
  EXPECT_EQ(info.st_size, 0);
#if !defined(_WIN32)
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  EXPECT_TRUE(deleteFile(first));
  EXPECT_TRUE(deleteFile(second));
  EXPECT_FALSE(deleteFile(first));
}

TEST(Platform, FilesAreCutBackToALength) {
  char folder[kMaxPath];
  char name[kMaxPath];
  ASSERT_GT(tempFolder(folder, sizeof folder), 0u);
  ASSERT_TRUE(createTempFile(folder, "tmp", name, sizeof name));
  FILE* f = std::fopen(name, "wb");
  std::fputs("0123456789", f);
  std::fclose(f);
  char16_t wide[kMaxPath];
  ASSERT_GT(codePageToWide(name, wide, kMaxPath), 0u);
  EXPECT_TRUE(truncateFile(wide, 4));
  struct stat info {};
  ASSERT_EQ(stat(name, &info), 0);
  EXPECT_EQ(info.st_size, 4);
  deleteFile(name);
  // The file is gone by now, and cutting a missing file reports failure.
  EXPECT_FALSE(truncateFile(wide, 0));
}

// Lengths past 2 and 4 GiB come out whole, in the 32-bit builds as well.
TEST(Platform, OpenFileLengthsAreSixtyFourBits) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  test::ScratchFolder folder;
  // 2 GiB + 3 does not fit a signed 32-bit length, and 4 GiB + 5 cut to 32 bits would come out as
  // 5, the same as the first length.
  for (std::int64_t length : {std::int64_t{5}, 2 * kGiB + 3, 4 * kGiB + 5}) {
    const std::string path = folder.write("sparse.bin", "x");
    ASSERT_TRUE(test::extendSparse(path, length));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::openFileLength(file), length);
    std::fclose(file);
    std::remove(path.c_str());
  }
  EXPECT_EQ(platform::openFileLength(nullptr), -1);
}

// A hole is reported as such, data as data, and the file's position is
// left where it was: a file with data, a hole past 4 GiB, then data again.
// A system that cannot tell holes calls all of it data, which is never
// wrong.
TEST(Platform, TheHolesOfASparseFileAreFound) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  test::ScratchFolder folder;
  if (const std::string why = test::sparseFilesRefused(folder); !why.empty()) GTEST_SKIP() << why;
  const std::string path = folder.file("holes.bin");
  const std::string head(5000, 'h');
  // The tail begins 8192 bytes past 4 GiB, so an offset cut to 32 bits would land at 8192. The
  // whole file is tailAt + 4 bytes long.
  const std::int64_t tailAt = 4 * kGiB + 8192;
  ASSERT_TRUE(test::writeSparse(path, head, tailAt, "tail"));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Sets a position inside the 5000 bytes of 'h', which the region calls below must leave alone.
  ASSERT_TRUE(seekOpenFile(file, 100));
  std::int64_t start = 0;
  std::int64_t end = 0;
  ASSERT_TRUE(openFileDataRegion(file, 10, &start, &end));
  EXPECT_EQ(start, 10) << "data from the start";
  // The written data stops at 5000, but holes are told in whole blocks, so the region may run
  // somewhat further.
  EXPECT_GE(end, 5000);
  // 1 MiB lies inside the hole. A system that tells holes moves start on to the tail's block; one
  // that cannot gives 1 MiB back as data. In both cases the region ends at the end of the file.
  ASSERT_TRUE(openFileDataRegion(file, 1 << 20, &start, &end));
  const bool told = start != 1 << 20;
  if (told) {
    EXPECT_GT(start, 4 * kGiB) << "the hole runs to the tail's block";
    EXPECT_LE(start, tailAt);
  }
  EXPECT_EQ(end, tailAt + 4);
  // Asked from the very end, the call still succeeds and gives an empty region, with start and end
  // both at the file's length.
  ASSERT_TRUE(openFileDataRegion(file, tailAt + 4, &start, &end));
  EXPECT_EQ(start, tailAt + 4);
  EXPECT_EQ(end, tailAt + 4);
  // A position left in the hole would read a zero byte here, and one left at the end would read
  // EOF.
  EXPECT_EQ(std::fgetc(file), 'h') << "the position stays";
  ASSERT_TRUE(seekOpenFile(file, tailAt));
  EXPECT_EQ(std::fgetc(file), 't');
  std::fclose(file);
  EXPECT_FALSE(openFileDataRegion(nullptr, 0, &start, &end));
}

// Links, owner permissions and process ids: the POSIX layer's meanings.
#if !defined(_WIN32)
TEST(Platform, AFinishedFileReplacesAnotherInOneStep) {
  char folder[kMaxPath];
  char from[kMaxPath];
  char to[kMaxPath];
  ASSERT_GT(tempFolder(folder, sizeof folder), 0u);
  ASSERT_TRUE(createTempFile(folder, "new", from, sizeof from));
  ASSERT_TRUE(createTempFile(folder, "old", to, sizeof to));
  std::FILE* f = std::fopen(from, "wb");
  std::fputs("new", f);
  std::fclose(f);
  // A new temporary file has mode 0600, so 0604 shows below whose permissions the result carries.
  ASSERT_EQ(::chmod(to, 0604), 0);
  char16_t wideFrom[kMaxPath];
  char16_t wideTo[kMaxPath];
  ASSERT_GT(codePageToWide(from, wideFrom, kMaxPath), 0u);
  ASSERT_GT(codePageToWide(to, wideTo, kMaxPath), 0u);
  EXPECT_TRUE(replaceFile(wideFrom, wideTo));
  struct stat info {};
  EXPECT_NE(stat(from, &info), 0);
  ASSERT_EQ(stat(to, &info), 0);
  EXPECT_EQ(info.st_size, 3);
  EXPECT_EQ(info.st_mode & 0777, 0604u) << "the permissions of the file it replaced";
  // The source name went with the first replacement, so there is nothing left to move.
  EXPECT_FALSE(replaceFile(wideFrom, wideTo));

  // A link is followed to its file; a plain name is its own.
  const std::string link = std::string(folder) + "link-to-" + std::to_string(::getpid());
  ASSERT_EQ(::symlink(to, link.c_str()), 0);
  char16_t wideLink[kMaxPath];
  char16_t followed[kMaxPath];
  ASSERT_GT(codePageToWide(link.c_str(), wideLink, kMaxPath), 0u);
  ASSERT_GT(linkTarget(wideLink, followed, kMaxPath), 0u);
  char back[4 * kMaxPath];
  ASSERT_GT(wideToCodePage(followed, back, sizeof back), 0u);
  // The temporary folder may itself be reached through a link, so the expected text is the
  // resolved path rather than the name as given. realpath allocates the text, which is freed
  // below.
  char* real = ::realpath(to, nullptr);
  EXPECT_STREQ(back, real);
  std::free(real);
  ASSERT_GT(linkTarget(wideTo, followed, kMaxPath), 0u);
  EXPECT_TRUE(std::u16string(followed) == std::u16string(wideTo));
  // This removes the link alone: its file is still there for the next line to delete.
  EXPECT_TRUE(deleteFile(wideLink));
  EXPECT_TRUE(deleteFile(wideTo));
  EXPECT_FALSE(deleteFile(wideTo));
}

// The swap that leaves the replaced file for later: over a file (its old
// bytes under the finished file's name, its permissions kept) and where
// there is none.
TEST(Platform, AFinishedFileSwappedInLeavesTheOldOneBesideIt) {
  char folder[kMaxPath];
  ASSERT_GT(tempFolder(folder, sizeof folder), 0u);
  // The process id keeps runs that share the temporary folder from using the same names.
  const std::string stem = std::string(folder) + "swap-" + std::to_string(::getpid());
  const std::string from = stem + ".new";
  const std::string to = stem + ".out";
  // A failed assertion in here leaves only the lambda; the test itself goes on.
  auto write = [](const std::string& path, const char* text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  auto read = [](const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
      std::fclose(f);
    }
    return text;
  };
  char16_t wideFrom[kMaxPath];
  char16_t wideTo[kMaxPath];
  ASSERT_GT(codePageToWide(from.c_str(), wideFrom, kMaxPath), 0u);
  ASSERT_GT(codePageToWide(to.c_str(), wideTo, kMaxPath), 0u);

  write(to, "old image");
  ASSERT_EQ(::chmod(to.c_str(), 0604), 0);
  write(from, "new");
  bool left = false;
  ASSERT_TRUE(replaceFileLeavingOld(wideFrom, wideTo, &left));
  EXPECT_EQ(read(to), "new");
  struct stat info {};
  ASSERT_EQ(::stat(to.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u) << "the permissions of the file it replaced";
#if defined(__linux__)
  EXPECT_TRUE(left) << "every Linux file system the tests run on swaps names";
#endif
  // When left is set, the two names were swapped: the finished file's name now holds the old
  // bytes, and deleting them is up to the caller. Otherwise that name is gone, as after a plain
  // rename.
  if (left) {
    EXPECT_EQ(read(from), "old image");
    EXPECT_TRUE(deleteFile(wideFrom));
  } else {
    EXPECT_NE(::stat(from.c_str(), &info), 0);
  }

  // Nothing to replace: a plain rename, nothing left.
  ASSERT_TRUE(deleteFile(wideTo));
  write(from, "first");
  // Starts as true so that the check below proves the call itself sets it to false.
  left = true;
  ASSERT_TRUE(replaceFileLeavingOld(wideFrom, wideTo, &left));
  EXPECT_FALSE(left);
  EXPECT_EQ(read(to), "first");
  EXPECT_NE(::stat(from.c_str(), &info), 0);
  EXPECT_FALSE(replaceFileLeavingOld(wideFrom, wideTo, &left)) << "no finished file";
  EXPECT_TRUE(deleteFile(wideTo));
}
#endif

// Owned temporary files and the sweep for those whose owner is gone: the
// POSIX layer's names and locks.
#if !defined(_WIN32)
TEST(Platform, AnOwnedTemporaryFileGoesOnlyOnceItsOwnerIsGone) {
  char base[kMaxPath];
  ASSERT_GT(tempFolder(base, sizeof base), 0u);
  std::string folder = std::string(base) + "owned-XXXXXX";
  // A folder of its own makes the sweep's count exact, since no other program's files lie in it.
  // mkdtemp writes the final name over the X's in place.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  folder += "/";
  // lstat looks at the link itself, so a link counts as present whatever became of its target.
  auto exists = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  };
  // Builds the start of an owned name: the prefix, then the owner's process id as eight upper-case
  // hex digits. Process 4660 with the rest "0001.tmp" gives "tmp000012340001.tmp".
  auto named = [&](unsigned pid, const char* rest) {
    char name[64];
    std::snprintf(name, sizeof name, "tmp%08X%s", pid, rest);
    return folder + name;
  };
  auto touch = [](const std::string& path) { std::fclose(std::fopen(path.c_str(), "wb")); };

  char mine[kMaxPath];
  ASSERT_TRUE(createOwnedTempFile(folder.c_str(), "tmp", mine, sizeof mine));
  // Eleven characters are the three of the prefix and the eight of the process id; what follows
  // them is not checked.
  EXPECT_EQ(std::string(mine).substr(0, folder.size() + 11), named(static_cast<unsigned>(::getpid()), "").c_str());
  // A process that made one and ended without removing it.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The child creates its file, sends the name back through the pipe with its terminator, and
  // exits without deleting it. Its hold on the file ends with it, which makes the file abandoned.
  const pid_t child = ::fork();
  if (child == 0) {
    char left[kMaxPath];
    const bool made = createOwnedTempFile(folder.c_str(), "tmp", left, sizeof left);
    const ssize_t written = made ? ::write(ends[1], left, std::strlen(left) + 1) : 0;
    ::_exit(written > 0 ? 0 : 1);
  }
  ::close(ends[1]);
  char left[kMaxPath] = {};
  // The parent has closed its own writing end, so if the child sent nothing this read meets the
  // end of the pipe and the assertion fails, where it would otherwise wait for ever.
  ASSERT_GT(::read(ends[0], left, sizeof left), 0);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto gone = static_cast<unsigned>(child);
  // What the sweep must leave: an unheld file of a live process (one made
  // a moment ago), a link, and names of other shapes.
  const std::string unheldLive = named(static_cast<unsigned>(::getpid()), "0001.tmp");
  touch(unheldLive);
  // The name is that of an ended owner, so only its being a link can spare it from the sweep.
  const std::string link = named(gone, "0002.tmp");
  ASSERT_EQ(::symlink(unheldLive.c_str(), link.c_str()), 0);
  const std::string otherShape = folder + "tmpA1B2.tmp";
  touch(otherShape);
  // Overwrites the three letters after the folder, so that the name differs from an abandoned
  // file's in its prefix alone.
  const std::string otherPrefix = named(gone, "0003.tmp").replace(folder.size(), 3, "jpg");
  touch(otherPrefix);
  const std::string deadUnheld = named(gone, "0004.tmp");
  touch(deadUnheld);

  // The two are the file the child left and deadUnheld, which was never held but bears the ended
  // child's id.
  EXPECT_EQ(removeAbandonedTempFiles(folder.c_str(), "tmp"), 2u);
  EXPECT_FALSE(exists(left));
  EXPECT_FALSE(exists(deadUnheld));
  for (const std::string& kept : {std::string(mine), unheldLive, link, otherShape, otherPrefix}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_TRUE(deleteOwnedTempFile(mine));
  EXPECT_FALSE(exists(mine));
  EXPECT_FALSE(deleteOwnedTempFile(mine));
  for (const std::string& made : {unheldLive, link, otherShape, otherPrefix}) ::unlink(made.c_str());
  // rmdir succeeds only on an empty folder, so this also shows that no other file was left behind.
  EXPECT_EQ(::rmdir(folder.c_str()), 0);
}
#endif

TEST(Platform, GlobalMemoryIsZeroedAndFindsItsHandle) {
  GlobalHandle handle = globalAlloc(64);
  ASSERT_NE(handle, nullptr);
  auto* bytes = static_cast<unsigned char*>(globalLock(handle));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  // Code that has only the address gets back to the handle, which unlocking and freeing both take.
  EXPECT_EQ(globalHandle(bytes), handle);
  globalUnlock(handle);
  globalFree(handle);
}

// A store into a page that allows no access: a real processor fault.
void faulting(void* page) { *static_cast<volatile int*>(page) = 1; }

// The counterpart that does not fault: the 7 it stores proves that the call ran.
void returning(void* flag) { *static_cast<int*>(flag) = 7; }

TEST(Platform, GuardCatchesAProcessorFault) {
#if defined(_WIN32)
  void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  ASSERT_NE(page, nullptr);
#else
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
#endif
  // False means that the call was cut short by the fault; that the test goes on at all shows that
  // the fault was caught.
  EXPECT_FALSE(callGuarded(faulting, page));
  EXPECT_FALSE(callGuarded(faulting, page));  // the guard is set up afresh each time
#if defined(_WIN32)
  VirtualFree(page, 0, MEM_RELEASE);
#else
  munmap(page, 4096);
#endif
  int flag = 0;
  EXPECT_TRUE(callGuarded(returning, &flag));
  EXPECT_EQ(flag, 7);
}

#if !defined(_WIN32)
TEST(Platform, LibrariesAreLoadedAndMissingNamesFail) {
  EXPECT_EQ(loadLibrary("no-such-library-anywhere.so"), nullptr);
  // The C library is already part of this process where it goes by this name, so the test needs no
  // library of its own.
  LibraryHandle libc = loadLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(findSymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(findSymbol(libc, "no_such_symbol_here"), nullptr);
  freeLibrary(libc);
}
#endif

TEST(Platform, ThreadSlotsAreGivenBackSoThatCyclesNeverRunOut) {
  // More cycles than any system has slots (1088 on Windows, 1024 keys on
  // glibc): a slot that were not given back would run out.
  for (int cycle = 0; cycle < 10000; ++cycle) {
    ThreadSlot slot = allocThreadSlot();
    ASSERT_NE(slot, kNoThreadSlot) << cycle;
    int mine = cycle;
    setThreadSlotValue(slot, &mine);
    ASSERT_EQ(threadSlotValue(slot), &mine);
    freeThreadSlot(slot);
  }
  ThreadSlot slot = allocThreadSlot();
  int mine = 0;
  setThreadSlotValue(slot, &mine);
  // Starts as a pointer that is not null, so the null expected below must come from the other
  // thread's read. A value set in one thread is not seen in another.
  void* seenThere = &mine;
  std::thread other([&] { seenThere = threadSlotValue(slot); });
  other.join();
  EXPECT_EQ(seenThere, nullptr);
  freeThreadSlot(slot);
}

}  // namespace
}  // namespace pdffilter::platform

#if !defined(_WIN32)
namespace pdffilter::platform {
namespace {

// Written by the handler and read after a join, so the test relies on the handler having run by
// the time the join returns. Zero stands for no report yet.
int endedReason = 0;
void recordEnd(int reason) { endedReason = reason; }

// Only a thread that called noteThreadUse() is reported: the first thread leaves the reason at 0,
// the second brings it to 3.
TEST(Platform, AThreadThatUsedTheModuleReportsItsEnd) {
  setThreadEndHandler(recordEnd);
  std::thread quiet([] {});
  quiet.join();
  EXPECT_EQ(endedReason, 0);
  std::thread user([] { noteThreadUse(); });
  user.join();
  EXPECT_EQ(endedReason, 3);
  // Takes the handler off again, so that threads which end in later tests do not reach recordEnd.
  setThreadEndHandler(nullptr);
}

}  // namespace
}  // namespace pdffilter::platform
#endif
