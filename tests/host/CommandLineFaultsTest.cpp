// The command line under what stops or starves it, run as a user runs it:
// names without a folder, files that are not regular files, stop signals
// and kills in the middle of a rendering, a rendering that never ends, and
// a file size limit.  However a command ends, the temporary folder is left
// without the module's copies, and an image that was there is either what
// it was or a whole new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

using Clock = std::chrono::steady_clock;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string fileBytes(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// A PostScript file that never ends (its comments long enough for the
// signature test).
constexpr char kEndless[] =
    "%!PS-Adobe-3.0\n%%Title: a file that never ends\n%%Pages: 1\n%%BoundingBox: 0 0 100 50\n%%EndComments\n"
    "{ } loop\n";

class CommandLineFaults : public ::testing::Test {
 protected:
  CommandLineFaults() {
    work_.write("doc.pdf", fileBytes(test::fixturePath("render/letter2.pdf")));
    // A name the interpreter takes as a pattern: the module renders such a
    // file through a copy in the temporary folder.
    work_.write("doc[1].pdf", fileBytes(test::fixturePath("render/letter2.pdf")));
    work_.write("loop[1].ps", kEndless);
  }

  // A case that stops early (a failed assertion) leaves no command running
  // on: the endless file would keep it busy for ever.
  ~CommandLineFaults() override {
    for (const int pid : started_) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  test::ChildSettings settings() const {
    test::ChildSettings out;
    out.tempFolder = temp_.path();
    return out;
  }

  // A command line of pdffilter run in the work folder to its end (at most
  // a minute), its standard output and error together.
  test::CommandOutput run(const std::string& commandLine, test::ChildSettings limits) const {
    return test::runChild(
        {"/bin/sh", "-c", "cd " + quoted(work_.path()) + " && exec timeout 60 " + cli_ + " " + commandLine}, limits);
  }
  test::CommandOutput run(const std::string& commandLine) const { return run(commandLine, settings()); }

  // Starts a command line of pdffilter in the work folder as its own
  // process (no shell in between), standard error to stderr.txt.
  int start(const std::string& commandLine) {
    const int pid = test::startChild(
        {"/bin/sh", "-c", "cd " + quoted(work_.path()) + " && exec " + cli_ + " " + commandLine + " 2>stderr.txt"},
        settings());
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  // The module's copies in the temporary folder.
  std::vector<std::string> copies() const { return test::leftInTemporaryFolder(temp_.path()); }

  // Waits until the module has made its copy of the input; its name.
  std::string waitForCopy() const {
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
      const std::vector<std::string> made = copies();
      if (!made.empty()) return made[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // The work folder's files besides the inputs.
  std::vector<std::string> madeFiles() const {
    std::vector<std::string> out;
    for (const std::string& name : test::folderEntries(work_.path())) {
      if (name != "doc.pdf" && name != "doc[1].pdf" && name != "loop[1].ps" && name != "stderr.txt") {
        out.push_back(name);
      }
    }
    return out;
  }

  test::ScratchFolder work_;
  test::ScratchFolder temp_;
  std::string cli_ = quoted(test::binPath("pdffilter"));
  std::vector<int> started_;
};

// The process id a copy's name holds ("tmp" and 8 hex digits).
pid_t ownerOf(const std::string& copy) {
  return static_cast<pid_t>(std::strtoul(copy.substr(3, 8).c_str(), nullptr, 16));
}

bool waitForExit(pid_t pid) {
  for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(CommandLineFaults, ANameWithoutAFolderIsReadWhereItIs) {
  // A temporary folder that does not exist: a copy could not be made.
  test::ChildSettings noTemp;
  noTemp.tempFolder = work_.file("no-such-folder");
  work_.write("doc.ps",
              "%!PS-Adobe-3.0\n%%Title: a page without a folder\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n"
              "%%EndComments\nshowpage\n");
  for (const char* file : {"doc.pdf", "doc.ps"}) {
    const test::CommandOutput info = run(std::string("info ") + file, noTemp);
    EXPECT_EQ(info.status, 0) << file << ": " << info.text;
    const test::CommandOutput render = run(std::string("render ") + file + " --dpi 20 -o page.ppm", noTemp);
    EXPECT_EQ(render.status, 0) << file << ": " << render.text;
    HostBitmap image{};
    std::string error;
    EXPECT_TRUE(host::readImageFile(work_.file("page.ppm"), &image, &error)) << error;
    hostBitmapRelease(&image);
    std::remove(work_.file("page.ppm").c_str());
  }
}

TEST_F(CommandLineFaults, FilesThatAreNotRegularFilesAreRefusedBeforeTheyAreOpened) {
  ASSERT_EQ(::mkfifo(work_.file("fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = work_.file("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  work_.write("colour.ppm", "P6 2 1 255\n" + std::string(6, '\x40'));
  const std::string fifo = "fifo is a FIFO (named pipe): only regular files are";
  struct Case {
    std::string arguments;
    std::string line;  // the first line of what it says
  };
  const Case cases[] = {
      {"info fifo", "pdffilter info: " + fifo + " read"},
      {"render fifo -o x.png", "pdffilter render: " + fifo + " read"},
      {"render fifo -o x.png --timeout 5", "pdffilter render: " + fifo + " read"},
      {"streams fifo", "pdffilter streams: " + fifo + " read"},
      {"save fifo -o x.pdf", "pdffilter save: " + fifo + " read"},
      {"save colour.ppm -o fifo --force", "pdffilter save: " + fifo + " written"},
      {"delete fifo --page 1", "pdffilter delete: " + fifo + " read"},
      {"info /dev/zero", "pdffilter info: /dev/zero is a device: only regular files are read"},
      {"save colour.ppm -o /dev/full --force", "pdffilter save: /dev/full is a device: only regular files are written"},
      {"render socket -o x.png", "pdffilter render: socket is a socket: only regular files are read"},
  };
  for (const Case& c : cases) {
    const test::CommandOutput out = run(c.arguments);
    EXPECT_EQ(out.status, 1) << c.arguments << ": " << out.text;
    EXPECT_EQ(firstLine(out.text), c.line) << c.arguments;
  }
  ::close(listener);
  EXPECT_EQ(madeFiles(), (std::vector<std::string>{"colour.ppm", "fifo", "socket"}));
}

TEST_F(CommandLineFaults, AStopSignalEndsARenderingByThatSignalAndLeavesNoCopy) {
  // A rendering that never ends is killed after a grace period; one that
  // ends stops after the page under way.  Either way the program ends by
  // the signal, and neither its copy nor a partial image is left.
  const struct {
    const char* arguments;
    int signal;
  } cases[] = {
      {"render 'loop[1].ps' -o out.png", SIGTERM},
      {"render 'loop[1].ps' -o out.png", SIGINT},
      {"render 'doc[1].pdf' --page all --dpi 150 -o out.png", SIGTERM},
      {"render 'doc[1].pdf' --page all --dpi 150 -o out.png", SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + ", signal " + std::to_string(c.signal));
    const int pid = start(c.arguments);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(waitForCopy().empty());
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const test::ChildEnd end = test::waitChildEnd(pid);
    EXPECT_EQ(end.signal, c.signal) << end.status << ": " << test::readText(work_.file("stderr.txt"));
    EXPECT_TRUE(copies().empty());
    // Pages that were done are whole images under their own names.
    for (const std::string& name : madeFiles()) {
      EXPECT_TRUE(name == "out-1.png" || name == "out-2.png") << name;
      HostBitmap image{};
      std::string error;
      EXPECT_TRUE(host::readImageFile(work_.file(name), &image, &error)) << name << ": " << error;
      hostBitmapRelease(&image);
      std::remove(work_.file(name).c_str());
    }
  }
}

TEST_F(CommandLineFaults, ACopyLeftByAKilledProcessGoesWithTheNextCopy) {
  const int running = start("render 'loop[1].ps' -o running.png");
  ASSERT_GT(running, 0);
  const std::string runningCopy = waitForCopy();
  ASSERT_FALSE(runningCopy.empty());

  // Killed outright, with its worker: the copy stays for now.
  const int killed = start("render 'loop[1].ps' -o killed.png");
  ASSERT_GT(killed, 0);
  std::string killedCopy;
  for (auto until = Clock::now() + std::chrono::seconds(30); killedCopy.empty() && Clock::now() < until;) {
    for (const std::string& name : copies()) {
      if (name != runningCopy) killedCopy = name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(killedCopy.empty());
  ::kill(killed, SIGKILL);
  test::waitChildEnd(killed);
  ASSERT_TRUE(waitForExit(ownerOf(killedCopy)));
  EXPECT_EQ(copies(), (std::vector<std::string>{std::min(runningCopy, killedCopy), std::max(runningCopy, killedCopy)}));

  // The next copy takes the abandoned one away, and leaves the one in use.
  const test::CommandOutput next = run("render 'doc[1].pdf' --dpi 20 -o next.png");
  EXPECT_EQ(next.status, 0) << next.text;
  EXPECT_EQ(copies(), std::vector<std::string>{runningCopy});

  ::kill(running, SIGTERM);
  EXPECT_EQ(test::waitChildEnd(running).signal, SIGTERM);
  EXPECT_TRUE(copies().empty());
}

TEST_F(CommandLineFaults, ARenderingThatTakesTooLongIsStoppedAtItsTimeLimit) {
  const auto started = Clock::now();
  const test::CommandOutput endless = run("render 'loop[1].ps' -o out.png --timeout 1");
  EXPECT_EQ(endless.status, 1) << endless.text;
  EXPECT_EQ(firstLine(endless.text), "pdffilter render: page 1: not done after 1 second (--timeout): stopped");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(copies().empty());
  EXPECT_TRUE(madeFiles().empty());
  // A limit that is not reached changes nothing.
  const test::CommandOutput done = run("render 'doc[1].pdf' --page all --dpi 20 -o out.png --timeout 600");
  EXPECT_EQ(done.status, 0) << done.text;
  EXPECT_EQ(madeFiles(), (std::vector<std::string>{"out-1.png", "out-2.png"}));
}

TEST_F(CommandLineFaults, AFailedOrKilledRenderingLeavesTheOldImageAsItWas) {
  ASSERT_EQ(run("render doc.pdf --dpi 10 -o out.png").status, 0);
  const std::string old = fileBytes(work_.file("out.png"));

  // A file size limit, with SIGXFSZ at its default: the program ignores it
  // and reports the failed write.
  test::ChildSettings limited = settings();
  limited.fileSizeLimit = static_cast<long long>(old.size()) + 100;
  limited.fileSizeSignalAsIs = true;
  const test::CommandOutput cut = run("render doc.pdf --dpi 150 -o out.png", limited);
  EXPECT_EQ(cut.status, 1) << cut.text;
  EXPECT_EQ(firstLine(cut.text).rfind("pdffilter render: cannot write out.png: ", 0), 0u) << cut.text;
  EXPECT_TRUE(fileBytes(work_.file("out.png")) == old);
  EXPECT_EQ(madeFiles(), std::vector<std::string>{"out.png"});

  // Stopped or killed at random moments: the old image or the whole new
  // one.  A kill of the program and its worker may leave the image it was
  // writing beside the output, under a name of its own, until the next
  // rendering to that output.
  std::mt19937 random(2701);
  for (int round = 0; round < 8; ++round) {
    const int signal = round % 2 == 0 ? SIGKILL : SIGTERM;
    const int after = static_cast<int>(random() % 1500);
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(after) + " ms");
    test::writeWholeFile(work_.file("out.png"), test::bytesOf(old));
    // What a killed round left stays until a rendering writes its image.
    const std::vector<std::string> leftBefore = madeFiles();
    const int pid = start("render doc.pdf --dpi 200 -o out.png");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    ::kill(pid, signal);
    test::waitChildEnd(pid);
    const std::string now = fileBytes(work_.file("out.png"));
    if (now != old) {
      HostBitmap image{};
      std::string error;
      ASSERT_TRUE(host::readImageFile(work_.file("out.png"), &image, &error)) << error;
      EXPECT_EQ(image.width, 1700);
      hostBitmapRelease(&image);
    }
    for (const std::string& name : madeFiles()) {
      if (name == "out.png" || std::find(leftBefore.begin(), leftBefore.end(), name) != leftBefore.end()) continue;
      EXPECT_EQ(signal, SIGKILL) << name;
      EXPECT_EQ(name.rfind(".out.png.", 0), 0u) << name;
    }
  }
  ASSERT_EQ(run("render doc.pdf --dpi 10 -o out.png").status, 0);
  EXPECT_EQ(madeFiles(), std::vector<std::string>{"out.png"});
  EXPECT_EQ(copies(), std::vector<std::string>{});
}

TEST_F(CommandLineFaults, ASaveStoppedBySignalIsFinishedFirst) {
  // A large page on the kit's slow disk: the save takes about two seconds.
  HostBitmap bitmap{};
  ASSERT_TRUE(hostBitmapCreate(&bitmap, 1200, 800, 24, 1));
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    for (std::int32_t x = 0; x < bitmap.bytesPerLine; ++x) {
      bitmap.pixels[y * bitmap.bytesPerLine + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
  }
  std::string error;
  ASSERT_TRUE(host::writeImageFile(work_.file("page.ppm"), bitmap, &error)) << error;
  hostBitmapRelease(&bitmap);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    test::ChildSettings slow = settings();
    slow.writeDelayMicroseconds = 20000;
    const int pid = test::startChild(
        {test::binPath("pdffilter"), "save", work_.file("page.ppm"), "-o", work_.file("new.pdf"), "--force"}, slow);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, signal);
    const auto stopped = Clock::now();
    const test::ChildEnd end = test::waitChildEnd(pid);
    EXPECT_EQ(end.signal, signal) << end.status;
    // It was under way: the save took its time to finish.
    EXPECT_GT(Clock::now() - stopped, std::chrono::milliseconds(100));
    const test::CommandOutput info = run("info new.pdf");
    EXPECT_NE(info.text.find("\"pageCount\": 1"), std::string::npos) << info.text;
    EXPECT_EQ(madeFiles(), (std::vector<std::string>{"new.pdf", "page.ppm"}));
    EXPECT_TRUE(copies().empty());
    std::remove(work_.file("new.pdf").c_str());
  }
}

TEST_F(CommandLineFaults, AnOutputThatIsALinkStaysOneToTheNewImage) {
  ASSERT_EQ(::mkdir(work_.file("images").c_str(), 0700), 0);
  work_.write("images/real.png", "old");
  ASSERT_EQ(::symlink("images/real.png", work_.file("link.png").c_str()), 0);
  const test::CommandOutput out = run("render doc.pdf --dpi 10 -o link.png");
  ASSERT_EQ(out.status, 0) << out.text;
  struct stat info {};
  ASSERT_EQ(::lstat(work_.file("link.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(fileBytes(work_.file("images/real.png")).substr(0, 4), "\x89PNG");
  EXPECT_EQ(test::folderEntries(work_.file("images")), std::vector<std::string>{"real.png"});
}

}  // namespace
}  // namespace pdffilter
