// pdffilter render, as a user runs it: fltInfo, then fltLoad into a bitmap
// allocated from its answer, then the image file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "RenderSupport.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Runs the command through the shell and returns its exit status, or -1 when it did not exit
// normally, so a crash cannot pass for one of the expected codes. The arguments go into the
// command as they stand, so callers quote their paths themselves.
int run(const std::string& arguments) {
  std::string command = test::binPath("pdffilter") + " render " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderCommand, EveryPageToNumberedFiles) {
  test::ScratchFolder folder;
  std::string input = test::fixturePath("render/letter2.pdf");
  ASSERT_EQ(run("'" + input + "' --page all --dpi 30 --bits 24 -o '" + folder.file("out.png") + "'"), 0);
  for (int page = 1; page <= 2; ++page) {
    HostBitmap written{};
    std::string error;
    // With --page all the page number goes in before the extension: out.png becomes out-1.png and
    // out-2.png.
    ASSERT_TRUE(host::readImageFile(folder.file("out-" + std::to_string(page) + ".png"), &written, &error)) << error;
    // Format and bitmap size keep their defaults, because referenceRaster reads only the path,
    // page, resolution and alpha bits.
    test::PageSetup s;
    s.path = input;
    s.page = page;
    s.xResolution = s.yResolution = 30;
    HostBitmap reference{};
    ASSERT_TRUE(test::referenceRaster(s, "ppmraw", "-dUseCIEColor", &reference));
    test::RasterDifference d = test::compareRasters(written, reference);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.share(), test::kMaxDifferingShare) << page;
    hostBitmapRelease(&written);
    hostBitmapRelease(&reference);
  }
}

TEST(RenderCommand, FailuresAndUsage) {
  test::ScratchFolder folder;
  std::string encrypted = test::fixturePath("render/encrypted.pdf");
  // Status 1 is a page that could not be rendered, here for want of the password; status 2 is a
  // command line that is refused, such as one without -o or with 3 bits.
  EXPECT_EQ(run("'" + encrypted + "' -o '" + folder.file("e.png") + "'"), 1);
  EXPECT_EQ(run("'" + encrypted + "' --password secret --dpi 20 -o '" + folder.file("e.pnm") + "'"), 0);
  EXPECT_EQ(run("'" + encrypted + "'"), 2);
  EXPECT_EQ(run("'" + encrypted + "' --bits 3 -o x.png"), 2);
}

}  // namespace
}  // namespace pdffilter
