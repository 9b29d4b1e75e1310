// The font map that stands in for the interpreter's search of the fonts
// folder: what it holds, when it is made again, and that pages come out as
// they do with the search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "interp/FontMap.h"
#include "support/FontFiles.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"
#include "support/TextPagePdf.h"

namespace pdffilter {
namespace {

constexpr char kOwnMapOpening[] = "Fontmap.GS:";

// The map file an argument names, after the interpreter's own map.
std::string mapPathOf(const char* argument) {
  EXPECT_EQ(std::strncmp(argument, kOwnMapOpening, sizeof kOwnMapOpening - 1), 0) << argument;
  return argument + sizeof kOwnMapOpening - 1;
}

std::string textOf(const std::string& path) {
  const auto bytes = test::readWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The font maps and their staging files in a folder.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : test::folderEntries(folder)) {
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

std::string argumentFor(const std::string& folder) {
  char argument[kFontMapArgumentSize];
  if (!fontMapArgument(folder.c_str(), argument)) return "";
  return argument;
}

TEST(FontMap, NamesEveryFontBelowTheFolderOnce) {
  test::ScratchTempFolder temp;
  test::ScratchFolder fonts;
  std::filesystem::create_directories(fonts.file("sub/deeper"));
  std::filesystem::create_directories(fonts.file("z(odd)"));
  fonts.write("Alpha.ttf", test::sfntFile({{3, "Alpha-Regular"}}));
  fonts.write("sub/beta.pfa", test::type1File("Beta-Bold", false));
  fonts.write("sub/deeper/gamma.pfb", test::type1File("Gamma", true));
  fonts.write("sub/readme.txt", "not a font");
  // A second file of a name already found comes later in the walk.
  fonts.write("z(odd)/copy.ttf", test::sfntFile({{3, "Alpha-Regular"}}));
  fonts.write("z(odd)/delta.otf", test::sfntFile({{1, "Delta"}}));

  const std::string argument = argumentFor(fonts.path());
  ASSERT_FALSE(argument.empty());
  const std::string map = textOf(mapPathOf(argument.c_str()));
  EXPECT_EQ(map.substr(map.find('\n') + 1), "/Alpha-Regular (" + fonts.file("Alpha.ttf") + ") ;\n" + "/Beta-Bold (" +
                                                fonts.file("sub/beta.pfa") + ") ;\n" + "/Gamma (" +
                                                fonts.file("sub/deeper/gamma.pfb") + ") ;\n" + "/Delta (" +
                                                fonts.path() + "/z\\(odd\\)/delta.otf) ;\n");
  EXPECT_EQ(mapPathOf(argument.c_str()).rfind(temp.path(), 0), 0u);
}

TEST(FontMap, KeptWhileTheFolderStaysAndMadeAgainWhenItChanges) {
  test::ScratchTempFolder temp;
  test::ScratchFolder fonts;
  fonts.write("a.ttf", test::sfntFile({{3, "First"}}));
  const std::string first = argumentFor(fonts.path());
  ASSERT_FALSE(first.empty());
  struct stat before {};
  ASSERT_EQ(::stat(mapPathOf(first.c_str()).c_str(), &before), 0);
  EXPECT_EQ(argumentFor(fonts.path()), first);
  struct stat after {};
  ASSERT_EQ(::stat(mapPathOf(first.c_str()).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A font added, and one rewritten in place: each is a new map, and the
  // old one goes.
  fonts.write("b.ttf", test::sfntFile({{3, "Second"}}));
  const std::string second = argumentFor(fonts.path());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_NE(textOf(mapPathOf(second.c_str())).find("/Second "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(mapPathOf(first.c_str())));
  fonts.write("b.ttf", test::sfntFile({{3, "Renamed-Second"}}));
  const std::string third = argumentFor(fonts.path());
  EXPECT_NE(textOf(mapPathOf(third.c_str())).find("/Renamed-Second "), std::string::npos);
  EXPECT_EQ(filesStarting(temp.path(), "pffm").size(), 1u);
  EXPECT_TRUE(filesStarting(temp.path(), "pfm").empty());

  // A map someone else could have written is not taken for the module's.
  const std::string planted = mapPathOf(third.c_str());
  ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
  fonts.write("c.ttf", test::sfntFile({{3, "Third"}}));
  ::unlink(fonts.file("c.ttf").c_str());
  // The same contents as before, so the same name: made again, privately.
  ASSERT_EQ(argumentFor(fonts.path()), third);
  struct stat remade {};
  ASSERT_EQ(::stat(planted.c_str(), &remade), 0);
  EXPECT_EQ(remade.st_mode & 077, 0u);
}

TEST(FontMap, AFolderBeyondTheLimitsIsSearchedByTheInterpreter) {
  test::ScratchTempFolder temp;
  test::ScratchFolder fonts;
  std::string deep = fonts.path();
  for (int level = 0; level <= kMaxFontFolderDepth; ++level) deep += "/d";
  std::filesystem::create_directories(deep);
  EXPECT_EQ(argumentFor(fonts.path()), "");
  EXPECT_EQ(argumentFor(fonts.path() + "/missing"), "");
  EXPECT_TRUE(filesStarting(temp.path(), "pffm").empty());
}

// A page whose fonts are not embedded: one the system's fonts folder has
// (found only by looking there) and one of the interpreter's own.
std::string pageWithFontsNotEmbedded() {
  return test::textPagePdf(400, 400,
                           "BT /F1 28 Tf 20 300 Td (Sans from the folder) Tj ET\n"
                           "BT /F2 28 Tf 20 200 Td (Helvetica of its own) Tj ET\n",
                           {{"TrueType", "DejaVuSans"}, {"Type1", "Helvetica"}});
}

TEST(FontMap, PagesComeOutAsTheyDoWithTheFolderSearched) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    GTEST_SKIP() << "the DejaVu fonts are not installed";
  }
  test::ScratchFolder files;
  test::PageSetup s;
  s.path = files.write("fonts.pdf", pageWithFontsNotEmbedded());
  s.format = FileInfoRecord::kFormatPdf;
  s.xResolution = s.yResolution = 72;
  s.width = s.height = 400;
  std::unique_ptr<host::LoadRequestRecords> mapped;
  {
    test::ScratchTempFolder temp;
    mapped = test::makeLoad(s);
    ASSERT_EQ(test::runLoad(*mapped), 1);
    const auto maps = filesStarting(temp.path(), "pffm");
    ASSERT_EQ(maps.size(), 1u);
    // The folder's font is found through the map.
    EXPECT_NE(textOf(temp.path() + "/" + maps[0]).find("/DejaVuSans ("), std::string::npos);
  }
  // Where no map can be written, the interpreter searches the folder.
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", files.file("missing").c_str(), 1);
  auto searched = test::makeLoad(s);
  const std::int32_t result = test::runLoad(*searched);
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_EQ(result, 1);
  const HostBitmap& a = mapped->bitmap();
  const HostBitmap& b = searched->bitmap();
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.bytesPerLine, b.bytesPerLine);
  EXPECT_EQ(std::memcmp(a.pixels, b.pixels, static_cast<std::size_t>(a.bytesPerLine) * a.height), 0);
}

}  // namespace
}  // namespace pdffilter
