// Images through the CLI as a user sends them: pdffilter save IMAGE, then
// pdffilter render of the page at one pixel per image pixel, held to what
// ImageMagick's convert makes of the image laid over white.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/ImageFixtures.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Saves the image as a new PDF file and renders its page at 72 dpi (the
// page has one point per image pixel) in 24 bits, so that the comparison
// sees the saved colours and no palette of the rendering's own.
bool saveAndRender(const std::string& image, const std::string& pdf, const std::string& rendered,
                   const std::string& saveOptions = "") {
  const std::string cli = quoted(test::binPath("pdffilter"));
  return test::runCommand(cli + " save " + quoted(image) + " -o " + quoted(pdf) + " " + saveOptions) &&
         test::runCommand(cli + " render " + quoted(pdf) + " -o " + quoted(rendered) + " --dpi 72 --bits 24");
}

class PngRoundTrip : public ::testing::TestWithParam<test::PngKind> {};

TEST_P(PngRoundTrip, RendersAsConvertLaysTheImageOverWhite) {
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const test::PngKind& kind = GetParam();
  test::ScratchFolder folder;
  const std::string image = folder.file("in.png");
  test::writePngFixture(image, kind, 37, 70);
  ASSERT_TRUE(saveAndRender(image, folder.file("in.pdf"), folder.file("out.png")));
  test::OwnedBitmap page;
  test::loadImage(folder.file("out.png"), page);
  // The save keeps every colour; the reader cuts 16-bit samples where
  // convert rounds them.
  const test::Difference d = test::difference(page.bitmap, test::flattenedByConvert(image));
  EXPECT_LE(d.largest, kind.depth == 16 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngRoundTrip, ::testing::ValuesIn(test::pngKinds()),
                         [](const ::testing::TestParamInfo<test::PngKind>& info) { return info.param.name; });

TEST(ImageRoundTrip, JpegSavedWithJpegCompressionRendersBack) {
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  test::ScratchFolder folder;
  for (int components : {1, 3, 4}) {
    const std::string image = folder.file("in" + std::to_string(components) + ".jpg");
    test::writeJpegFixture(image, components, 96, 64);
    ASSERT_TRUE(saveAndRender(image, folder.file("in.pdf"), folder.file("out.png"), "--force --compression jpeg"))
        << components;
    test::OwnedBitmap page;
    test::loadImage(folder.file("out.png"), page);
    // A second JPEG coding of the picture, at the CLI's default quality.
    const test::Difference d = test::difference(page.bitmap, test::flattenedByConvert(image));
    EXPECT_LE(d.mean, 3.0) << components;
    EXPECT_LE(d.largest, 40) << components;
  }
}

// Black drawing on a transparent background: saved as black on white, not
// black on black.
TEST(ImageRoundTrip, ARealDrawingOnTransparencyKeepsItsLines) {
  const std::string drawing = "/usr/share/doc/python3-pip/html/topics/deps.png";
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  if (test::readWholeFile(drawing).empty()) GTEST_SKIP() << drawing << " is not on this machine";
  test::ScratchFolder folder;
  ASSERT_TRUE(saveAndRender(drawing, folder.file("d.pdf"), folder.file("d.png")));
  test::OwnedBitmap page;
  test::loadImage(folder.file("d.png"), page);
  const test::Difference d = test::difference(page.bitmap, test::flattenedByConvert(drawing));
  EXPECT_LE(d.largest, 1);
}

TEST(ImageRoundTrip, RenderToDashWritesThePngToStandardOutput) {
  test::ScratchFolder folder;
  const std::string image = folder.file("in.png");
  test::writePngFixture(image, test::pngKinds()[24], 37, 70);  // rgba8
  ASSERT_TRUE(saveAndRender(image, folder.file("in.pdf"), folder.file("named.png")));
  const std::string cli = quoted(test::binPath("pdffilter"));
  ASSERT_TRUE(test::runCommand("(" + cli + " render " + quoted(folder.file("in.pdf")) + " -o - --dpi 72 --bits 24 > " +
                               quoted(folder.file("piped.png")) + ")"));
  EXPECT_EQ(test::readWholeFile(folder.file("piped.png")), test::readWholeFile(folder.file("named.png")));
}

// A file-size limit below the image's size: the write fails as on a full
// disk, the command says so, and no part of an image is left.
TEST(ImageRoundTrip, AnImageThatCannotBeWrittenWholeIsNotLeft) {
  test::ScratchFolder folder;
  const std::string image = folder.file("in.png");
  test::writePngFixture(image, test::pngKinds()[24], 37, 70);  // rgba8
  ASSERT_TRUE(saveAndRender(image, folder.file("in.pdf"), folder.file("whole.png")));
  test::ChildSettings limited;
  limited.fileSizeLimit = 300;
  for (const char* name : {"out.png", "out.pbm", "out.pgm", "out.ppm", "out.pnm"}) {
    const std::string out = folder.file(name);
    const test::CommandOutput run = test::runChild(
        {test::binPath("pdffilter"), "render", folder.file("in.pdf"), "-o", out, "--dpi", "72", "--bits", "24"},
        limited);
    EXPECT_NE(run.status, 0) << name;
    EXPECT_NE(run.text.find(name), std::string::npos) << run.text;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << name << " was left";
  }
}

}  // namespace
}  // namespace pdffilter::host
