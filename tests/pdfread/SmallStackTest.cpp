// The reader on a thread with the small stack a host may give it: the page
// query (as the info request and the PDF run measure a page) and a walk of
// every object and stream (as the streams command reads a file) over files
// made to deepen each path that an input can deepen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdfread/PdfDocument.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfPageQuery.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"
#include "support/HostilePdf.h"
#include "support/SmallStack.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Expected {
  const char* name;
  // The page query's result and, when it measures the page, its size in
  // points at 72 dpi.
  std::int32_t result;
  float width, height;
  // The objects in the table, and the stream objects among them whose
  // chain is too long to decode.
  std::int32_t objects;
  std::int32_t tooLong;
};

// A box that is no array of numbers leaves the default; a tree deeper than
// the reader follows, or a page whose entries cannot be parsed, is no
// usable page tree.
const Expected kExpected[] = {
    {"long filter chain", 1, 612, 792, 4, 1},           {"nested containers", -728, 0, 0, 6, 0},
    {"deep page tree", -728, 0, 0, 100'002, 0},         {"indirect lengths", 1, 612, 792, 100'003, 0},
    {"nested indirect lengths", 1, 612, 792, 1'003, 0}, {"every bound at once", 1, 300, 400, 2 + 126 + 15 + 15, 0},
};

const Expected* expectedFor(const std::string& name) {
  for (const Expected& e : kExpected) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

TEST(SmallStack, ThePageQueryMeasuresHostileFiles) {
  test::ScratchFolder files;
  for (const test::HostilePdf& hostile : test::hostilePdfs()) {
    SCOPED_TRACE(hostile.name);
    const Expected* expected = expectedFor(hostile.name);
    ASSERT_NE(expected, nullptr);
    const std::string path = files.write("hostile.pdf", hostile.bytes);
    std::int32_t result = 0;
    PdfPageInfo info{};
    const std::size_t used = test::runOnSmallStack([&] {
      info.bitsPerPixel = -1;
      result = queryPdfPage(path.c_str(), &info, 72, 72, 1, nullptr, false);
    });
    ASSERT_GT(used, 0u);
    RecordProperty(std::string("stack ") + hostile.name, static_cast<int>(used));
    EXPECT_EQ(result, expected->result);
    if (result == 1) {
      EXPECT_FLOAT_EQ(info.width, expected->width);
      EXPECT_FLOAT_EQ(info.height, expected->height);
    }
  }
}

// The document opened, every object of its table loaded and every stream
// read to its end.
TEST(SmallStack, EveryObjectAndStreamOfHostileFilesIsRead) {
  test::ScratchFolder files;
  for (const test::HostilePdf& hostile : test::hostilePdfs()) {
    SCOPED_TRACE(hostile.name);
    const Expected* expected = expectedFor(hostile.name);
    ASSERT_NE(expected, nullptr);
    const std::string path = files.write("hostile.pdf", hostile.bytes);
    std::int32_t objects = 0;
    std::int32_t tooLong = 0;
    const std::size_t used = test::runOnSmallStack([&] {
      PdfDocument document(new PdfString(path.c_str()), nullptr, nullptr, 0, 0);
      XRefTable* xref = document.xref();
      if (xref == nullptr) return;
      std::vector<std::uint8_t> block(65536);
      for (std::int32_t num = 0; num < xref->entryCount(); ++num) {
        const XRefEntry& entry = xref->entry(num);
        if (!entry.inUse || entry.offset < 0) continue;
        PdfObject object = xref->loadObject(num, entry.generation);
        ++objects;
        if (!object.isStream()) continue;
        object.stream()->restart();
        while (object.stream()->readBlock(block.data(), static_cast<std::int32_t>(block.size())) > 0) {
        }
        if (object.stream()->status() == StreamStatus::LimitReached) ++tooLong;
      }
    });
    ASSERT_GT(used, 0u);
    RecordProperty(std::string("stack ") + hostile.name, static_cast<int>(used));
    EXPECT_EQ(objects, expected->objects);
    EXPECT_EQ(tooLong, expected->tooLong);
  }
}

}  // namespace
}  // namespace pdffilter
