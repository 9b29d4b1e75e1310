// Cross-reference streams, object streams, hidden sections of classic
// files, and the rebuild of damaged files of that kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/OpenTable.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfFileBuilder.h"

namespace pdffilter {
namespace {

using test::OpenTable;
using test::PdfFileBuilder;

// Object 1 the catalog, 2 to 6 stored in object stream 10 (their number
// times 100), 7 a direct integer, 11 the cross-reference stream.
std::string storedFile(const test::XRefStreamShape& shape = {}, const std::string& streamExtra = "") {
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  for (int num = 2; num <= 6; ++num) b.stored(num, std::to_string(num * 100));
  b.objectStream(10, true, streamExtra);
  b.object(7, "700");
  b.xrefStream(11, "/Size 12 /Root 1 0 R", shape);
  return b.bytes();
}

TEST(XRefStream, RowsOfEveryShapeListDirectAndStoredObjects) {
  struct Shape {
    const char* name;
    test::XRefStreamShape shape;
  } shapes[] = {
      {"PNG rows, deflated, Index", {{1, 4, 2}, true, true, true}},
      {"wide fields", {{1, 8, 8}, true, true, true}},
      {"deflated, no predictor, no Index", {{1, 3, 1}, true, false, false}},
      {"stored plainly", {{1, 2, 2}, false, false, true}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    OpenTable table(storedFile(s.shape));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table->size(), 12);
    EXPECT_EQ(table->rootNum(), 1);
    for (int num = 2; num <= 7; ++num) EXPECT_EQ(table.integerObject(num), num * 100) << num;
    EXPECT_EQ(table->entry(4).container, 10);
    EXPECT_EQ(table->entry(4).offset, 2);  // the index in the stream
    EXPECT_EQ(table->entry(7).container, XRefEntry::kDirect);
    // Stored objects have generation 0 only.
    EXPECT_EQ(table.integerObject(4, 1), -1);
    PdfObject catalog = table->loadObject(1, 0);
    EXPECT_TRUE(catalog.isDict());
  }
}

TEST(XRefStream, ChainsMixClassicSectionsAndStreamsNewestFirst) {
  // A classic file updated by a section that is a stream, and a file of
  // streams updated by a classic section.
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "200");
  b.object(3, "300");
  std::size_t classic = b.section("/Size 4 /Root 1 0 R");
  b.stored(3, "333");
  b.stored(4, "444");
  b.objectStream(5);
  b.xrefStream(6, "/Size 7 /Root 1 0 R /Prev " + std::to_string(classic));
  {
    OpenTable table(b.bytes());
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(2), 200);
    EXPECT_EQ(table.integerObject(3), 333);
    EXPECT_EQ(table.integerObject(4), 444);
  }

  PdfFileBuilder c("%PDF-1.5\n");
  c.object(1, "<< /Type /Catalog >>");
  c.stored(2, "200");
  c.stored(3, "300");
  c.objectStream(4);
  std::size_t stream = c.xrefStream(5, "/Size 6 /Root 1 0 R");
  c.object(3, "333");
  c.section("/Size 6 /Root 1 0 R /Prev " + std::to_string(stream));
  OpenTable table(c.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table.integerObject(2), 200);
  EXPECT_EQ(table.integerObject(3), 333);
}

// A classic section that marks 3 and 4 free, and 2 in use, with a hidden
// stream that stores 2, 3 and 4 in object stream 5.
std::string hybridFile(bool withHidden) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.stored(2, "999");
  b.stored(3, "300");
  b.stored(4, "400");
  std::size_t objectStream = b.objectStream(5);
  std::size_t hidden = b.xrefStream(6, "/Size 7", {}, false);
  std::size_t one = b.object(1, "<< /Type /Catalog >>");
  std::size_t two = b.object(2, "200");
  std::size_t at = b.size();
  std::string entries = PdfFileBuilder::entry(0, 65535, 'f') + PdfFileBuilder::entry(one, 0, 'n') +
                        PdfFileBuilder::entry(two, 0, 'n') + PdfFileBuilder::entry(0, 1, 'f') +
                        PdfFileBuilder::entry(0, 1, 'f') + PdfFileBuilder::entry(objectStream, 0, 'n') +
                        PdfFileBuilder::entry(hidden, 0, 'n');
  std::string trailer = "/Size 7 /Root 1 0 R";
  if (withHidden) trailer += " /XRefStm " + std::to_string(hidden);
  b.raw("xref\n0 7\n" + entries + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  return b.bytes();
}

TEST(XRefStream, HiddenSectionsStandOverTheClassicFreeEntries) {
  OpenTable table(hybridFile(true));
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table.integerObject(2), 200);  // in use in the classic section
  EXPECT_EQ(table.integerObject(3), 300);
  EXPECT_EQ(table.integerObject(4), 400);
  EXPECT_EQ(table->entry(3).container, 5);

  // Read as a classic file, the hidden objects are free.
  OpenTable classic(hybridFile(false));
  ASSERT_TRUE(classic->ok());
  EXPECT_EQ(classic.integerObject(2), 200);
  EXPECT_EQ(classic.integerObject(3, 1), -1);
  EXPECT_EQ(classic->entry(3).inUse, 0);
}

TEST(XRefStream, DamagedFilesAreRebuiltFromTheirStreams) {
  std::string good = storedFile();
  std::size_t at = good.rfind("startxref");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"startxref wrong", good.substr(0, at) + "startxref\n17\n%%EOF\n"},
      {"no startxref", good.substr(0, at)},
      {"W too wide",
       [&] {
         std::string s = good;
         s.replace(s.find("/W [1 4 2]"), 10, "/W [1 9 2]");
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTable table(c.bytes);
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table->rootNum(), 1);
    EXPECT_EQ(table->size() % 256, 0);  // rebuilt
    for (int num = 2; num <= 7; ++num) EXPECT_EQ(table.integerObject(num), num * 100) << num;
  }
}

TEST(XRefStream, RebuildKeepsTheNewestCopyOfAnObject) {
  // The file's tables are broken; what is written later stands: a direct
  // object after the stream that also holds it, and a stream after the
  // direct object it replaces.
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "200");
  b.stored(2, "222");
  b.stored(3, "300");
  b.objectStream(5);
  b.object(3, "333");
  b.xrefStream(6, "/Size 7 /Root 1 0 R");
  std::string bytes = b.bytes();
  bytes = bytes.substr(0, bytes.rfind("startxref"));
  OpenTable table(bytes);
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table.integerObject(2), 222);
  EXPECT_EQ(table.integerObject(3), 333);
}

TEST(XRefStream, ManyObjectStreamsPassThroughTheCache) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  constexpr int kStreams = 3 * XRefTable::kCachedObjectStreams;
  constexpr int kEach = 10;
  for (int s = 0; s < kStreams; ++s) {
    for (int k = 0; k < kEach; ++k) {
      int num = 2 + s * kEach + k;
      b.stored(num, std::to_string(num * 7));
    }
    b.objectStream(1000 + s);
  }
  b.xrefStream(2000, "/Size 2001 /Root 1 0 R");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  // Strided, so that every load of a round meets another stream.
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kEach; ++k) {
      for (int s = 0; s < kStreams; ++s) {
        int num = 2 + s * kEach + k;
        ASSERT_EQ(table.integerObject(num), num * 7) << num;
      }
    }
  }
}

// Hostile rows, ranges and object streams: each makes an object null, or
// the table is rebuilt; nothing else.
TEST(XRefStream, HostileEntriesGiveNullObjects) {
  auto edited = [](std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // Rows for 0 to 11 without an Index.
  const test::XRefStreamShape plain{{1, 4, 2}, false, false, false};
  std::string good = storedFile(plain);
  // Indexes whose ranges overlap, run past Size or past any table.
  for (const char* index :
       {"/Index [0 12 0 12 0 12]", "/Index [0 12 1000000 5]", "/Index [0 12 2147483647 2147483647]"}) {
    SCOPED_TRACE(index);
    OpenTable table(edited(good, "/Type /XRef", std::string("/Type /XRef ") + index));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(3), 300);
  }
  {
    OpenTable table(edited(good, "/Size 12", "/Size 99999999"));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table->size() % 256, 0);  // rebuilt
    EXPECT_EQ(table.integerObject(3), 300);
  }
  // A stored object's stream is no object stream.
  {
    OpenTable table(edited(good, "/Type /ObjStm", "/Type /ObjStx"));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(3), -1);
    EXPECT_EQ(table.integerObject(7), 700);
  }
  {
    // A count far beyond what the list before First can hold.
    OpenTable table(edited(good, "/N 5 ", "/N 99999999 "));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(3), 300);
  }
  {
    std::string s = good;
    std::size_t at = s.find("/First ");
    s.replace(at, s.find(' ', at + 7) - at, "/First 99999");
    OpenTable table(s);
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(3), -1);
  }
  // An Extends cycle is not followed.
  {
    OpenTable table(storedFile(plain, "/Extends 10 0 R"));
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table.integerObject(3), 300);
  }
}

TEST(XRefStream, StreamsInsideObjectStreamsAreRefused) {
  // An object stream stored in another, and a stream object stored in an
  // object stream.
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  b.stored(2, "200");
  b.stored(3, "<< /Length 3 >>\nstream\nabc\nendstream");
  b.objectStream(4);
  b.stored(5, "500");
  b.objectStream(6);
  b.xrefStream(7, "/Size 8 /Root 1 0 R");
  std::string bytes = b.bytes();
  OpenTable table(bytes);
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table.integerObject(2), 200);
  PdfObject stream = table->loadObject(3, 0);
  EXPECT_TRUE(stream.isNull());
  EXPECT_EQ(table.integerObject(5), 500);
}

TEST(XRefStream, ObjectStreamsDecodeWithinTheFilesBudget) {
  auto file = [](std::size_t padding) {
    PdfFileBuilder b("%PDF-1.5\n");
    b.object(1, "<< /Type /Catalog >>");
    b.stored(2, "200" + std::string(padding, ' '));
    b.stored(3, "300");
    b.objectStream(10);
    b.object(7, "700");
    b.xrefStream(11, "/Size 12 /Root 1 0 R");
    return b.bytes();
  };
  OpenTable fits(file(std::size_t{1} << 20));
  EXPECT_EQ(fits.integerObject(3), 300);
  // 64 MB decoded from a file a thousand times smaller.
  std::string bomb = file(std::size_t{64} << 20);
  ASSERT_LT(bomb.size(), std::size_t{1} << 20);
  OpenTable beyond(bomb);
  ASSERT_TRUE(beyond->ok());
  EXPECT_EQ(beyond.integerObject(3), -1);
  EXPECT_EQ(beyond.integerObject(7), 700);
}

}  // namespace
}  // namespace pdffilter
