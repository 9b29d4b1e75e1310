// Objects of files past 4 GiB, loaded from where their sections say.

#include <gtest/gtest.h>

#include <string>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/RootStream.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::SparsePdf;

// An image whose data is a hole of more than 4 GiB keeps its whole Length:
// its window ends where the hole does, and the objects after it load from
// offsets past 4 GiB.  Read in 32 bits the length would wrap to a few bytes.
TEST(LargeFile, AStreamOfMoreThanFourGibibytesKeepsItsWholeLength) {
  constexpr std::int64_t kTailAt = (std::int64_t{4} << 30) + 12345;
  test::ScratchFolder files;
  if (const std::string why = test::sparseFilesRefused(files); !why.empty()) GTEST_SKIP() << why;
  for (SparsePdf::Section section : {SparsePdf::Section::Classic, SparsePdf::Section::Stream}) {
    const SparsePdf pdf = SparsePdf::twoPages(kTailAt, SparsePdf::Hole::InImage, section);
    const std::string path = files.file("image.pdf");
    ASSERT_TRUE(test::writeSparse(path, pdf.head, pdf.tailAt, pdf.tail));
    PdfDocument document(new PdfString(path.c_str()), nullptr, nullptr, -1, 0);
    ASSERT_TRUE(document.ok());
    XRefTable* table = document.xref();
    EXPECT_FALSE(table->rebuilt());
    EXPECT_GT(table->entry(5).offset, kTailAt);
    const PdfObject image = table->loadObject(9, 0);
    ASSERT_TRUE(image.isStream());
    RootStream* data = image.stream()->rootStream();
    const std::int64_t start = static_cast<std::int64_t>(pdf.head.size());
    EXPECT_EQ(data->windowStart(), start);
    EXPECT_EQ(data->dictionary()->find("Length").wideInteger(), kTailAt - start);
    data->seek(kTailAt - 1);
    EXPECT_EQ(data->readByte(), 0);
    EXPECT_EQ(data->readByte(), -1) << "the window ends with the hole";
    const PdfObject content = table->loadObject(5, 0);
    ASSERT_TRUE(content.isStream());
    EXPECT_EQ(content.stream()->readByte(), '0');
  }
}

}  // namespace
}  // namespace pdffilter
