/*
 * Checks how a cross-reference table is read, repaired, rebuilt and refused, using small PDF files
 * put together in memory. A test writes objects and a section with PdfFileBuilder, or damages the
 * finished bytes, then opens them through OpenTable and loads numbered objects. The integers
 * stored in the objects show which offset, section or generation was used, and -1 stands for no
 * such integer. Because a damaged table can still give the right values after a rebuild, many
 * tests also ask rebuilt() which of the two paths was taken.
 */
#include "pdfread/TableLink.h"
#include "pdfread/XRefTable.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "pdfread/MemoryFile.h"
#include "pdfread/OpenTable.h"
#include "pdfread/ParsedObject.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter {
namespace {

using test::MemoryFile;
using test::OpenTable;
using test::PdfFileBuilder;

// Object 1 is the catalog and each object i from 2 to count holds i * 100, so a loaded value tells
// which object it came from. Size is count + 1 because entry 0 counts too: numbersFile(5) declares
// 6. trailerExtra goes inside the trailer dictionary, as the encryption tests need.
std::string numbersFile(int count, const std::string& trailerExtra = "") {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  for (int i = 2; i <= count; ++i) b.object(i, std::to_string(i * 100));
  b.section("/Size " + std::to_string(count + 1) + " /Root 1 0 R " + trailerExtra);
  return b.bytes();
}

// A rebuilt table grows in steps of 256 entries, while the sections tested with this helper
// declare small sizes such as 6. A file whose trailer declared exactly 256 would be mistaken for a
// rebuilt one, so new tests must keep off multiples of that number.
bool rebuilt(XRefTable& table) { return table.size() % 256 == 0 && table.size() > 0; }

TEST(XRefTable, ReadsSectionsAndLoadsObjects) {
  OpenTable table(numbersFile(5));
  ASSERT_TRUE(table->ok());
  EXPECT_TRUE(table->link()->resolving()) << "a usable table resolves its references";
  EXPECT_EQ(table->size(), 6);
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table->rootNum(), 1);
  EXPECT_EQ(table.integerObject(3), 300);
  EXPECT_EQ(table.integerObject(5), 500);
  EXPECT_EQ(table.integerObject(3, 1), -1);  // another generation
  // The table has numbers 0 to 5, so 6 is the first one past its end.
  EXPECT_EQ(table.integerObject(6), -1);
  EXPECT_EQ(table.integerObject(-1), -1);
  EXPECT_FALSE(table->encrypted());
}

TEST(XRefTable, EntryLineEndsOfAnyKindAreTwentyBytes) {
  // Entries are found by position, 18 bytes of fields and 2 of line end. A line end read as one
  // byte would shift every later entry, so object 2 would not be found without a rebuild.
  for (const char* lineEnd : {" \n", " \r", "\r\n"}) {
    PdfFileBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object(2, "42");
    b.section("/Size 3 /Root 1 0 R", lineEnd);
    OpenTable table(b.bytes());
    ASSERT_TRUE(table->ok());
    EXPECT_FALSE(rebuilt(*table));
    EXPECT_EQ(table.integerObject(2), 42);
  }
}

TEST(XRefTable, UsesTheLastStartxrefOfTheTail) {
  std::string bytes = numbersFile(3);
  // An earlier startxref in the last kilobyte, pointing nowhere useful.
  bytes.insert(bytes.rfind("xref\n0 1"), "%startxref 7\n");
  // The inserted comment line is 13 bytes long and moves the section by as much, so the old final
  // offset no longer fits. Without a new one the file would be rebuilt and the test would not show
  // which startxref was read.
  std::string fixed;
  {
    // Re-point the final startxref after the insertion.
    std::size_t at = bytes.rfind("xref\n0 1");
    std::size_t tail = bytes.rfind("startxref\n");
    fixed = bytes.substr(0, tail) + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  }
  OpenTable table(fixed);
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table.integerObject(3), 300);
}

// The subsection claims to start at 1, but its first entry is the free one of generation 65535
// that belongs to number 0. Taken literally, each object would get its predecessor's entry. The
// table has to move all three down by one, so that entry 1 holds the catalog's offset again.
TEST(XRefTable, RepairsAFirstSubsectionNumberedFromOne) {
  PdfFileBuilder b;
  std::size_t one = b.object(1, "<< /Type /Catalog >>");
  std::size_t two = b.object(2, "77");
  std::size_t at = b.size();
  b.raw("xref\n1 3\n" + PdfFileBuilder::entry(0, 65535, 'f') + PdfFileBuilder::entry(one, 0, 'n') +
        PdfFileBuilder::entry(two, 0, 'n') + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) +
        "\n%%EOF\n");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table->entry(0).generation, 65535);
  EXPECT_EQ(table->entry(1).offset, static_cast<std::int32_t>(one));
  EXPECT_EQ(table.integerObject(2), 77);
}

// Object 2 is written twice, with 1 and then 2, and the second section points back to the first
// through Prev. The older section may fill in object 3, but must not overwrite the newer entry for
// object 2.
TEST(XRefTable, NewestSectionWinsAndPrevChainsAreFollowed) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "1");
  b.object(3, "3");
  std::size_t first = b.section("/Size 4 /Root 1 0 R");
  b.object(2, "2");
  b.section("/Size 4 /Root 1 0 R /Prev " + std::to_string(first));
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table.integerObject(2), 2);
  EXPECT_EQ(table.integerObject(3), 3);  // only in the older section
}

TEST(XRefTable, PrevChainThatComesBackEndsThere) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "5");
  // Taken just before the section is written, this is the section's own offset, so its Prev leads
  // back to itself. A reader that kept following Prev without noticing would not come to an end.
  std::size_t at = b.size();
  b.section("/Size 3 /Root 1 0 R /Prev " + std::to_string(at));
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table.integerObject(2), 5);
}

TEST(XRefTable, EntriesBeyondTheTrailersSizeAreNotStored) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  // The section lists 300 entries, all with the same offset, under a trailer whose Size is 2. The
  // count stays at 3, and number 250 loads nothing although the section has a line for it.
  std::size_t at = b.size();
  std::string entries;
  for (int i = 0; i < 300; ++i) entries += PdfFileBuilder::entry(9, 0, 'n');
  b.raw("xref\n0 300\n" + entries + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) +
        "\n%%EOF\n");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  EXPECT_EQ(table->entryCount(), 3);
  EXPECT_EQ(table.integerObject(250), -1);
}

TEST(XRefTable, BrokenSectionsAreRebuiltFromObjectHeaders) {
  std::string good = numbersFile(4);
  std::size_t xref = good.rfind("xref\n0 1");
  // Starting 30 bytes into the section skips its heading and the free entry for number 0, so the
  // match is the first entry in use. Adding 1 steps over the space to the type letter itself.
  std::size_t entryType = good.find(" n", xref + 30) + 1;
  std::string badType = good;
  badType[entryType] = 'x';
  std::string noKeyword = good;
  noKeyword.replace(xref, 4, "xreg");
  std::string zeroStart = good.substr(0, good.rfind("startxref\n")) + "startxref\n0\n%%EOF\n";
  std::string wrongStart =
      good.substr(0, good.rfind("startxref\n")) + "startxref\n" + std::to_string(xref + 3) + "\n%%EOF\n";
  // Forty bytes reach into the entries but not to the trailer, so no Root survives. In noStartxref
  // below the trailer is still there, which is why that file can be rebuilt into a usable table
  // and this one cannot.
  std::string truncated = good.substr(0, xref + 40);
  std::string noStartxref = good.substr(0, good.rfind("startxref"));
  std::string hugeSize = numbersFile(4);
  hugeSize.replace(hugeSize.find("/Size 5"), 7, "/Size 2147483647");
  std::string negativeSize = numbersFile(4);
  negativeSize.replace(negativeSize.find("/Size 5"), 7, "/Size -5");
  std::string negativeStart = good.substr(0, good.rfind("startxref\n")) + "startxref\n-40\n%%EOF\n";

  struct Case {
    const char* name;
    std::string bytes;
    bool needsTrailer;
  } cases[] = {{"bad type", badType, false},
               {"no keyword", noKeyword, false},
               {"startxref 0", zeroStart, false},
               {"wrong startxref", wrongStart, false},
               {"huge size", hugeSize, false},
               {"negative size", negativeSize, false},
               {"negative startxref", negativeStart, false},
               {"no startxref", noStartxref, false},
               {"truncated", truncated, true}};
  for (const auto& c : cases) {
    OpenTable table(c.bytes);
    // A rebuild finds objects by their headers but still needs a trailer to learn which one is the
    // catalog. Without it the table is not ok and its link must not resolve references.
    if (c.needsTrailer) {
      // The trailer was cut off: nothing names the catalog.
      EXPECT_FALSE(table->ok()) << c.name;
      EXPECT_FALSE(table->link()->resolving());
      continue;
    }
    ASSERT_TRUE(table->ok()) << c.name;
    EXPECT_TRUE(rebuilt(*table)) << c.name;
    EXPECT_EQ(table.integerObject(2), 200) << c.name;
    EXPECT_EQ(table.integerObject(4), 400) << c.name;
  }
}

// A table holds the entries the file lists, not the numbers it claims: a
// Size of 8,388,607 or one object numbered 8,388,600 costs what three
// entries cost.
TEST(XRefTable, MemoryFollowsTheEntriesListed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap figures";
#elif defined(_WIN32)
  GTEST_SKIP() << "the Windows C run-time keeps no heap figures";
#else
  // The two files reach a high count in different ways: the first through the Size in its trailer,
  // the second, which has no section at all, through an object number met while rebuilding.
  std::string claimsSize = test::simplePdf(1);
  claimsSize.replace(claimsSize.find("/Size 4"), 7, "/Size 8388607");
  const std::string claimsNumber =
      "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n8388600 0 obj 42 endobj\ntrailer << /Root 1 0 R >>\n";
  for (const std::string& bytes : {claimsSize, claimsNumber}) {
    // Both figures are needed, since glibc serves large requests by mapping memory, counted in
    // hblkhd and not in uordblks. A flat array of entries would be just such a request.
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    OpenTable table(bytes);
    const std::size_t whileOpen = mallinfo2().uordblks + mallinfo2().hblkhd;
    ASSERT_TRUE(table->ok());
    // Number 8,388,600 needs a count of at least 8,388,601, as numbers start at 0. Even at one
    // byte per entry a flat array would take about 8 MB, far over the 1 MiB allowed below.
    EXPECT_GE(table->entryCount(), 8388601);
    EXPECT_LT(whileOpen - before, std::size_t{1} << 20);
  }
  OpenTable table(claimsNumber);
  EXPECT_EQ(table.integerObject(8388600), 42);
  // The number just below the listed one lies within the count but has no entry, and so must load
  // nothing.
  EXPECT_EQ(table.integerObject(8388599), -1);
#endif
}

TEST(XRefTable, RebuildReadsATrailerWrittenAgainstItsKeyword) {
  for (const char* trailer :
       {"trailer<</Root 1 0 R>>\n", "trailer\n<< /Root 1 0 R >>\n", "trailer << /Root 1 0 R >>\n"}) {
    SCOPED_TRACE(trailer);
    OpenTable table(std::string("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n2 0 obj 200 endobj\n") + trailer);
    ASSERT_TRUE(table->ok());
    EXPECT_EQ(table->rootNum(), 1);
    EXPECT_EQ(table.integerObject(2), 200);
  }
}

// For object 5 both headers have generation 0 and the later one wins. For object 6 generation 1
// wins although generation 0 comes after it, so order decides only between equal generations.
TEST(XRefTable, RebuildKeepsTheLastHeaderAndTheHighestGeneration) {
  std::string bytes =
      "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"
      "5 0 obj 1 endobj\n5 0 obj 2 endobj\n"
      "6 1 obj 61 endobj\n6 0 obj 60 endobj\n"
      "   7 0 obj 7 endobj\n"
      "8 0obj 8 endobj\n8\t0  obj 80 endobj\n"
      "99999999 0 obj 9 endobj\n"
      "600 0 obj 600 endobj\n"
      "trailer << /Root 1 0 R >>\n";
  OpenTable table(bytes);
  ASSERT_TRUE(table->ok());
  // Object 600 needs 601 entries, which rounds up to 3 * 256 = 768. The header numbered 99999999
  // must be passed over, or the size would be far larger.
  EXPECT_EQ(table->size(), 768);
  EXPECT_EQ(table.integerObject(5), 2);
  EXPECT_EQ(table.integerObject(6, 1), 61);
  EXPECT_EQ(table.integerObject(6, 0), -1);
  EXPECT_EQ(table.integerObject(7), -1);  // a line starting with spaces is no header
  // The value 80 shows that a tab and a double space between the parts of a header are accepted.
  EXPECT_EQ(table.integerObject(8), 80);
  EXPECT_EQ(table.integerObject(600), 600);
}

TEST(XRefTable, LoadObjectChecksTheHeaderAtTheOffset) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  std::size_t two = b.object(2, "22");
  b.object(3, "33");
  std::size_t at = b.size();
  // Entry 3 points at object 2's header.
  b.raw("xref\n0 4\n" + PdfFileBuilder::entry(0, 65535, 'f') + PdfFileBuilder::entry(9, 0, 'n') +
        PdfFileBuilder::entry(two, 0, 'n') + PdfFileBuilder::entry(two, 0, 'n') +
        "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  // Asked for before object 3, so that this value is read ahead of the load that finds the wrong
  // header.
  EXPECT_EQ(table.integerObject(2), 22);
  // Object 2's header is not taken for object 3: the table is rebuilt and
  // object 3 found where it is.
  EXPECT_EQ(table.integerObject(3), 33);
}

// A stream's Length must be known before its data can be read, so a Length held in another object
// makes one load start a second. Object 2 names itself, and 3 and 4 name each other. Such a load
// has to end in an Error object instead of recursing without end.
TEST(XRefTable, AnObjectWhoseReadingNeedsItselfIsNull) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "<< /Length 2 0 R >> stream\nabc\nendstream");
  b.object(3, "<< /Length 4 0 R >> stream\nabc\nendstream");
  b.object(4, "<< /Length 3 0 R >> stream\nabc\nendstream");
  b.object(5, "<< /Length 6 0 R >> stream\nabc\nendstream");
  b.object(6, "3");
  b.section("/Size 7 /Root 1 0 R");
  OpenTable table(b.bytes());
  ASSERT_TRUE(table->ok());
  for (int num : {2, 3, 4}) {
    PdfObject o = table->loadObject(num, 0);
    EXPECT_EQ(o.kind(), ObjectKind::Error) << num;
  }
  // The counterpart: object 5 also takes its Length from another object, but 6 is a plain integer,
  // so the nested load succeeds. The guard must not forbid nested loads as such.
  PdfObject indirect = table->loadObject(5, 0);
  EXPECT_TRUE(indirect.isStream());
}

TEST(XRefTable, OffsetsCountFromTheShiftedStart) {
  std::string junk(600, 'j');
  // The offsets in the file were written before the 600 bytes of junk went in front of it. Counted
  // from the first byte they would miss by 600 and force a rebuild, which the check below rules
  // out.
  OpenTable table(junk + numbersFile(3), nullptr, 600);
  ASSERT_TRUE(table->ok());
  EXPECT_FALSE(rebuilt(*table));
  EXPECT_EQ(table.integerObject(3), 300);
}

std::string encryptedFile(const std::string& encrypt,
                          const std::string& id = "/ID [<00112233445566778899aabbccddeeff> <00>]") {
  return numbersFile(2, "/Encrypt " + encrypt + " " + id);
}

// 64 hexadecimal digits make 32 bytes, so both strings have the length the table asks of them and
// their cases fail for other reasons.
const std::string kO = "<" + std::string(64, 'a') + ">";
const std::string kU = "<" + std::string(64, 'b') + ">";

// Each file must be reported as encrypted even though it is refused, so that a caller can tell it
// from a broken one. The key length is Length / 8, or 5 bytes without a Length: 128 gives 16, 256
// gives 32, and 7 rounds down to 0.
TEST(XRefTable, EncryptDictionariesThatCannotBeCheckedAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t keyLength;
  } cases[] = {
      {"no U", encryptedFile("<< /R 2 /O " + kO + " /P -4 >>"), 5},
      {"short O", encryptedFile("<< /R 2 /O <aa> /U " + kU + " /P -4 >>"), 5},
      {"no ID", encryptedFile("<< /R 2 /O " + kO + " /U " + kU + " /P -4 >>", ""), 5},
      {"ID not a string", encryptedFile("<< /R 2 /O " + kO + " /U " + kU + " /P -4 >>", "/ID [1 2]"), 5},
      {"no R", encryptedFile("<< /O " + kO + " /U " + kU + " /P -4 /Length 128 >>"), 16},
      {"R a name", encryptedFile("<< /R /Three /O " + kO + " /U " + kU + " /P -4 >>"), 5},
      {"key too long", encryptedFile("<< /R 3 /O " + kO + " /U " + kU + " /P -4 /Length 256 >>"), 32},
      {"key too short", encryptedFile("<< /R 3 /O " + kO + " /U " + kU + " /P -4 /Length 7 >>"), 0},
      {"wrong password", encryptedFile("<< /R 3 /O " + kO + " /U " + kU + " /P -4 /Length 128 >>"), 16},
  };
  for (const auto& c : cases) {
    OpenTable table(c.bytes);
    EXPECT_FALSE(table->ok()) << c.name;
    EXPECT_TRUE(table->encrypted()) << c.name;
    EXPECT_EQ(table->keyLength(), c.keyLength) << c.name;
    EXPECT_FALSE(table->link()->resolving()) << c.name;
  }
}

// The dictionary sits in object 2, so it has to be loaded while the table is still being opened.
// encrypted() shows that it was found, and ok() is false because U does not fit the key, as in the
// wrong password case above.
TEST(XRefTable, AnIndirectEncryptDictionaryIsLoadedThroughTheTable) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog >>");
  b.object(2, "<< /Filter /Standard /R 2 /O " + kO + " /U " + kU + " /P -4 >>");
  b.section("/Size 3 /Root 1 0 R /Encrypt 2 0 R /ID [<00> <00>]");
  OpenTable table(b.bytes());
  EXPECT_TRUE(table->encrypted());
  EXPECT_FALSE(table->ok());
}

}  // namespace
}  // namespace pdffilter
