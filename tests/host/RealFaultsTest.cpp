// Saves and deletions under real faults, run as a user runs the command
// line: a file-size limit (RLIMIT_FSIZE with SIGXFSZ ignored, so that the
// write fails with EFBIG), a small filesystem that fills up, and the
// command killed at random moments of long saves on a slow disk.  A failed
// request leaves the file byte for byte as it was and nothing beside it; a
// killed one leaves a file that the independent readers and the module
// still read with its old pages (or, once the section was whole, its new
// ones), and whose next request rolls the broken-off section back and
// does what it was asked.  Writers of one file in several processes take
// turns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Output = test::CommandOutput;
using Args = std::vector<std::string>;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string fileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes = test::readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class RealFaults : public ::testing::Test {
 protected:
  // A colour image `width` pixels wide: each page tells by its width which
  // one it is.
  std::string image(int width, int height = 300) {
    const std::string path = images_.file("w" + std::to_string(width) + "x" + std::to_string(height) + ".ppm");
    if (exists(path)) return path;
    HostBitmap bitmap{};
    EXPECT_TRUE(hostBitmapCreate(&bitmap, width, height, 24, 1));
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < 3 * width; ++x) {
        bitmap.pixels[y * bitmap.bytesPerLine + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + width);
      }
    }
    std::string error;
    EXPECT_TRUE(host::writeImageFile(path, bitmap, &error)) << error;
    hostBitmapRelease(&bitmap);
    return path;
  }

  Output run(const Args& args, const test::ChildSettings& limits = {}) {
    Args argv{test::binPath("pdffilter")};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildSettings settings = limits;
    settings.tempFolder = temp_.path();
    return test::runChild(argv, settings);
  }

  // A file of the module's own with pages of these widths.
  std::string ownFile(const std::string& path, const std::vector<int>& widths, int height = 300) {
    for (int width : widths) {
      const Output out = run({"save", image(width, height), "-o", path, "--append"});
      EXPECT_EQ(out.status, 0) << out.text;
    }
    return fileBytes(path);
  }

  // The page widths in page order, as qpdf reads the file.
  static std::vector<int> widths(const std::string& path) {
    const Output json = test::runShell("qpdf --json --json-key=pages " + quoted(path));
    std::vector<int> out;
    for (std::size_t at = json.text.find("\"images\""); at != std::string::npos;
         at = json.text.find("\"images\"", at + 1)) {
      out.push_back(std::atoi(json.text.c_str() + json.text.find("\"width\": ", at) + 9));
    }
    return out;
  }

  static void expectSound(const std::string& path) {
    const Output check = test::runShell("qpdf --check " + quoted(path));
    EXPECT_EQ(check.status, 0) << check.text;
    EXPECT_EQ(check.text.find("WARNING"), std::string::npos) << check.text;
  }

  test::ScratchFolder folder_;
  test::ScratchFolder temp_;
  test::ScratchFolder images_;
};

struct Operation {
  const char* name;
  Args args;  // FILE and IMAGE stand for the target and an image
  bool newFile;
};

Args withPaths(const Args& args, const std::string& file, const std::string& image) {
  Args out;
  for (const std::string& arg : args) out.push_back(arg == "FILE" ? file : arg == "IMAGE" ? image : arg);
  return out;
}

const Operation kOperations[] = {
    {"append", {"save", "IMAGE", "-o", "FILE", "--append"}, false},
    {"insert", {"save", "IMAGE", "-o", "FILE", "--page", "1", "--insert"}, false},
    {"replace", {"save", "IMAGE", "-o", "FILE", "--page", "2", "--replace"}, false},
    {"delete", {"delete", "FILE", "--page", "2"}, false},
    {"a new file in its place", {"save", "IMAGE", "-o", "FILE", "--force"}, true},
};

TEST_F(RealFaults, AFileSizeLimitAnywhereInASectionLeavesTheFileAsItWas) {
  const std::string pdf = folder_.file("doc.pdf");
  const std::string before = ownFile(pdf, {300, 301, 302});
  const std::string page = image(310);
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    const Args args = withPaths(op.args, pdf, page);
    // The whole request, to place the cuts: the bytes it adds, or the
    // length of the new file.
    ASSERT_EQ(run(args).status, 0);
    const std::size_t whole = op.newFile ? fileBytes(pdf).size() : fileBytes(pdf).size() - before.size();
    const std::size_t base = op.newFile ? 0 : before.size();
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{200}, whole / 3, whole / 2 + 7,
                            whole - 60, whole - 1}) {
      test::writeWholeFile(pdf, test::bytesOf(before));
      test::ChildSettings limits;
      limits.fileSizeLimit = static_cast<long long>(base + cut);
      const Output out = run(args, limits);
      EXPECT_EQ(out.status, 1) << "cut at " << cut << ": " << out.text;
      EXPECT_NE(out.text.find("-5"), std::string::npos) << out.text;
      ASSERT_TRUE(fileBytes(pdf) == before) << "cut at " << cut << " of " << whole;
      EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"doc.pdf"}) << cut;
      EXPECT_TRUE(test::leftInTemporaryFolder(temp_.path()).empty()) << cut;
    }
    // The file takes the next request.
    ASSERT_EQ(run({"save", page, "-o", pdf, "--append"}).status, 0);
    expectSound(pdf);
    EXPECT_EQ(widths(pdf), (std::vector<int>{300, 301, 302, 310}));
    test::writeWholeFile(pdf, test::bytesOf(before));
  }

  // A new file where there was none: none is left after a cut.
  const std::string fresh = folder_.file("fresh.pdf");
  for (long long limit : {0LL, 100LL, 150000LL}) {
    test::ChildSettings limits;
    limits.fileSizeLimit = limit;
    EXPECT_EQ(run({"save", page, "-o", fresh}, limits).status, 1) << limit;
    EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"doc.pdf"}) << limit;
  }
}

// A tmpfs of its own, mounted for the test where the machine allows it.
class SmallFilesystem {
 public:
  SmallFilesystem(const std::string& path, const char* size) : path_(path) {
    ::mkdir(path.c_str(), 0700);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::string(std::strerror(errno));
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Fills the filesystem up and then frees `room` bytes of it.
  void fillLeaving(const std::string& filler, long room) {
    std::FILE* file = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    static const std::vector<char> block(4096, 'x');
    long written = 0;
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) written += 4096;
    std::fclose(file);
    ASSERT_EQ(::truncate(filler.c_str(), written > room ? written - room : 0), 0);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(RealFaults, AFullFilesystemLeavesEveryFileAsItWas) {
  const std::string disk = folder_.file("disk");
  SmallFilesystem small(disk, "2m");
  if (!small.mounted()) GTEST_SKIP() << "no small filesystem can be mounted here (" << small.error() << ")";
  const std::string pdf = disk + "/doc.pdf";
  const std::string filler = disk + "/filler";
  const std::string before = ownFile(pdf, {300, 301});
  const std::string page = image(310);
  for (long room : {0L, 8192L, 200000L}) {
    SCOPED_TRACE("room " + std::to_string(room));
    small.fillLeaving(filler, room);
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(op.name);
      const Output out = run(withPaths(op.args, pdf, page));
      // A deletion's section is small enough to fit, even into the slack
      // of the file's last block.
      if (out.status == 0) {
        EXPECT_STREQ(op.name, "delete");
        test::writeWholeFile(pdf, test::bytesOf(before));
        continue;
      }
      EXPECT_EQ(out.status, 1) << out.text;
      ASSERT_TRUE(fileBytes(pdf) == before);
      EXPECT_EQ(test::folderEntries(disk), (std::vector<std::string>{"doc.pdf", "filler"}));
    }
    // A rendering that does not fit leaves no partial image.
    const Output render = run({"render", pdf, "-o", disk + "/page.png", "--dpi", "300"});
    if (room == 0) {
      EXPECT_EQ(render.status, 1) << render.text;
    }
    EXPECT_EQ(exists(disk + "/page.png"), render.status == 0);
    ::unlink((disk + "/page.png").c_str());
    EXPECT_TRUE(test::leftInTemporaryFolder(temp_.path()).empty());
    ::unlink(filler.c_str());
  }
  ASSERT_EQ(run({"save", page, "-o", pdf, "--append"}).status, 0);
  expectSound(pdf);
  EXPECT_EQ(widths(pdf), (std::vector<int>{300, 301, 310}));
}

TEST_F(RealFaults, KilledAtRandomMomentsTheFileStillReads) {
  // Large pages on a slow disk: each save is dozens of writes.
  constexpr int kHeight = 800;
  const std::string pdf = folder_.file("doc.pdf");
  const std::string before = ownFile(pdf, {1200, 1201}, kHeight);
  const std::vector<int> old{1200, 1201};
  const std::string page = image(1210, kHeight);
  std::mt19937 random(1414);
  for (const Operation& op : kOperations) {
    const std::vector<int> changed = std::string(op.name) == "append"    ? std::vector<int>{1200, 1201, 1210}
                                     : std::string(op.name) == "insert"  ? std::vector<int>{1210, 1200, 1201}
                                     : std::string(op.name) == "replace" ? std::vector<int>{1200, 1210}
                                     : std::string(op.name) == "delete"  ? std::vector<int>{1200}
                                                                         : std::vector<int>{1210};
    for (int round = 0; round < 3; ++round) {
      // A deletion is one short write: it is over within moments.
      const bool deletion = op.args[0] == "delete";
      const int after = static_cast<int>(random() % (deletion ? 20 : 250));
      SCOPED_TRACE(std::string(op.name) + ", killed after " + std::to_string(after) + " ms");
      test::writeWholeFile(pdf, test::bytesOf(before));
      test::ChildSettings slow;
      slow.tempFolder = temp_.path();
      slow.writeDelayMicroseconds = 4000;
      Args argv{test::binPath("pdffilter")};
      for (const std::string& arg : withPaths(op.args, pdf, page)) argv.push_back(arg);
      const int pid = test::startChild(argv, slow);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      ::kill(pid, SIGKILL);
      test::waitChild(pid);

      // A new file that was not moved into place leaves its staged copy
      // beside the target, which the next save removes; nothing else is
      // left anywhere.
      for (const std::string& name : test::folderEntries(folder_.path())) {
        if (name == "doc.pdf") continue;
        EXPECT_TRUE(op.newFile && name.rfind("~pdf", 0) == 0 && name.size() == 24) << name;
      }
      EXPECT_TRUE(test::leftInTemporaryFolder(temp_.path()).empty());

      expectSound(pdf);
      const std::vector<int> pages = widths(pdf);
      EXPECT_TRUE(pages == old || pages == changed) << pages.size() << " pages";
      const Output gs = test::runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + quoted(pdf));
      EXPECT_EQ(gs.status, 0) << gs.text;
      EXPECT_EQ(gs.text.find("rror"), std::string::npos) << gs.text;
      const Output info = run({"info", pdf, "--page", "1"});
      EXPECT_NE(info.text.find("\"pageCount\": " + std::to_string(pages.size())), std::string::npos) << info.text;

      // The next request always extends the file: the pages it had, or,
      // when the killed section was whole but not recorded, had again.
      const Output next = run({"save", image(310), "-o", pdf, "--append"});
      ASSERT_EQ(next.status, 0) << next.text;
      expectSound(pdf);
      std::vector<int> extended = op.newFile ? pages : old;
      extended.push_back(310);
      EXPECT_EQ(widths(pdf), extended);
      EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"doc.pdf"});
    }
  }
}

// Runs the command under strace, which stops it at the `when`th write to
// `file` with `inject` (a signal, or an error in place of the write).  No
// section takes as many writes as this.
constexpr int kMostWrites = 100;

Output runStopped(const Args& args, const std::string& file, int when, const std::string& inject) {
  // The leak check cannot run under ptrace: it would fail a whole request.
  Args argv{"/usr/bin/env",
            "ASAN_OPTIONS=detect_leaks=0",
            "/usr/bin/strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            file,
            "-e",
            "trace=write",
            "-e",
            "inject=write:" + inject + ":when=" + std::to_string(when)};
  argv.push_back(test::binPath("pdffilter"));
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runChild(argv, {});
}

bool straceWorks() { return test::runShell("/usr/bin/strace -qq -o /dev/null -e trace=write true 2>&1").status == 0; }

const std::vector<int> kOldWidths{300, 301, 302};

// The pages qpdf finds after each kind of section, with page 2 the one
// replaced or deleted.
std::vector<int> changedWidths(const std::string& name) {
  if (name == "append") return {300, 301, 302, 310};
  if (name == "insert") return {310, 300, 301, 302};
  if (name == "replace") return {300, 310, 302};
  return {300, 302};
}

TEST_F(RealFaults, KilledAtEveryWriteOfEachKindOfSectionTheNextRequestHeals) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const std::string pdf = folder_.file("doc.pdf");
  const std::string before = ownFile(pdf, kOldWidths);
  const std::string page = image(310);
  for (const Operation& op : kOperations) {
    if (op.newFile) continue;
    for (int when = 1; when <= kMostWrites; ++when) {
      SCOPED_TRACE(std::string(op.name) + ", killed at write " + std::to_string(when));
      test::writeWholeFile(pdf, test::bytesOf(before));
      const Output killed = runStopped(withPaths(op.args, pdf, page), pdf, when, "signal=KILL");
      // Fewer writes than that: the request is whole.
      if (killed.status == 0) {
        EXPECT_GT(when, 3);
        EXPECT_LT(when, kMostWrites);
        EXPECT_EQ(widths(pdf), changedWidths(op.name));
        break;
      }
      expectSound(pdf);
      const std::vector<int> pages = widths(pdf);
      EXPECT_TRUE(pages == kOldWidths || pages == changedWidths(op.name)) << pages.size() << " pages";
      const Output gs = test::runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + quoted(pdf));
      EXPECT_EQ(gs.status, 0) << gs.text;
      const Output info = run({"info", pdf, "--page", "1"});
      EXPECT_NE(info.text.find("\"pageCount\": " + std::to_string(pages.size())), std::string::npos) << info.text;

      // Until its block's fields name it, a section is not part of the file.
      const Output next = run(withPaths(op.args, pdf, page));
      ASSERT_EQ(next.status, 0) << next.text;
      expectSound(pdf);
      EXPECT_EQ(widths(pdf), changedWidths(op.name));
      ASSERT_EQ(run({"save", image(320), "-o", pdf, "--append"}).status, 0);
      std::vector<int> extended = changedWidths(op.name);
      extended.push_back(320);
      EXPECT_EQ(widths(pdf), extended);
      EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"doc.pdf"});
    }
  }
}

TEST_F(RealFaults, AFailedWriteAnywhereInASectionLeavesTheFileAsItWas) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const std::string pdf = folder_.file("doc.pdf");
  const std::string before = ownFile(pdf, kOldWidths);
  const std::string page = image(310);
  for (const char* error : {"error=ENOSPC", "error=EFBIG", "error=EIO"}) {
    for (const Operation& op : kOperations) {
      if (op.newFile) continue;
      for (int when = 1; when <= kMostWrites; ++when) {
        SCOPED_TRACE(std::string(op.name) + ", " + error + " at write " + std::to_string(when));
        test::writeWholeFile(pdf, test::bytesOf(before));
        const Output failed = runStopped(withPaths(op.args, pdf, page), pdf, when, error);
        if (failed.status == 0) break;
        EXPECT_EQ(failed.status, 1) << failed.text;
        EXPECT_NE(failed.text.find("-5"), std::string::npos) << failed.text;
        ASSERT_TRUE(fileBytes(pdf) == before);
      }
    }
  }
  test::writeWholeFile(pdf, test::bytesOf(before));
  ASSERT_EQ(run({"save", page, "-o", pdf, "--append"}).status, 0);
  expectSound(pdf);
  EXPECT_EQ(widths(pdf), (std::vector<int>{300, 301, 302, 310}));
}

TEST_F(RealFaults, TheCommandItselfTurnsASizeLimitIntoAWriteError) {
  const std::string pdf = folder_.file("doc.pdf");
  const std::string before = ownFile(pdf, {300, 301});
  test::ChildSettings limits;
  limits.fileSizeLimit = static_cast<long long>(before.size()) + 500;
  limits.fileSizeSignalAsIs = true;
  const Output out = run({"save", image(310), "-o", pdf, "--append"}, limits);
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("-5"), std::string::npos) << out.text;
  EXPECT_TRUE(fileBytes(pdf) == before);
}

TEST_F(RealFaults, TwoProcessesAppendingToOneFileTakeTurns) {
  constexpr int kEach = 12;
  const std::string pdf = folder_.file("doc.pdf");
  ownFile(pdf, {300});
  const std::string first = image(311, 200);
  const std::string second = image(312, 200);
  std::vector<int> pids;
  for (const std::string& page : {first, second}) {
    std::string loop = "for i in $(seq " + std::to_string(kEach) + "); do " + quoted(test::binPath("pdffilter")) +
                       " save " + quoted(page) + " -o " + quoted(pdf) + " --append || exit 1; done";
    pids.push_back(test::startChild({"/bin/sh", "-c", loop}, {}));
  }
  for (int pid : pids) EXPECT_EQ(test::waitChild(pid), 0);
  expectSound(pdf);
  const std::vector<int> pages = widths(pdf);
  ASSERT_EQ(pages.size(), std::size_t{1 + 2 * kEach});
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 311), kEach);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 312), kEach);
}

}  // namespace
}  // namespace pdffilter
