// Copies of real files with bytes changed, cut or repeated at random (with
// a fixed seed): every query ends with a result code, never a fault; the
// sanitizer builds run this for out-of-bounds reads and leaks.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pdfread/PdfPageQuery.h"
#include "pdfread/XRefTable.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

std::string mutate(std::string bytes, std::mt19937& random) {
  static const char kSyntax[] = "<<>>[]()/0123456789 RobjendstreamxrefPrevSizeKids\n\r%";
  int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    std::size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<char>(random()); break;
      case 1: bytes[at] = kSyntax[random() % (sizeof kSyntax - 1)]; break;
      case 2: bytes.resize(at); break;
      case 3: bytes.insert(at, bytes.substr(at, random() % 64)); break;
      default: bytes.erase(at, random() % 16); break;
    }
  }
  return bytes;
}

TEST(MutatedFile, EveryQueryEndsWithAResultCode) {
  test::ScratchFolder scratch;
  std::mt19937 random(20261222);
  for (const char* name : {"tree.pdf", "tree-r3.pdf", "gs-two-pages.pdf"}) {
    std::string original = test::readText(test::fixturePath(std::string("pdf/") + name));
    ASSERT_FALSE(original.empty());
    for (int i = 0; i < 300; ++i) {
      std::string path = scratch.write("mutated.pdf", mutate(original, random));
      PdfPageInfo info{};
      info.bitsPerPixel = -1;
      std::int32_t result = queryPdfPage(path.c_str(), &info, 150, 150, 2, "user", true);
      EXPECT_TRUE(result == 1 || result == -728 || result == -722) << name << " #" << i << ": " << result;
      EXPECT_EQ(openTablesOnThisThread(), 0);
    }
  }
}

}  // namespace
}  // namespace pdffilter
