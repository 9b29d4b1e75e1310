// The file a thread's kept interpreter rendered stays the host's: between
// two loads it can be deleted, renamed and replaced, and the next load
// renders what the file then holds.  Built for Linux (the real interpreter)
// and, in the Windows test build, for the real DLL under Wine with the
// stand-in interpreter, which holds its document open as the interpreter
// does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "platform/Platform.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// fltInfo, a bitmap of its answer, fltLoad of page 1 at 36 dpi: the result
// and the bitmap's pixels.
std::pair<std::int32_t, std::vector<std::uint8_t>> render(const host::ModuleLoader& module, const std::string& path) {
  host::LoadRequestRecords records(test::widen(path));
  records.setPage(1);
  records.setResolution(36, 36);
  records.infoRequest().set<FilterFileInfo::requestedBits>(24);
  if (!records.openForInfo()) return {kCannotOpen, {}};
  std::int32_t result = module.info()(records.infoRequest().data());
  if (result != 1) return {result, {}};
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
  if (!records.allocateBitmap(1)) return {kOutOfMemory, {}};
  result = module.loadPage()(records.loadRequest().data());
  // The pixels of each 24-bit row; the bytes that pad it are nobody's.
  const HostBitmap& bitmap = records.bitmap();
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.bytesPerLine;
    pixels.insert(pixels.end(), row, row + 3 * static_cast<std::size_t>(bitmap.width));
  }
  return {result, pixels};
}

TEST(KeptFile, DeletedRenamedAndReplacedBetweenLoads) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath(test::kModuleFile))) << module.error();
  test::ScratchFolder folder;
  const std::string doc = folder.file("doc.pdf");
  const std::string moved = folder.file("moved.pdf");
  const std::vector<std::uint8_t> letter = test::readWholeFile(test::fixturePath("render/letter2.pdf"));
  const std::vector<std::uint8_t> other = test::readWholeFile(test::fixturePath("pdf/gs-two-pages.pdf"));
  test::writeWholeFile(doc, letter);
  const auto first = render(module, doc);
  ASSERT_EQ(first.first, 1);

  ASSERT_EQ(std::rename(doc.c_str(), moved.c_str()), 0) << "the file could not be renamed";
  EXPECT_EQ(render(module, doc).first, kCannotOpen);
  EXPECT_EQ(render(module, moved), first);

  ASSERT_EQ(std::remove(moved.c_str()), 0) << "the file could not be deleted";
  test::writeWholeFile(moved, other);
  const auto replaced = render(module, moved);
  EXPECT_EQ(replaced.first, 1);
  EXPECT_NE(replaced.second, first.second) << "the page of the file before";

  // Another file renamed over it, then the first content written in place.
  test::writeWholeFile(doc, letter);
  ASSERT_TRUE(platform::replaceFile(test::widen(doc).c_str(), test::widen(moved).c_str()))
      << "the file could not be replaced";
  EXPECT_EQ(render(module, moved), first);
  test::writeWholeFile(moved, other);
  EXPECT_EQ(render(module, moved), replaced);
}

}  // namespace
}  // namespace pdffilter
