// fltInfo, through the loaded module's export and the kit's records, on a
// thread with the small stack a host may give it: files made to deepen the
// reader are measured or refused, and deeply nested PostScript documents
// are measured, without a stack overflow (which no export can catch).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/HostRecords.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "support/HostFiles.h"
#include "support/HostilePdf.h"
#include "support/SmallStack.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Expected {
  const char* name;
  std::int32_t result;
  // The page in pixels at the kit's 150 dots per inch, when measured.
  std::int32_t width, height;
};

// As the page query answers them: a box that is no array of numbers
// leaves the default, a tree deeper than the reader follows or a page whose
// entries cannot be parsed is no usable page tree.
const Expected kExpected[] = {
    {"long filter chain", 1, 1275, 1650},
    {"nested containers", -728, 0, 0},
    {"deep page tree", -728, 0, 0},
    {"indirect lengths", 1, 1275, 1650},
    {"nested indirect lengths", 1, 1275, 1650},
    // 300 by 400 points turned a quarter.
    {"every bound at once", 1, 833, 625},
};

struct Answer {
  std::int32_t result = 0;
  std::int32_t width = 0, height = 0;
};

Answer askOnSmallStack(const host::ModuleLoader& module, const std::string& path, std::size_t* used) {
  Answer answer;
  host::InfoRequestRecords records(test::widen(path));
  if (!records.open()) return answer;
  *used = test::runOnSmallStack([&] { answer.result = module.info()(records.request().data()); });
  answer.width = records.info().get<FileInfoRecord::width>();
  answer.height = records.info().get<FileInfoRecord::height>();
  return answer;
}

TEST(SmallStackInfo, HostilePdfFilesAreMeasuredOrRefused) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  test::ScratchFolder files;
  for (const test::HostilePdf& hostile : test::hostilePdfs()) {
    SCOPED_TRACE(hostile.name);
    const Expected* expected = nullptr;
    for (const Expected& e : kExpected) {
      if (std::string(hostile.name) == e.name) expected = &e;
    }
    ASSERT_NE(expected, nullptr);
    std::size_t used = 0;
    const Answer answer = askOnSmallStack(module, files.write("hostile.pdf", hostile.bytes), &used);
    ASSERT_GT(used, 0u);
    RecordProperty(std::string("stack ") + hostile.name, static_cast<int>(used));
    EXPECT_EQ(answer.result, expected->result);
    if (answer.result == 1) {
      EXPECT_EQ(answer.width, expected->width);
      EXPECT_EQ(answer.height, expected->height);
    }
  }
}

// Documents inside documents, a hundred thousand deep, within the part of
// the file the DSC parser is fed and beyond it.
TEST(SmallStackInfo, DeeplyNestedPostScriptDocumentsAreMeasured) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  test::ScratchFolder files;
  std::string text = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 300 200\n%%Pages: 1\n%%EndComments\n";
  for (int i = 0; i < 100'000; ++i) text += "%%BeginDocument: inner.ps\n%!PS-Adobe-3.0\n%%BoundingBox: 0 0 9 9\n";
  for (int i = 0; i < 100'000; ++i) text += "%%EndDocument\n";
  text += "%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";
  std::size_t used = 0;
  const Answer answer = askOnSmallStack(module, files.write("nested.ps", text), &used);
  ASSERT_GT(used, 0u);
  RecordProperty("stack", static_cast<int>(used));
  EXPECT_EQ(answer.result, 1);
  // 300 by 200 points at 150 dots per inch.
  EXPECT_EQ(answer.width, 625);
  EXPECT_EQ(answer.height, 417);
}

}  // namespace
}  // namespace pdffilter
