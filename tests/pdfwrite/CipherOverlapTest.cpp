// A large encrypted stream has its cipher run on a worker thread beside the
// rest of the save: what it stores is byte for byte what the inline cipher
// stores, and a save that breaks off in the middle of such a stream leaves
// its file as it was and no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/CipherOverlap.h"
#include "pdfwrite/IncrementalHarness.h"
#include "pdfwrite/StreamSink.h"
#include "support/HostFiles.h"

#if !defined(_WIN32)
#include <dirent.h>
#endif
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/WorkerThread.h"
#endif

namespace pdffilter {
namespace {

using test::SaveHarness;

constexpr std::uint32_t kBlock = CipherOverlap::kBlockSize;

// The threads of this process; -1 where they cannot be counted.
int runningThreads() {
#if defined(_WIN32)
  return -1;
#else
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
#endif
}

struct Cipher {
  const char* name;
  std::size_t keySize;  // 0: RC4 with a 16-byte key
};

// One stream through a sink of the cipher, the data cut into the same
// pieces; with `overlap` the sink is told the stream's size first.  The
// threads running while it was written, the worker's if it ran.
struct Stored {
  std::string bytes;
  std::int64_t counted = 0;
  bool overlapped = false;
  int threadsWhileWriting = 0;
};

Stored store(const Cipher& cipher, const std::vector<std::uint8_t>& data, const std::vector<std::uint32_t>& pieces,
             std::int64_t expected) {
  static const std::uint8_t kKey[32] = {9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  static const std::uint8_t kIv[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x5F};
  Stored stored;
  stored.bytes = test::captureStream([&](StreamSink& plain) {
    std::optional<StreamSink> sink;
    if (cipher.keySize == 0) {
      sink.emplace(plain.output(), Rc4State(kKey, 16));
    } else {
      sink.emplace(plain.output(), kKey, cipher.keySize, kIv);
    }
    sink->expectBytes(expected);
    stored.overlapped = sink->overlapping();
    std::size_t at = 0;
    for (std::uint32_t piece : pieces) {
      ASSERT_EQ(sink->write(data.data() + at, piece), 1);
      at += piece;
      if (at > data.size() / 2 && stored.threadsWhileWriting == 0) stored.threadsWhileWriting = runningThreads();
    }
    ASSERT_EQ(at, data.size());
    ASSERT_EQ(sink->finish(), 1);
    EXPECT_FALSE(sink->overlapping());
    stored.counted = sink->count();
  });
  return stored;
}

TEST(CipherOverlap, StoresTheBytesOfTheInlineCipher) {
  struct Case {
    Cipher cipher;
    std::size_t size;
  };
  const Case cases[] = {
      {{"AES-256", 32}, CipherOverlap::kMinimumBytes},      // whole blocks, the fewest that overlap
      {{"AES-128", 16}, 13 * std::size_t{kBlock} + 4099},   // a tail past the last block
      {{"AES-256", 32}, 6 * std::size_t{kBlock} + 5},       // a tail shorter than a cipher block
      {{"RC4-128", 0}, 9 * std::size_t{kBlock} + 777},      // the keystream runs on as the chain does
      {{"RC4-128", 0}, CipherOverlap::kMinimumBytes + 16},  // ends just after a handed-over block
  };
  std::mt19937 random(11);
  const int alone = runningThreads();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cipher.name) + ", " + std::to_string(c.size) + " bytes");
    std::vector<std::uint8_t> data(c.size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    // Pieces of a row's size, tiny ones, and some larger than a block.
    std::vector<std::uint32_t> pieces;
    for (std::size_t at = 0; at < c.size;) {
      const std::uint32_t kind = random() % 8;
      const std::uint32_t wanted = kind == 0 ? random() % 17 : kind == 1 ? kBlock + random() % kBlock : 7650;
      const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(wanted, c.size - at));
      pieces.push_back(piece);
      at += piece;
    }
    const auto size = static_cast<std::int64_t>(c.size);
    const Stored inline_ = store(c.cipher, data, pieces, 0);
    const Stored overlapped = store(c.cipher, data, pieces, size);
    EXPECT_FALSE(inline_.overlapped);
    ASSERT_TRUE(overlapped.overlapped);
    ASSERT_EQ(overlapped.bytes.size(), c.cipher.keySize == 0 ? c.size : 16 + (c.size / 16 + 1) * 16);
    EXPECT_TRUE(overlapped.bytes == inline_.bytes);
    EXPECT_EQ(overlapped.counted, static_cast<std::int64_t>(overlapped.bytes.size()));
    EXPECT_EQ(inline_.counted, overlapped.counted);
    if (alone > 0) {
      EXPECT_EQ(overlapped.threadsWhileWriting, alone + 1);
      EXPECT_EQ(inline_.threadsWhileWriting, alone);
      EXPECT_EQ(runningThreads(), alone);
    }
  }

  // A stream too small to pay for a thread, or one told its size late,
  // ciphers inline.
  const std::vector<std::uint8_t> small(64);
  EXPECT_FALSE(store({"AES-256", 32}, small, {64}, CipherOverlap::kMinimumBytes - 1).overlapped);
  test::captureStream([](StreamSink& plain) {
    const std::uint8_t key[16] = {};
    StreamSink sink(plain.output(), key, 16);
    ASSERT_EQ(sink.write(key, 16), 1);
    sink.expectBytes(CipherOverlap::kMinimumBytes);
    EXPECT_FALSE(sink.overlapping());
  });
}

#if defined(__linux__)
// From here on the kernel refuses this process every new thread (and
// process), as a system that has none left does: clone and clone3 fail
// with EAGAIN.
bool refuseNewThreads() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#else
  constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#endif
#if !defined(__NR_clone3)
  constexpr std::uint32_t kClone3 = 435;
#else
  constexpr std::uint32_t kClone3 = __NR_clone3;
#endif
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kClone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A process that can start no thread saves a large stream inline, the
// same bytes.  (In a child of the test's own: the refusal is for good.)
TEST(CipherOverlap, WithoutAThreadTheStreamIsCipheredInline) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> data(5 * std::size_t{kBlock} + 100);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::vector<std::uint32_t> pieces = {kBlock + 50, 3 * kBlock, kBlock + 50};
  for (const Cipher& cipher : {Cipher{"AES-256", 32}, Cipher{"RC4-128", 0}}) {
    SCOPED_TRACE(cipher.name);
    const Stored inline_ = store(cipher, data, pieces, 0);
    const Stored overlapped = store(cipher, data, pieces, static_cast<std::int64_t>(data.size()));
    ASSERT_TRUE(overlapped.overlapped);
    ASSERT_TRUE(overlapped.bytes == inline_.bytes);
    EXPECT_EXIT(
        {
          if (!refuseNewThreads()) _exit(2);
          // The refusal is real: the platform's own start fails.
          if (platform::WorkerThread* worker = platform::startWorker()) {
            platform::stopWorker(worker);
            _exit(3);
          }
          const Stored refused = store(cipher, data, pieces, static_cast<std::int64_t>(data.size()));
          // _exit: nothing of the test's own runs on in the child.
          _exit(refused.overlapped                   ? 4
                : refused.bytes != inline_.bytes     ? 5
                : refused.counted != inline_.counted ? 6
                                                     : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}
#endif

// A large page: two blocks of the writer's output per 100 rows, well past
// the size that starts the worker.
test::TestImage largeImage() { return test::makeImage(1100, 520, 24, 3); }

// Saves break off in the middle of the image, in a new file and in a
// section: the worker ran when it broke off, is gone when the save
// returns, and the file is as it was.
TEST(CipherOverlap, ASaveThatBreaksOffInTheStreamLeavesTheFileAndNoThread) {
  const int alone = runningThreads();
  // (Not in the Windows test build, which cannot start the Linux tools.)
  const bool haveQpdf = test::runShell("command -v qpdf").status == 0;
  const test::TestImage image = largeImage();
  ASSERT_GT(std::int64_t{image.rowBytes()} * image.height, CipherOverlap::kMinimumBytes);
  struct Fault {
    const char* what;
    std::int64_t writesAfter;  // bytes of the save's own, -1: none
    std::int32_t fetchFailsAt;
    std::int32_t result;
  };
  // The image's data starts about 1.5 KB into a new file or a section.
  const std::int64_t half = std::int64_t{image.rowBytes()} * image.height / 2;
  const Fault faults[] = {
      {"a write fails half way through the image", half, -1, kShortWrite},
      {"a write fails just past the worker's first block", CipherOverlap::kBlockSize + 4000, -1, kShortWrite},
      {"the host cannot fetch a row", -1, 300, -31},
  };
  for (std::int32_t flag : {FilterSaveParams::kUse128Aes256, std::int32_t{1}}) {
    for (bool section : {false, true}) {
      SCOPED_TRACE(std::string(flag == 1 ? "RC4-128" : "AES-256") + (section ? ", a section" : ", a new file"));
      SaveHarness save(image);
      save.setText(TextEncoding::Binary);
      save.setPasswords("user", "owner", false, 0x408);
      save.record().use128 = flag;
      std::string before;
      if (section) {
        test::saveFileWithPages(save, 1);
        before = save.file();
        save.record().pageNumber = -1;
      }
      int threadsInTheStream = 0;
      save.log().onFetch = [&](std::int32_t row) {
        if (row == 20) threadsInTheStream = runningThreads();
      };
      save.log().fetchFailure = -31;
      for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        threadsInTheStream = 0;
        save.log().failFetchAtRow = fault.fetchFailsAt;
        const std::int32_t open = hostKernelOpenFiles();
        if (fault.writesAfter >= 0) hostKernelFailWritesAfter(fault.writesAfter);
        EXPECT_EQ(save.save(), fault.result);
        hostKernelFailWritesAfter(-1);
        EXPECT_EQ(hostKernelOpenFiles(), open);
        if (alone > 0) {
          // The cipher's worker, and a new AES-256 file's password values'
          // while they are being made.
          EXPECT_GT(threadsInTheStream, alone);
          EXPECT_LE(threadsInTheStream, alone + 2);
          EXPECT_EQ(runningThreads(), alone);
        }
        if (section) {
          EXPECT_TRUE(save.file() == before);
        } else {
          EXPECT_FALSE(save.fileExists());
        }
        EXPECT_TRUE(test::folderEntries(save.folder()) ==
                    (section ? std::vector<std::string>{"out.pdf"} : std::vector<std::string>{}));
      }

      // The same section, let through, stores the page whole after the
      // first, both through the worker.  (Each save that lasts is forced to
      // the disk, which is what takes the time here.)
      if (section) {
        save.log().failFetchAtRow = -1;
        ASSERT_EQ(save.save(), 1);
        if (!haveQpdf) continue;
        EXPECT_EQ(test::qpdfProblems(save.path(), "user"), "");
        EXPECT_EQ(test::qpdfProblems(save.path(), "owner"), "");
        const std::vector<test::QpdfPage> pages = test::qpdfPages(save.path(), "user");
        ASSERT_EQ(pages.size(), 2u);
        for (const test::QpdfPage& page : pages) {
          const std::string data = save.folder() + "/image";
          const auto shown = test::runShell("qpdf --password=user --show-object=" + std::to_string(page.image) +
                                            " --raw-stream-data '" + save.path() + "' > '" + data + "'");
          ASSERT_EQ(shown.status, 0) << shown.text;
          EXPECT_TRUE(test::readWholeFile(data) == image.rows) << "object " << page.image;
          std::remove(data.c_str());
        }
      }
    }
  }
}

}  // namespace
}  // namespace pdffilter
