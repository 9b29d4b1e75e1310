// The names font files give themselves, as the font map records them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/FontFileNames.h"
#include "support/FontFiles.h"

namespace pdffilter {
namespace {

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The name a whole file in memory gives, as the map reads it; "" for none.
std::string nameOf(const std::string& file) {
  FontNameTable table;
  char name[kFontNameSize] = {};
  switch (probeFontFile(bytes(file), file.size(), &table)) {
    case FontFileKind::Type1: return type1FontName(bytes(file), file.size(), name) ? name : "";
    case FontFileKind::Sfnt:
      if (table.offset > file.size() || table.length > file.size() - table.offset) return "";
      return sfntPostScriptName(bytes(file) + table.offset, table.length, name) ? name : "";
    case FontFileKind::NotAFont: break;
  }
  return "";
}

TEST(FontFileNames, NamesAsTheFilesGiveThem) {
  const std::string longName(kFontNameSize - 1, 'N');
  struct Case {
    const char* what;
    std::string file;
    std::string name;
  } cases[] = {
      {"Windows record", test::sfntFile({{3, "Sans-Bold"}}), "Sans-Bold"},
      {"Windows record over the Macintosh one", test::sfntFile({{1, "Mac-Name"}, {3, "Win-Name"}}), "Win-Name"},
      {"Macintosh record alone", test::sfntFile({{1, "Mac-Name"}}), "Mac-Name"},
      {"a name with a space", test::sfntFile({{3, "Bad Name"}}), ""},
      {"a name with a delimiter", test::sfntFile({{3, "Bad(Name"}}), ""},
      {"a name of 127 characters", test::sfntFile({{3, longName}}), longName},
      {"a name of 128 characters", test::sfntFile({{3, longName + "N"}}), ""},
      {"no records", test::sfntFile({}), ""},
      {"Type 1 text", test::type1File("Serif-Italic", false), "Serif-Italic"},
      {"Type 1 binary segment", test::type1File("Serif-Italic", true), "Serif-Italic"},
      {"Type 1 with another key first", "%!PS-AdobeFont-1.0\n/FontNameX /Wrong def /FontName /Right def", "Right"},
      {"Type 1 whose name is not a name", "%!PS-AdobeFont-1.0\n/FontName (Str) def", ""},
      {"Type 1 cut after the key", "%!PS-AdobeFont-1.0\n/FontName", ""},
      {"text that is no font", "%!PS-Adobe-3.0\n/FontName /Looks def", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameOf(c.file), c.name) << c.what;
}

// A file that gives no name leaves the name empty, whatever the buffer
// held before and however far the text looked like a name.
TEST(FontFileNames, NoNameLeavesTheNameEmpty) {
  const std::string tooLong(kFontNameSize, 'N');
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"Type 1 name of 128 characters", test::type1File(tooLong, false)},
      {"Type 1 name ended by a delimiter", "%!PS-AdobeFont-1.0\n/FontName /Good<Bad def"},
      {"sfnt name with a space after good characters", test::sfntFile({{3, "Good Bad"}})},
      {"sfnt name of 128 characters", test::sfntFile({{3, tooLong}})},
      {"Macintosh name with a delimiter", test::sfntFile({{1, "Good(Bad"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontNameTable table;
    char name[kFontNameSize];
    std::memset(name, '#', sizeof name);
    bool found = true;
    switch (probeFontFile(bytes(c.file), c.file.size(), &table)) {
      case FontFileKind::Type1: found = type1FontName(bytes(c.file), c.file.size(), name); break;
      case FontFileKind::Sfnt:
        ASSERT_LE(table.offset + table.length, c.file.size());
        found = sfntPostScriptName(bytes(c.file) + table.offset, table.length, name);
        break;
      case FontFileKind::NotAFont: FAIL() << "not recognised";
    }
    EXPECT_FALSE(found);
    EXPECT_EQ(name[0], 0);
  }
}

TEST(FontFileNames, TablesOutsideTheirBoundsAreNoName) {
  std::string file = test::sfntFile({{3, "Sans"}});
  FontNameTable table;
  ASSERT_EQ(probeFontFile(bytes(file), file.size(), &table), FontFileKind::Sfnt);
  // A record whose text runs past the table, and one past its storage.
  std::string table1 = file.substr(table.offset, table.length);
  char name[kFontNameSize];
  EXPECT_FALSE(sfntPostScriptName(bytes(table1), table1.size() - 1, name));
  std::string past = table1;
  past[6 + 10] = '\x7F';  // the record's offset into the storage
  EXPECT_FALSE(sfntPostScriptName(bytes(past), past.size(), name));
  // A directory cut short, and a naming table larger than is read.
  EXPECT_EQ(probeFontFile(bytes(file), 20, &table), FontFileKind::NotAFont);
  std::string huge = file;
  huge[12 + 12] = '\x01';  // length 0x01xxxxxx
  EXPECT_EQ(probeFontFile(bytes(huge), huge.size(), &table), FontFileKind::NotAFont);
}

}  // namespace
}  // namespace pdffilter
