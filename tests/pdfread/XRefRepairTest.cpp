// Tables read intact that point at the wrong bytes: an object whose offset
// holds another header or none, a hidden section that cannot be read, a
// catalog the table does not give.  Each rebuilds the table once, and the
// document then reads as the file is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdfread/OpenTable.h"
#include "pdfread/PageAttributes.h"
#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfPage.h"
#include "pdfread/PdfString.h"
#include "pdfread/ReaderWarnings.h"
#include "pdfread/XRefTable.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::OpenTable;
using test::PdfFileBuilder;
using Kind = ReaderWarningKind;

// Catalog 1, page tree 2, pages 3 (200 x 100) and 4 (300 x 400), written
// in order; the classic section's entries are the offsets that entryFor
// gives (by number and true offset), so that a test can point them
// elsewhere.
template <typename EntryFor>
std::string twoPages(EntryFor entryFor, const std::string& trailerExtra = "") {
  PdfFileBuilder b;
  std::vector<std::size_t> at(5, 0);
  at[1] = b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  at[2] = b.object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
  at[3] = b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  at[4] = b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
  const std::size_t xref = b.size();
  std::string entries = PdfFileBuilder::entry(0, 65535, 'f');
  for (int num = 1; num <= 4; ++num) entries += entryFor(num, at);
  b.raw("xref\n0 5\n" + entries + "trailer\n<< /Size 5 /Root 1 0 R " + trailerExtra + " >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

std::string inUse(std::size_t offset) { return PdfFileBuilder::entry(offset, 0, 'n'); }

// A hybrid file whose pages 3 and 4 are in object stream 5, listed only by
// its hidden section 6; the classic section marks them free.  xrefStm is
// the offset its trailer names, -1 for the hidden section's own.
std::string hybridPages(long xrefStm) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.stored(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  b.stored(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
  const std::size_t objectStream = b.objectStream(5);
  const std::size_t hidden = b.xrefStream(6, "/Size 7", {}, false);
  const std::size_t one = b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::size_t two = b.object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
  const std::size_t xref = b.size();
  const std::string entries = PdfFileBuilder::entry(0, 65535, 'f') + inUse(one) + inUse(two) +
                              PdfFileBuilder::entry(0, 1, 'f') + PdfFileBuilder::entry(0, 1, 'f') +
                              inUse(objectStream) + inUse(hidden);
  b.raw("xref\n0 7\n" + entries + "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " +
        std::to_string(xrefStm < 0 ? static_cast<long>(hidden) : xrefStm) + " >>\nstartxref\n" + std::to_string(xref) +
        "\n%%EOF\n");
  return b.bytes();
}

struct Expected {
  Kind kind;
  std::int32_t object;
  std::int64_t detail;
};

TEST(XRefRepair, DocumentsWhoseTablePointsAtTheWrongBytesReadWithBothPages) {
  const auto exact = [](int num, const std::vector<std::size_t>& at) { return inUse(at[num]); };
  const std::string intact = twoPages(exact);
  std::vector<std::size_t> offsets;
  twoPages([&](int num, const std::vector<std::size_t>& at) {
    offsets = at;
    return inUse(at[num]);
  });
  const std::string hybrid = hybridPages(-1);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Expected> warnings;
  } cases[] = {
      {"intact", intact, {}},
      {"hybrid intact", hybrid, {}},
      {"every offset one byte late",
       twoPages([](int num, const std::vector<std::size_t>& at) { return inUse(at[num] + 1); }),
       {{Kind::ObjectNotAtOffset, 1, static_cast<std::int64_t>(offsets[1] + 1)}}},
      // Found only as the walk reaches the second page.
      {"page at the other page's header",
       twoPages([](int num, const std::vector<std::size_t>& at) { return inUse(at[num == 4 ? 3 : num]); }),
       {{Kind::ObjectNotAtOffset, 4, static_cast<std::int64_t>(offsets[3])}}},
      {"page beyond the end of the file",
       twoPages([](int num, const std::vector<std::size_t>& at) { return inUse(num == 4 ? 999999 : at[num]); }),
       {{Kind::ObjectNotAtOffset, 4, 999999}}},
      // Free, at the page tree's offset.
      {"catalog listed free",
       twoPages([](int num, const std::vector<std::size_t>& at) {
         return num == 1 ? PdfFileBuilder::entry(at[2], 0, 'f') : inUse(at[num]);
       }),
       {{Kind::RootNotFound, 1, 0}}},
      {"hybrid with XRefStm 0",
       hybridPages(0),
       {{Kind::HiddenSectionSkipped, -1, 0}, {Kind::ObjectOnlyInSkippedSection, 3, 0}}},
      {"hybrid with XRefStm at the catalog",
       [&] {
         std::string bytes = hybridPages(-1);
         const std::size_t at = bytes.find("1 0 obj");
         const std::size_t named = bytes.rfind("/XRefStm ") + 9;
         return bytes.substr(0, named) + std::to_string(at) + bytes.substr(bytes.find(' ', named));
       }(),
       {{Kind::HiddenSectionSkipped, -1, static_cast<std::int64_t>(hybrid.find("1 0 obj"))},
        {Kind::ObjectOnlyInSkippedSection, 3, 0}}},
  };
  test::ScratchFolder files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = files.write("repair.pdf", c.bytes);
    for (std::int32_t kept : {PdfCatalog::kEveryPage, 2}) {
      PdfDocument document(new PdfString(path.c_str()), nullptr, nullptr, -1, 0, kept);
      ASSERT_TRUE(document.ok());
      ASSERT_EQ(document.catalog()->pageCount(), 2);
      const PageAttributes& second = document.catalog()->page(2).attributes();
      EXPECT_DOUBLE_EQ(second.mediaBox[2], 300);
      EXPECT_DOUBLE_EQ(second.mediaBox[3], 400);
      if (kept == PdfCatalog::kEveryPage) {
        EXPECT_DOUBLE_EQ(document.catalog()->page(1).attributes().mediaBox[2], 200);
      }
      const ReaderWarnings& warnings = document.xref()->warnings();
      ASSERT_EQ(warnings.count(), static_cast<std::int32_t>(c.warnings.size()));
      for (std::size_t i = 0; i < c.warnings.size(); ++i) {
        EXPECT_EQ(warnings.at(static_cast<std::int32_t>(i)).kind, c.warnings[i].kind) << i;
        EXPECT_EQ(warnings.at(static_cast<std::int32_t>(i)).object, c.warnings[i].object) << i;
        EXPECT_EQ(warnings.at(static_cast<std::int32_t>(i)).detail, c.warnings[i].detail) << i;
      }
      EXPECT_EQ(document.xref()->rebuilt(), !c.warnings.empty());
    }
  }
}

TEST(XRefRepair, TheTableIsRebuiltOncePerDocument) {
  // Objects 5 and 6 are listed at offsets that hold no header, and the file
  // holds neither: the first load rebuilds, the second finds the table
  // rebuilt and gives null as well.
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "200");
  const std::size_t xref = b.size();
  b.raw("xref\n0 7\n" + PdfFileBuilder::entry(0, 65535, 'f') + inUse(9) + inUse(b.bytes().find("2 0 obj")) +
        PdfFileBuilder::entry(0, 1, 'f') + PdfFileBuilder::entry(0, 1, 'f') + inUse(3) + inUse(xref + 2) +
        "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(table->rebuilt());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(table.integerObject(5), -1);
    EXPECT_EQ(table.integerObject(6), -1);
  }
  EXPECT_TRUE(table->rebuilt());
  ASSERT_EQ(table->warnings().count(), 1);
  EXPECT_EQ(table->warnings().at(0).kind, Kind::ObjectNotAtOffset);
  EXPECT_EQ(table->warnings().at(0).object, 5);
  EXPECT_EQ(table.integerObject(2), 200);
}

TEST(XRefRepair, WhatTheRebuildDoesNotFindStaysAsTheTableSays) {
  // Object 3 follows another on its line, where no rebuild looks for a
  // header; the table has it right.  Object 4's entry is wrong.  The trailer
  // read stands over the one the rebuild finds.
  PdfFileBuilder b;
  const std::size_t one = b.object(1, "<< /Type /Catalog >>");
  const std::size_t two = b.size();
  b.raw("2 0 obj 200 endobj 3 0 obj 300 endobj\n");
  const std::size_t three = b.bytes().find("3 0 obj");
  b.object(4, "400");
  const std::size_t xref = b.size();
  b.raw("xref\n0 5\n" + PdfFileBuilder::entry(0, 65535, 'f') + inUse(one) + inUse(two) + inUse(three) + inUse(two) +
        "trailer\n<< /Size 5 /Root 1 0 R /Marker 7 >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n" +
        "trailer\n<< /Size 5 /Root 2 0 R >>\n");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table.integerObject(3), 300);
  EXPECT_EQ(table.integerObject(4), 400);
  EXPECT_TRUE(table->rebuilt());
  EXPECT_EQ(table.integerObject(3), 300);
  EXPECT_EQ(table.integerObject(2), 200);
  EXPECT_EQ(table->rootNum(), 1);
  PdfObject marker = table->trailer().dict()->find("Marker");
  EXPECT_TRUE(marker.isInt());
}

}  // namespace
}  // namespace pdffilter
