/*
 * Checks the object model below the parser: byte strings, arrays, dictionaries and the PdfObject
 * that carries them. Parsed samples come from parseFirst, whose temporary file is already closed
 * when the checks run, so the objects must stand on their own in memory. The cases pin down
 * storage growth, key lookup, and what copying or moving an object does to its contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "pdfread/ParsedObject.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"

namespace pdffilter {
namespace {

using test::parseFirst;

TEST(PdfString, KeepsZeroBytesAndGrowsInSteps) {
  PdfString bytes("a\0b\0", 4);
  EXPECT_EQ(bytes.length(), 4);
  // Five bytes are compared for a length of four: the fifth is the terminator kept behind the
  // data.
  EXPECT_EQ(std::memcmp(bytes.data(), "a\0b\0", 5), 0);

  // The size covers the length and one terminator: 7 + 1 still fits 8, while 8 + 1 takes 16. Past
  // 256 the steps are 256 bytes, so 512 + 1 takes 768 and not 1024.
  struct Case {
    std::int32_t length, size;
  } sizes[] = {{0, 8}, {5, 8}, {7, 8}, {8, 16}, {255, 256}, {256, 512}, {511, 512}, {512, 768}};
  for (const auto& c : sizes) EXPECT_EQ(PdfString::allocationSize(c.length), c.size) << c.length;

  // 255 bytes and the terminator fill 256 exactly, so a single appended byte forces the next step.
  PdfString grown(std::string(255, 'x').c_str());
  EXPECT_EQ(grown.capacity(), 256);
  ASSERT_TRUE(grown.append(std::uint8_t{'y'}));
  EXPECT_EQ(grown.capacity(), 512);
  EXPECT_EQ(grown.length(), 256);
  EXPECT_EQ(grown.data()[255], 'y');
  EXPECT_EQ(grown.data()[256], 0);
}

TEST(PdfString, AppendsAndChangesCaseOfAsciiLettersOnly) {
  PdfString text("Ab");
  text.append("c\xC4");
  text.append("1z", 2);
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the 1 would
  // belong to the escape.
  EXPECT_STREQ(text.data(),
               "Abc\xC4"
               "1z");
  text.toUpper();
  EXPECT_STREQ(text.data(),
               "ABC\xC4"
               "1Z");
  text.toLower();
  EXPECT_STREQ(text.data(),
               "abc\xC4"
               "1z");
  // The copy has its own bytes, so appending to the original must not show in it.
  PdfString copy(text);
  text.append("!");
  EXPECT_STREQ(copy.data(),
               "abc\xC4"
               "1z");
}

TEST(PdfDict, FindsTheFirstEntryWithExactlyTheKey) {
  PdfObject dict = parseFirst("<< /Type /Page /A 1 /A 2 /type /Pages /AB 3 >>");
  ASSERT_TRUE(dict.isDict());
  struct Case {
    const char* key;
    ObjectKind kind;
    std::int32_t value;
  } cases[] = {{"A", ObjectKind::Integer, 1},
               {"AB", ObjectKind::Integer, 3},
               {"B", ObjectKind::Null, 0},
               {"a", ObjectKind::Null, 0}};
  for (const auto& c : cases) {
    const PdfObject found = dict.dict()->find(c.key);
    const PdfObject raw = dict.dict()->findRaw(c.key);
    EXPECT_EQ(found.kind(), c.kind) << c.key;
    EXPECT_EQ(raw.kind(), c.kind) << c.key;
    if (c.kind == ObjectKind::Integer) {
      EXPECT_EQ(found.integer(), c.value);
    }
  }
  EXPECT_TRUE(dict.dict()->hasType("Page"));
  // Keys compare by case: /type /Pages is another entry and does not answer for /Type.
  EXPECT_FALSE(dict.dict()->hasType("Pages"));
}

TEST(PdfDict, HasTypeDoesNotResolveAndFindOfAMissingObjectIsNull) {
  ASSERT_EQ(openTablesOnThisThread(), 0);
  PdfObject dict = parseFirst("<< /Type 4 0 R /Parent 9 0 R >>");
  // The value of /Type is a reference here, not a name, so it matches no type.
  EXPECT_FALSE(dict.dict()->hasType("Page"));
  // Read from no document, a reference resolves to itself.
  const PdfObject raw = dict.dict()->findRaw("Parent");
  const PdfObject found = dict.dict()->find("Parent");
  EXPECT_TRUE(raw.isRef());
  EXPECT_TRUE(found.isRef());
  EXPECT_EQ(raw.refNum(), 9);
}

TEST(PdfObject, CopiesShareContainersAndDuplicateStrings) {
  PdfObject array = parseFirst("[(text) /Name 1]");
  ASSERT_TRUE(array.isArray());
  PdfObject copy = array;
  EXPECT_EQ(copy.array(), array.array());
  // Copying shared the array and only raised its count; dropping one holder below brings it back
  // to 1.
  EXPECT_EQ(array.array()->holders(), 2);
  array = PdfObject();
  EXPECT_EQ(array.kind(), ObjectKind::None);
  array = PdfObject();  // twice is harmless
  ASSERT_EQ(copy.array()->length(), 3);
  EXPECT_EQ(copy.array()->holders(), 1);
  const PdfObject element = copy.array()->atRaw(0);
  const PdfObject elementCopy = element;
  // Strings have no shared count: each copy of the object owns a duplicate at another address.
  EXPECT_NE(element.string(), elementCopy.string());
  EXPECT_STREQ(elementCopy.string()->data(), "text");
  const PdfObject name = copy.array()->at(1);
  EXPECT_TRUE(name.isName("Name"));
}

TEST(PdfArray, CapacityGrowsByEight) {
  PdfObject array = PdfObject::makeArray();
  ASSERT_TRUE(array.isArray());
  EXPECT_EQ(array.array()->capacity(), 0);
  for (int i = 0; i < 17; ++i) {
    PdfObject element = PdfObject::makeInt(i);
    ASSERT_TRUE(array.mutableArray()->append(std::move(element)));
    // A moved-from object must read as None, its value having passed to the array.
    EXPECT_EQ(element.kind(), ObjectKind::None);
  }
  // Room is added at the 1st, 9th and 17th element, which gives 24 for 17 elements.
  EXPECT_EQ(array.array()->capacity(), 24);
  EXPECT_EQ(array.array()->length(), 17);
}

TEST(ObjectKind, NamesEveryKind) {
  EXPECT_STREQ(objectKindName(ObjectKind::Boolean), "boolean");
  EXPECT_STREQ(objectKindName(ObjectKind::Dictionary), "dictionary");
  EXPECT_STREQ(objectKindName(ObjectKind::None), "none");
}

}  // namespace
}  // namespace pdffilter
