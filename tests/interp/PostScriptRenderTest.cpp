// PostScript and EPS files through the load request with the real
// interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "interp/InterpreterInstance.h"
#include "interp/ThreadState.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

test::PageSetup letterPage(const std::string& path, int dpi) {
  test::PageSetup s;
  s.path = path;
  s.pageCount = 2;
  s.xResolution = s.yResolution = dpi;
  s.width = 612 * dpi / 72;
  s.height = 792 * dpi / 72;
  return s;
}

// Renders the setup and compares it with the gs command's raster of the
// fixture the file was copied from.
void expectMatchesFixture(const test::PageSetup& s, const std::string& fixture, const std::string& options) {
  auto records = test::makeLoad(s);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(test::runLoad(*records), 1) << s.path;
  test::PageSetup original = s;
  original.path = fixture;
  HostBitmap reference{};
  ASSERT_TRUE(test::referenceRaster(original, "ppmraw", options, &reference));
  test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
  hostBitmapRelease(&reference);
  EXPECT_TRUE(d.sameSize);
  EXPECT_LE(d.share(), test::kMaxDifferingShare) << s.path;
}

constexpr char kLetterOptions[] = "-dUseCIEColor -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dEPSCrop";

TEST(PostScriptRender, EpsWithoutShowpageIsDeliveredCroppedToItsBox) {
  test::PageSetup s;
  s.path = test::fixturePath("render/noshow.eps");
  s.width = 200;  // the bounding box 100 200 300 350 at 72 dpi
  s.height = 150;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->delivery().rowsStored, 150);
  HostBitmap reference{};
  ASSERT_TRUE(test::referenceRaster(s, "ppmraw", "-dUseCIEColor -dEPSCrop", &reference));
  test::RasterDifference d = test::compareRasters(records->bitmap(), reference);
  hostBitmapRelease(&reference);
  ASSERT_TRUE(d.sameSize);
  EXPECT_LE(d.share(), test::kMaxDifferingShare);
}

TEST(PostScriptRender, ToleratedErrorAfterThePageKeepsThePage) {
  test::PageSetup s = letterPage(test::fixturePath("render/syntaxerror.ps"), 36);
  s.pageCount = 1;
  s.loadStatus = 1;
  auto records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), kUnreadable);
  EXPECT_EQ(records->delivery().rowsStored, 396);
}

// Page k of this document fills the k-th of five 20-point columns; it
// installs a new page device after page 1, and page 3 is followed by an
// error.  The run ends once the wanted page is out, so the error is never
// reached, and each page is its own.
TEST(PostScriptRender, RunEndsOnceTheWantedPageIsOut) {
  const char kDocument[] =
      "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n"
      "/column { 20 mul 0 moveto 20 0 rlineto 0 50 rlineto -20 0 rlineto closepath fill } def\n"
      "%%Page: 1 1\n0 column showpage\n<< /PageSize [100 50] >> setpagedevice\n"
      "%%Page: 2 2\n1 column showpage\n%%Page: 3 3\n2 column showpage\nnosuchoperator\n"
      "%%Page: 4 4\n3 column showpage\n%%EOF\n";
  test::ScratchFolder folder;
  const std::string path = folder.file("columns.ps");
  test::writeWholeFile(path, test::bytesOf(kDocument));
  for (int page = 1; page <= 3; ++page) {
    test::PageSetup s;
    s.path = path;
    s.page = page;
    s.pageCount = 4;
    s.width = 100;
    s.height = 50;
    s.loadStatus = 1;
    auto records = test::makeLoad(s);
    ASSERT_EQ(test::runLoad(*records), 1) << page;
    EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), 1) << page;
    unsigned char rgb[3];
    for (int column = 0; column < 5; ++column) {
      host::pixelColor(records->bitmap(), column * 20 + 10, 25, rgb);
      EXPECT_EQ(rgb[0], column == page - 1 ? 0 : 255) << "page " << page << " column " << column;
    }
  }
}

// Runs fn with standard output and error captured and standard input a
// pipe holding a line; the output, and whether the line is still unread.
std::pair<std::string, bool> withConsole(const std::function<void()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  test::ScratchFolder scratch;
  std::string capture = scratch.file("console.txt");
  int out = ::open(capture.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  int input[2];
  EXPECT_EQ(::pipe(input), 0);
  EXPECT_EQ(::write(input[1], "q\n", 2), 2);
  int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  ::dup2(input[0], 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  ::close(out);
  pollfd check{input[0], POLLIN, 0};
  bool unread = ::poll(&check, 1, 0) == 1;
  ::close(input[0]);
  ::close(input[1]);
  auto bytes = test::readWholeFile(capture);
  return {std::string(bytes.begin(), bytes.end()), unread};
}

TEST(PostScriptRender, NothingReachesTheConsole) {
  auto [output, unread] = withConsole([] {
    // Pages without a pause option and an error report.
    test::PageSetup s = letterPage(test::fixturePath("render/letter2.ps"), 20);
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), 1);
    s = letterPage(test::fixturePath("render/syntaxerror.ps"), 20);
    s.pageCount = 1;
    records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), 1);
  });
  EXPECT_EQ(output, "");
  EXPECT_TRUE(unread) << "standard input was read";
}

TEST(PostScriptRender, PathControlIsOnAfterInitialisation) {
  InterpreterApi* api = getThreadState()->interpreter;
  ASSERT_EQ(bindInterpreter(api), 0);
  ASSERT_NE(api->gsapi_is_path_control_active, nullptr);
  char program[] = "pdffilter";
  char quiet[] = "-dQUIET";
  char nodisplay[] = "-dNODISPLAY";
  char* argv[] = {program, quiet, nodisplay, nullptr};
  ASSERT_EQ(startInterpreter(api, 3, argv, test::fixturePath("render/letter2.ps").c_str()), 0);
  EXPECT_EQ(api->gsapi_is_path_control_active(api->instance), 1);
  EXPECT_EQ(stopInterpreter(api), 0);
}

// The interpreter reads files by a permit list whose entries are patterns.
// A page that reads a sibling file, which a name's pattern characters would
// match, must find it refused: the page is white where a read paints it
// black.  The temporary folder, which the interpreter permits of its own,
// is a folder apart from the files.
TEST(PostScriptRender, PatternCharactersInANamePermitNoOtherFile) {
  test::ScratchFolder files;
  test::ScratchTempFolder temporary;
  auto pageReading = [](const std::string& sibling) {
    std::string quoted;
    for (char c : sibling) {
      if (c == '\\' || c == '(' || c == ')') quoted += '\\';
      quoted += c;
    }
    return "%!PS\nmark { (" + quoted +
           ") (r) file closefile } stopped { cleartomark 1 } { cleartomark 0 } ifelse setgray\n"
           "0 0 612 792 rectfill showpage\n";
  };
  auto renderedGray = [](const std::string& path) {
    test::PageSetup s = letterPage(path, 9);
    s.pageCount = 1;
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), 1) << path;
    unsigned char rgb[3] = {};
    if (records->delivery().rowsStored != s.height) {
      ADD_FAILURE() << path << ": " << records->delivery().rowsStored << " rows";
      return -1;
    }
    host::pixelColor(records->bitmap(), s.width / 2, s.height / 2, rgb);
    return static_cast<int>(rgb[0]);
  };

  // Without a pattern, a file beside the page is not readable.
  std::string secret = files.write("secret.ps", "%!PS\n");
  ASSERT_EQ(renderedGray(files.write("plain.ps", pageReading(secret))), 255)
      << "the interpreter reads " << files.path() << " without a permit";

  const std::pair<const char*, const char*> cases[] = {
      {"a*b.ps", "aXb.ps"}, {"a?b.ps", "aXb.ps"}, {"a[XY]b.ps", "aXb.ps"}, {"a\\*b.ps", "a\\Xb.ps"}};
  for (const auto& [name, sibling] : cases) {
    std::string siblingPath = files.write(sibling, "%!PS\n");
    std::string path = files.write(name, pageReading(siblingPath));
    EXPECT_EQ(renderedGray(path), 255) << name << " let the page read " << sibling;
    EXPECT_EQ(test::leftInTemporaryFolder(temporary.path()), std::vector<std::string>{}) << name;
  }
}

TEST(PostScriptRender, AwkwardFileNamesRenderTheRightFile) {
  test::ScratchFolder scratch;
  const std::string& folder = scratch.path();
  std::string fixture = test::fixturePath("render/letter2.ps");
  std::vector<std::uint8_t> bytes = test::readWholeFile(fixture);
  const char* names[] = {"a)b.ps",         "a(b.ps",       "((.ps",          ")(.ps",
                         "back\\slash.ps", "new\nline.ps", "with spaces.ps", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.ps"};
  for (const char* name : names) {
    std::string path = folder + "/" + name;
    test::writeWholeFile(path, bytes);
    expectMatchesFixture(letterPage(path, 20), fixture, kLetterOptions);
  }

  // Names that the interpreter would take for a device or a pipe, relative
  // to the current folder: given as "./name", they denote the file itself;
  // the interpreter refuses to read a file whose name holds a pipe at all,
  // and the load reports that.  The commands in them never run.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  const std::pair<const char*, std::int32_t> folders[] = {
      {"%pipe%touch ran-1", kUnreadable}, {"|touch ran-2", kUnreadable}, {"%os%", 1}};
  for (const auto& [sub, expected] : folders) {
    ::mkdir(sub, 0700);
    std::string path = std::string(sub) + "/p.ps";
    test::writeWholeFile(path, bytes);
    if (expected == 1) {
      expectMatchesFixture(letterPage(path, 20), fixture, kLetterOptions);
    } else {
      auto records = test::makeLoad(letterPage(path, 20));
      EXPECT_EQ(test::runLoad(*records), expected) << path;
      EXPECT_EQ(records->delivery().rowsStored, 0);
    }
  }
  struct stat info {};
  EXPECT_NE(::stat("ran-1", &info), 0);
  EXPECT_NE(::stat("ran-2", &info), 0);
  ASSERT_EQ(::chdir(previous), 0);
}

}  // namespace
}  // namespace pdffilter
