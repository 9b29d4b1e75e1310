// A path whose characters the system code page lacks still reaches the
// reader as the same file: its exact byte form, its short name, or a copy
// through the host's handle; never a best-fit name of another file.  Under
// Wine the suite runs with code pages 1252 and 1251.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/InputSpooling.h"
#include "base/Result.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

TEST(BytePath, ANameOutsideTheCodePageStillNamesItsOwnFile) {
  test::ScratchFolder folder;
  // The names a best-fit conversion would turn "café", "naïve" and the
  // Cyrillic name into hold other bytes.
  const char16_t* const names[] = {u"caf\u00e9.pdf", u"na\u00efve.pdf", u"\u0434\u043e\u043a.pdf", u"\u4e2d.pdf"};
  test::writeWholeFile(folder.file("cafe.pdf"), test::bytesOf("decoy"));
  test::writeWholeFile(folder.file("naive.pdf"), test::bytesOf("decoy"));
  const std::u16string base = test::widen(folder.path()) + u"/";
  int index = 0;
  for (const char16_t* leaf : names) {
    const std::u16string name = base + leaf;
    const std::string content = "file " + std::to_string(index++);
    {
      // Made by its wide name, as the host names it.
      std::ofstream out(std::filesystem::path(name), std::ios::binary);
      out << content;
      ASSERT_TRUE(out.good()) << index;
    }
    char path[kPathTextSize] = {};
    bool spooled = false;
    Result result = spoolInput(name.c_str(), kNoHostFile, path, SpoolFrom::FileName, &spooled);
    ASSERT_TRUE(result == kSpoolInPlace || result == kSpoolCopied) << result;
    EXPECT_EQ(test::readText(path), content);
    if (spooled) removeSpooledCopy(path);
  }
}

}  // namespace
}  // namespace pdffilter
