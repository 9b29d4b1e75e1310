/*
 * Checks the folder list built from a resource root, the system's font folder, and the rounding
 * between pixels and points. The cases fix the limits as well: the longest root, exact halves, and
 * input that has no valid result.
 */
#include "interp/ResourcePaths.h"

#include <gtest/gtest.h>

#include <string>

#include "base/PixelRounding.h"
#include "interp/ArgumentList.h"

namespace pdffilter {
namespace {

// A root longer than kFontsFolderSize - 1 bytes would be cut by snprintf before the path is built.
std::string includePath(const char* root) {
  char copy[kFontsFolderSize];
  std::snprintf(copy, sizeof copy, "%s", root);
  char out[kIncludePathSize];
  buildIncludePath(copy, out);
  return out;
}

TEST(ResourcePaths, IncludePathNamesTheThreeFolders) {
  EXPECT_EQ(includePath("D:\\gs\\lib8"), "D:/gs/lib8/Lib;D:/gs/lib8/Fonts;D:/gs/lib8/Resource");
  EXPECT_EQ(includePath("\\\\server\\share\\gs"),
            "\\\\server/share/gs/Lib;\\\\server/share/gs/Fonts;\\\\server/share/gs/Resource");
  EXPECT_EQ(includePath("/usr/share/gs"), "/usr/share/gs/Lib;/usr/share/gs/Fonts;/usr/share/gs/Resource");
  // The longest byte-text root still fits whole.
  std::string longest(259, 'r');
  // Three roots of 259 bytes plus 21 bytes of folder names and separators make 798, so the output
  // buffer needs at least 799 bytes with the terminator.
  EXPECT_EQ(includePath(longest.c_str()), longest + "/Lib;" + longest + "/Fonts;" + longest + "/Resource");
}

TEST(ResourcePaths, FontsFolderIsTheSystemsFontFolder) {
  char out[kFontsFolderSize];
  ASSERT_EQ(findFontsFolder(out), 1);
  EXPECT_STREQ(out, "/usr/share/fonts");
}

TEST(ResourcePaths, PointsFromPixelsRoundHalvesDown) {
  // The result is pixels * 72 / resolution, so 1700 * 72 / 200 = 612. A resolution of zero, or a
  // result too large for 32 bits, gives -1.
  EXPECT_EQ(pixelsToPoints(1700, 200), 612);
  EXPECT_EQ(pixelsToPoints(2200, 200), 792);
  EXPECT_EQ(pixelsToPoints(1, 144), 0);   // 0.5 rounds down
  EXPECT_EQ(pixelsToPoints(3, 144), 1);   // 1.5 rounds down
  EXPECT_EQ(pixelsToPoints(7, 96), 5);    // 5.25
  EXPECT_EQ(pixelsToPoints(11, 96), 8);   // 8.25
  EXPECT_EQ(pixelsToPoints(13, 96), 10);  // 9.75
  EXPECT_EQ(pixelsToPoints(100, 0), -1);
  EXPECT_EQ(pixelsToPoints(0x7FFFFFFF, 1), -1);
  EXPECT_EQ(roundPixels(850.5L), 850);
  EXPECT_EQ(roundPixels(850.51L), 851);
}

}  // namespace
}  // namespace pdffilter
