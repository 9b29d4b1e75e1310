// The reader's warnings: one for each repair the table's reading makes (the
// rebuilds of damaged tables, a renumbered subsection, rows cut short) and
// for a stream whose filters are more than a pipeline takes, none
// for an intact file, and a bounded list whatever the file.
#include "pdfread/ReaderWarnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/OpenTable.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FilterPipeline.h"

namespace pdffilter {
namespace {

using test::OpenTable;
using test::PdfFileBuilder;
using Kind = ReaderWarningKind;

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string withStartxref(const std::string& file, const std::string& value) {
  return file.substr(0, file.rfind("startxref\n")) + "startxref\n" + value + "\n%%EOF\n";
}

// Catalog 1 and integers 2 to 4 (100 times their number) in one classic
// section, and fifth as object 5 when it is given.
std::string classicFile(const std::string& fifth = "") {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  for (int num = 2; num <= 4; ++num) b.object(num, std::to_string(num * 100));
  if (!fifth.empty()) b.object(5, fifth);
  b.section(fifth.empty() ? "/Size 5 /Root 1 0 R" : "/Size 6 /Root 1 0 R");
  return b.bytes();
}

// A stream object of one filter more than a pipeline may have.
std::string tooManyFilters() {
  std::string filters;
  for (int i = 0; i <= FilterPipeline::kMaxStages; ++i) filters += " /AHx";
  return "<< /Length 3 /Filter [" + filters + " ] >>\nstream\n41>\nendstream";
}

// The same objects, 2 to 4 stored in object stream 10, listed by a
// cross-reference stream.
std::string streamFile() {
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  for (int num = 2; num <= 4; ++num) b.stored(num, std::to_string(num * 100));
  b.objectStream(10);
  b.xrefStream(11, "/Size 12 /Root 1 0 R", {{1, 4, 2}, false, false, false});
  return b.bytes();
}

TEST(ReaderWarnings, EachRepairOfTheTablesReadingIsWarnedOf) {
  const std::string classic = classicFile();
  const std::string streams = streamFile();
  const std::size_t xref = classic.rfind("xref\n0 1");
  std::string badType = classic;
  badType[classic.find(" n", xref + 30) + 1] = 'x';
  // The first subsection numbered from 1, its first entry the free head.
  std::string fromOne = classic;
  fromOne.replace(xref, 8, "xref\n1 1");
  // Rows for 0 to 11 are listed, the data holds eleven: the stream's own is
  // missing.
  const std::size_t rows = streams.find("stream\n", streams.find("/Type /XRef")) + 7;
  const std::size_t rowsEnd = streams.find("\nendstream", rows);
  std::string cut = streams.substr(0, rows) + streams.substr(rows, 11 * 7) + streams.substr(rowsEnd);
  cut = replaced(cut, "/Length " + std::to_string(rowsEnd - rows), "/Length 77");

  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Kind> warnings;
  } cases[] = {
      {"intact classic", classic, {}},
      {"intact stream", streams, {}},
      {"bad entry type", badType, {Kind::RebuiltBrokenSection}},
      {"no xref keyword", replaced(classic, "xref\n0 1", "xreg\n0 1"), {Kind::RebuiltNoTrailer}},
      {"startxref 0", withStartxref(classic, "0"), {Kind::RebuiltNoTrailer}},
      {"startxref wrong", withStartxref(classic, std::to_string(xref + 3)), {Kind::RebuiltNoTrailer}},
      {"startxref negative", withStartxref(classic, "-40"), {Kind::RebuiltNoTrailer}},
      {"no startxref", classic.substr(0, classic.rfind("startxref")), {Kind::RebuiltNoTrailer}},
      {"huge size", replaced(classic, "/Size 5", "/Size 2147483647"), {Kind::RebuiltBrokenSection}},
      {"negative size", replaced(classic, "/Size 5", "/Size -5"), {Kind::RebuiltBrokenSection}},
      {"stream startxref wrong", withStartxref(streams, "17"), {Kind::RebuiltNoTrailer}},
      {"stream W too wide", replaced(streams, "/W [1 4 2]", "/W [1 9 2]"), {Kind::RebuiltBrokenSection}},
      {"stream size beyond any table", replaced(streams, "/Size 12", "/Size 99999999"), {Kind::RebuiltBrokenSection}},
      {"first subsection from 1", fromOne, {Kind::SubsectionRenumbered}},
      {"rows cut", cut, {Kind::RowsCut}},
      {"filters past the pipeline's stages", classicFile(tooManyFilters()), {Kind::FilterLimit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTable table(c.bytes);
    ASSERT_TRUE(table->ok());
    // The repair gives the objects the file holds.
    EXPECT_EQ(table.integerObject(2), 200);
    EXPECT_EQ(table.integerObject(4), 400);
    // Every object listed is loaded, as the streams command loads them: a
    // stream is warned of as it is built.
    for (std::int32_t num = 1; num < table->entryCount(); ++num)
      (void)table->loadObject(num, table->entry(num).generation);
    const ReaderWarnings& warnings = table->warnings();
    ASSERT_EQ(warnings.count(), static_cast<std::int32_t>(c.warnings.size()));
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(warnings.at(static_cast<std::int32_t>(i)).kind, c.warnings[i]) << i;
    }
    if (c.warnings == std::vector<Kind>{Kind::RowsCut}) {
      EXPECT_EQ(warnings.at(0).detail, 11);
    }
    if (c.warnings == std::vector<Kind>{Kind::FilterLimit}) {
      EXPECT_EQ(warnings.at(0).object, 5);
      EXPECT_EQ(warnings.at(0).detail, FilterPipeline::kMaxStages);
    }
  }
}

TEST(ReaderWarnings, KeepsAFixedNumberAndCountsTheRest) {
  ReaderWarnings warnings;
  for (int i = 0; i < ReaderWarnings::kMaxKept + 50; ++i) {
    warnings.add(Kind::ObjectStreamRefused, i, 0, 7);
    warnings.add(Kind::ObjectStreamRefused, i, 0, 7);  // the same again: said once
  }
  EXPECT_EQ(warnings.count(), ReaderWarnings::kMaxKept);
  EXPECT_EQ(warnings.dropped(), 100);
  EXPECT_EQ(warnings.at(ReaderWarnings::kMaxKept - 1).object, ReaderWarnings::kMaxKept - 1);
  warnings.add(Kind::RowsCut);
  EXPECT_EQ(warnings.dropped(), 101);
}

}  // namespace
}  // namespace pdffilter
