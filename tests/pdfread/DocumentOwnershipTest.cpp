// References resolve through the document they were read from, whichever
// documents are open on the thread and whichever thread asks; what is kept
// beyond its document resolves to null; shared containers are copied before
// they change.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "pdfread/ParsedObject.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::parseFirst;

// A one-page file whose catalog names object 2, an integer, as /Mark and
// object 5, a stream of the mark's digits, as /Data.
std::string markedPdf(int mark) {
  const std::string digits = std::to_string(mark);
  test::PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 3 0 R /Mark 2 0 R /Data 5 0 R >>");
  b.object(2, digits);
  b.object(3, "<< /Type /Pages /Count 1 /Kids [4 0 R] >>");
  b.object(4, "<< /Type /Page /Parent 3 0 R >>");
  b.object(5, "<< /Length " + std::to_string(digits.size()) + " >> stream\n" + digits + "\nendstream");
  b.section("/Size 6 /Root 1 0 R");
  return b.bytes();
}

std::string bytesOf(PdfStream* stream) {
  std::string bytes;
  stream->restart();
  for (int c; (c = stream->readByte()) >= 0;) bytes += static_cast<char>(c);
  return bytes;
}

std::unique_ptr<PdfDocument> open(const std::string& path) {
  return std::make_unique<PdfDocument>(new PdfString(path.c_str()), nullptr, nullptr, -1, 0);
}

PdfObject catalogOf(PdfDocument& document) {
  return document.xref()->loadObject(document.xref()->rootNum(), document.xref()->rootGen());
}

// The catalog's /Mark resolved, or -1 when it is no integer.
std::int32_t markOf(const PdfObject& catalog) {
  const PdfObject mark = catalog.dict()->find("Mark");
  return mark.isInt() ? mark.integer() : -1;
}

#if defined(_WIN32)
constexpr bool kDescriptorsCounted = false;  // Wine's own come and go
#else
constexpr bool kDescriptorsCounted = true;
#endif

std::size_t openDescriptors() {
  std::size_t count = 0;
  if (!kDescriptorsCounted) return count;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class DocumentOwnership : public ::testing::Test {
 protected:
  test::ScratchFolder folder;
  const std::string pathA = folder.write("a.pdf", markedPdf(111));
  const std::string pathB = folder.write("b.pdf", markedPdf(222));
};

TEST_F(DocumentOwnership, TwoDocumentsOnOneThreadEachResolveTheirOwnObjects) {
  auto a = open(pathA);
  ASSERT_TRUE(a->ok());
  const PdfObject catalogA = catalogOf(*a);
  auto b = open(pathB);
  ASSERT_TRUE(b->ok());
  const PdfObject catalogB = catalogOf(*b);
  EXPECT_EQ(openTablesOnThisThread(), 2);
  EXPECT_EQ(markOf(catalogA), 111) << "A's 2 0 R while B is open";
  EXPECT_EQ(markOf(catalogB), 222);
  b.reset();
  EXPECT_EQ(openTablesOnThisThread(), 1);
  EXPECT_EQ(markOf(catalogA), 111) << "A's 2 0 R after B is closed";
  EXPECT_EQ(markOf(catalogOf(*a)), 111);
  // The table's free-standing resolve takes only its own document's
  // references; anything else passes as it is.
  const PdfObject ref = catalogA.dict()->findRaw("Mark");
  ASSERT_TRUE(ref.isRef());
  EXPECT_EQ(a->xref()->resolve(ref).integer(), 111);
  EXPECT_EQ(a->xref()->resolve(PdfObject::makeInt(5)).integer(), 5);
}

TEST_F(DocumentOwnership, ADocumentUsedOnAnotherThreadResolvesItsOwnObjectsThere) {
  auto a = open(pathA);
  ASSERT_TRUE(a->ok());
  const PdfObject catalogA = catalogOf(*a);
  std::int32_t marks[2] = {};
  std::int32_t openThere[2] = {};
  std::thread other([&] {
    auto* b = new PdfDocument(new PdfString(pathB.c_str()), nullptr, nullptr, -1, 0);
    ASSERT_TRUE(b->ok());
    marks[0] = markOf(catalogOf(*a));
    marks[1] = markOf(catalogOf(*b));
    openThere[0] = openTablesOnThisThread();
    // The thread's end closes what it opened, and only that.
    releaseThreadDocuments();
    openThere[1] = openTablesOnThisThread();
  });
  other.join();
  EXPECT_EQ(marks[0], 111);
  EXPECT_EQ(marks[1], 222);
  EXPECT_EQ(openThere[0], 1) << "A stays on the list of the thread that opened it";
  EXPECT_EQ(openThere[1], 0);
  EXPECT_EQ(openTablesOnThisThread(), 1);
  EXPECT_EQ(markOf(catalogA), 111);
}

TEST_F(DocumentOwnership, AnObjectKeptBeyondItsDocumentResolvesToNull) {
  auto a = open(pathA);
  ASSERT_TRUE(a->ok());
  const PdfObject catalog = catalogOf(*a);
  const std::size_t whileOpen = openDescriptors();
  {
    const PdfObject data = catalog.dict()->find("Data");
    ASSERT_TRUE(data.isStream());
    a.reset();
    // A stream kept holds its file: it still reads, and the file closes
    // with the last object that reads it.
    EXPECT_EQ(bytesOf(data.stream()), "111");
    if (kDescriptorsCounted) {
      EXPECT_EQ(openDescriptors(), whileOpen);
    }
  }
  if (kDescriptorsCounted) {
    EXPECT_EQ(openDescriptors(), whileOpen - 1);
  }
  EXPECT_EQ(openTablesOnThisThread(), 0);
  EXPECT_TRUE(catalog.dict()->find("Mark").isNull());
  // Unresolved, the entry is still what the file says.
  const PdfObject raw = catalog.dict()->findRaw("Mark");
  ASSERT_TRUE(raw.isRef());
  EXPECT_EQ(raw.refNum(), 2);
  EXPECT_TRUE(catalog.dict()->find("Type").isName("Catalog"));
}

TEST_F(DocumentOwnership, ThreadEndClosesEveryDocumentTheThreadLeftOpen) {
  const std::size_t before = openDescriptors();
  std::size_t whileOpen = 0;
  std::thread abandoned([&] {
    // Never deleted here: the thread-end release is what closes them.
    for (const std::string* path : {&pathA, &pathB, &pathA}) {
      auto* document = new PdfDocument(new PdfString(path->c_str()), nullptr, nullptr, -1, 0);
      ASSERT_TRUE(document->ok());
    }
    EXPECT_EQ(openTablesOnThisThread(), 3);
    whileOpen = openDescriptors();
    releaseThreadDocuments();
    EXPECT_EQ(openTablesOnThisThread(), 0);
  });
  abandoned.join();
  if (kDescriptorsCounted) {
    EXPECT_EQ(whileOpen, before + 3);
    EXPECT_EQ(openDescriptors(), before);
  }
}

TEST(SharedContainers, AChangeToACopyDoesNotShowInTheOriginal) {
  const PdfObject array = parseFirst("[1 (two) /Three]");
  PdfObject copy = array;
  ASSERT_EQ(copy.array(), array.array());
  ASSERT_TRUE(copy.mutableArray()->append(PdfObject::makeInt(4)));
  EXPECT_NE(copy.array(), array.array());
  EXPECT_EQ(array.array()->length(), 3);
  EXPECT_EQ(copy.array()->length(), 4);
  EXPECT_EQ(array.array()->holders(), 1);
  EXPECT_STREQ(copy.array()->at(1).string()->data(), "two");
  // A container nobody else holds changes in place.
  const PdfArray* own = copy.array();
  EXPECT_EQ(copy.mutableArray(), own);

  const PdfObject dict = parseFirst("<< /A 1 /B [2] >>");
  PdfObject changed = dict;
  ASSERT_TRUE(changed.mutableDict()->add(parseFirst("/C"), PdfObject::makeInt(3)));
  EXPECT_TRUE(dict.dict()->find("C").isNull());
  EXPECT_EQ(changed.dict()->find("C").integer(), 3);
  EXPECT_EQ(changed.dict()->find("A").integer(), 1);
  // Nested containers stay shared until they change themselves.
  EXPECT_EQ(changed.dict()->find("B").array(), dict.dict()->find("B").array());
  EXPECT_FALSE(changed.mutableDict()->add(PdfObject::makeInt(1), PdfObject::makeInt(2))) << "a key is a name";
  EXPECT_EQ(changed.dict()->length(), 3);
}

TEST_F(DocumentOwnership, ACopyChangedAfterReadingStillResolvesThroughItsDocument) {
  auto a = open(pathA);
  ASSERT_TRUE(a->ok());
  const PdfObject catalog = catalogOf(*a);
  PdfObject changed = catalog;
  ASSERT_TRUE(changed.mutableDict()->add(parseFirst("/Extra"), PdfObject::makeRef(2, 0)));
  EXPECT_EQ(changed.dict()->find("Extra").integer(), 111);
  EXPECT_EQ(markOf(changed), 111);
  EXPECT_TRUE(catalog.dict()->find("Extra").isNull());
}

TEST(ObjectValues, MovesHandOnAndCopiesOfTextsAndStringsAreTheirOwn) {
  PdfObject name = parseFirst("/SomeLongerName");
  const PdfObject copy = name;
  ASSERT_TRUE(copy.isName("SomeLongerName"));
  EXPECT_NE(copy.text(), name.text());
  PdfObject moved = std::move(name);
  EXPECT_EQ(name.kind(), ObjectKind::None);  // a move leaves none
  EXPECT_TRUE(moved.isName("SomeLongerName"));
  // A common name is one shared text, never copied.
  const PdfObject type = parseFirst("/Type");
  EXPECT_EQ(PdfObject(type).text(), type.text());
  moved = type;
  EXPECT_TRUE(moved.isName("Type"));
  const PdfObject& same = moved;
  moved = same;  // assigning an object to itself keeps it
  EXPECT_TRUE(moved.isName("Type"));
  const PdfObject string = parseFirst("(bytes)");
  PdfObject stringCopy = string;
  EXPECT_NE(stringCopy.string(), string.string());
  EXPECT_STREQ(stringCopy.string()->data(), "bytes");
}

}  // namespace
}  // namespace pdffilter
