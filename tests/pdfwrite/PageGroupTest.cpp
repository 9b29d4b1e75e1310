/*
 * Saves generated images as new PDF files through the save harness and compares the raw text of
 * the objects written for a page. Without encryption these are page 4, content 5 with its length
 * in 6, image 7 with its length in 8, and colour table 9 with its length in 10; an encryption
 * dictionary takes number 4 and moves them up by one. Image data arrives either as rows fetched
 * from the harness or as a ready block from BlockSource. That source keeps its state in static
 * members, so a test sets the block before saving and puts back a changed answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "pdfwrite/PageGroupWriter.h"
#include "pdfwrite/SaveHarness.h"
#include "pdfwrite/SecurityHandler.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::objectText;
using test::SaveHarness;
using test::streamData;

// The expected pixel bytes come straight from the test image without looking at rowOrder, so the
// same text serves for both storage orders.
std::string topDownRows(const test::TestImage& image) { return test::bytesText(image.rows); }

// The page size is pixels * 72 / resolution when the option is set, so 2550 pixels at 300 dpi give
// 612 points. Without the option one pixel is one point and the 300 dpi of the first case has no
// effect.
TEST(PageGroup, PageSizeAndContent) {
  struct Case {
    std::int32_t width, height, xResolution, yResolution;
    bool fromResolution;
    std::int32_t pointWidth, pointHeight;
  };
  const Case cases[] = {
      {612, 792, 300, 300, false, 612, 792},
      {2550, 3300, 300, 300, true, 612, 792},
      {300, 151, 0, 0, true, 144, 73},    // 0 counts as 150 dpi; 72.48 rounds up
      {100, 100, 96, 200, true, 75, 36},  // each direction on its own
  };
  for (const auto& c : cases) {
    test::TestImage image = test::makeImage(c.width, c.height, 1);
    image.xResolution = c.xResolution;
    image.yResolution = c.yResolution;
    SaveHarness save(image);
    if (c.fromResolution) save.record().optionFlags |= kOptionSizeFromResolution;
    ASSERT_EQ(save.save(), 1);
    const std::string file = save.file();
    const std::string w = std::to_string(c.pointWidth), h = std::to_string(c.pointHeight);
    EXPECT_EQ(objectText(file, 4), "4 0 obj\n<<\n/Type /Page\n/MediaBox [ 0 0 " + w + " " + h +
                                       " ]\n/Parent 3 0 R\n/Resources <<\n/XObject <<\n/Im1 7 0 R\n>>\n"
                                       "/ProcSet [ /PDF /ImageI ]\n>>\n/Contents 5 0 R\n>>\nendobj\n");
    const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im1 Do\nQ";
    EXPECT_EQ(objectText(file, 5), "5 0 obj\n<<\n/Length 6 0 R\n>>\nstream\n" + content + "\nendstream\nendobj\n");
    // The length counts the content operators alone; the line feed before endstream is not part of
    // it.
    EXPECT_EQ(objectText(file, 6), "6 0 obj\n" + std::to_string(content.size()) + "\nendobj\n");
    // The image keeps the pixel size.
    EXPECT_NE(
        objectText(file, 7).find("/Width " + std::to_string(c.width) + "\n/Height " + std::to_string(c.height) + "\n"),
        std::string::npos);
    // The 150 dpi used for a missing resolution is also stored back into the image description,
    // where it can be read after the save.
    if (c.xResolution == 0) {
      EXPECT_EQ(save.imageDescription().xResolution, 150);
      EXPECT_EQ(save.imageDescription().yResolution, 150);
    }
  }
  // 612 x 792 pixels: the content text is 30 bytes.
  SaveHarness letter(test::makeImage(612, 792, 1));
  ASSERT_EQ(letter.save(), 1);
  EXPECT_EQ(objectText(letter.file(), 6), "6 0 obj\n30\nendobj\n");
}

// The table object is written even where the image dictionary does not refer to it, as in the
// 24-bit and the 1-bit case here, so the object numbers are the same for all depths. The odd runs
// of blanks in the expected text belong to the exact bytes compared.
TEST(PageGroup, ImageDictionariesAndColourTables) {
  struct Case {
    std::int32_t bits;
    TextEncoding text;
    std::string dictionaryTail;  // from /BitsPerComponent through "stream\n"
    std::string tableHead;       // the colour table object through "stream\n"
  };
  const Case cases[] = {
      {24, TextEncoding::Binary, "/BitsPerComponent 8\n/Length 8 0 R\n/ColorSpace /DeviceRGB\n   >>\nstream\n",
       "9 0 obj\n<<\n/Length 10 0 R\n\n>>\nstream\n"},
      {4, TextEncoding::Binary,
       "/BitsPerComponent 4\n/Length 8 0 R\n/ColorSpace [ /Indexed /DeviceRGB 15 9 0 R ]\n   >>\nstream\n",
       "9 0 obj\n<<\n/Length 10 0 R\n\n>>\nstream\n"},
      {1, TextEncoding::Ascii85,
       "/BitsPerComponent 1\n/Length 8 0 R\n/ColorSpace [/DeviceGray]\n/Filter [ /ASCII85Decode   ]\n>>\nstream\n",
       "9 0 obj\n<<\n/Length 10 0 R\n/Filter [ /ASCII85Decode ]\n>>\nstream\n"},
      {8, TextEncoding::AsciiHex,
       "/BitsPerComponent 8\n/Length 8 0 R\n/ColorSpace [ /Indexed /DeviceRGB 255 9 0 R ]\n"
       "/Filter [ /ASCIIHexDecode  ]\n>>\nstream\n",
       "9 0 obj\n<<\n/Length 10 0 R\n/Filter [ /ASCIIHexDecode ]\n>>\nstream\n"},
  };
  for (const auto& c : cases) {
    test::TestImage image = test::makeImage(3, 2, c.bits);
    SaveHarness save(image);
    save.setText(c.text);
    ASSERT_EQ(save.save(), 1);
    const std::string file = save.file();
    const std::string dictionary = objectText(file, 7);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(dictionary.rfind("7 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Name /Im1\n/Width 3\n/Height 2\n", 0),
              0u);
    EXPECT_NE(dictionary.find(c.dictionaryTail), std::string::npos) << c.bits;
    // The image data is closed by a carriage return before endstream; the 18 characters are that
    // return, "endstream" and "endobj" with their line feeds.
    EXPECT_EQ(dictionary.substr(dictionary.size() - 18), "\rendstream\nendobj\n");
    EXPECT_EQ(objectText(file, 9).rfind(c.tableHead, 0), 0u) << c.bits;
    EXPECT_NE(objectText(file, 4).find(c.bits > 8 ? "/ImageC" : "/ImageI"), std::string::npos);

    // The table's bytes, decoded, and its length object.
    std::string stored = streamData(file, 9);
    // The length object gives the size as stored, after text encoding: a 4-bit table of 48 bytes
    // takes more than 48 in ASCII85 or hex.
    EXPECT_EQ(objectText(file, 10), "10 0 obj\n" + std::to_string(stored.size()) + "\nendobj\n");
    std::string table = c.text == TextEncoding::Ascii85    ? test::bytesText(test::decodeAscii85(stored))
                        : c.text == TextEncoding::AsciiHex ? test::bytesText(test::decodeHex(stored))
                                                           : stored;
    std::string expected;
    // An image of more than 8 bits has no colours to list, and its table stream holds the single
    // byte "A" instead of being empty.
    if (c.bits > 8) {
      expected = "A";
    } else {
      for (int i = 0; i < (1 << c.bits); ++i) {
        // Three bytes are taken from each colour entry, so 8 bits give 256 * 3 = 768 bytes.
        expected.append(reinterpret_cast<const char*>(image.colors[i]), 3);
      }
    }
    EXPECT_EQ(table, expected) << c.bits;
    if (c.bits > 8) {
      EXPECT_EQ(stored, "A");
    }
  }
}

TEST(PageGroup, BinaryOneBitTableIsWhiteThenBlack) {
  SaveHarness save(test::makeImage(9, 2, 1));
  ASSERT_EQ(save.save(), 1);
  // The explicit length of 6 is needed because the text holds zero bytes; without it the string
  // would end after the three 0xFF bytes.
  EXPECT_EQ(streamData(save.file(), 9), std::string("\xFF\xFF\xFF\0\0\0", 6));
}

// PDF image data starts with the top row. With rowOrder 1 the rows are fetched 0 to 4, with
// rowOrder 0 from 4 down to 0, and the stored pixels must come out the same.
TEST(PageGroup, RowsRunFromTheTopWhateverTheStorageOrder) {
  for (std::int32_t rowOrder : {1, 0}) {
    for (TextEncoding text : {TextEncoding::Binary, TextEncoding::Ascii85, TextEncoding::AsciiHex}) {
      test::TestImage image = test::makeImage(13, 5, 8, 11);
      image.rowOrder = rowOrder;
      SaveHarness save(image);
      save.setText(text);
      ASSERT_EQ(save.save(), 1);
      const std::string file = save.file();
      std::string stored = streamData(file, 7);
      EXPECT_EQ(objectText(file, 8), "8 0 obj\n" + std::to_string(stored.size()) + "\nendobj\n");
      std::string rows = text == TextEncoding::Ascii85    ? test::bytesText(test::decodeAscii85(stored))
                         : text == TextEncoding::AsciiHex ? test::bytesText(test::decodeHex(stored))
                                                          : stored;
      EXPECT_EQ(rows, topDownRows(image)) << rowOrder;
      if (text == TextEncoding::AsciiHex) {
        EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 5);  // one line per row
        // A row of 13 pixels at 8 bits is 13 bytes, or 26 hex digits, so the first line feed is at
        // index 26.
        EXPECT_EQ(stored.find("\n"), 26u);
      }
      const std::vector<std::int32_t> expected =
          rowOrder == 1 ? std::vector<std::int32_t>{0, 1, 2, 3, 4} : std::vector<std::int32_t>{4, 3, 2, 1, 0};
      EXPECT_EQ(save.log().fetchedRows, expected);
    }
  }
}

// One row is 22000 * 3 = 66000 bytes, more than a 16-bit count can hold, and three rows make
// 198000.
TEST(PageGroup, RowsWiderThan65535Bytes) {
  test::TestImage image = test::makeImage(22000, 3, 24, 5);
  SaveHarness save(image);
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();
  EXPECT_EQ(objectText(file, 8), "8 0 obj\n198000\nendobj\n");
  EXPECT_EQ(streamData(file, 7), topDownRows(image));
}

// A compressed-data source handing the writer a block made by the test.
struct BlockSource {
  static std::vector<std::uint8_t> block;
  static std::int32_t answer;
  static int released;
  // The block is filled in even when the answer is a failure. It points into the static vector,
  // which must therefore stay unchanged until the save has returned.
  static Result obtain(PdfWriter&, CompressedImageSource::Block* out) {
    out->data = block.data();
    out->length = static_cast<std::uint32_t>(block.size());
    return passOn(answer);
  }
  static void release(PdfWriter&, CompressedImageSource::Block*) { ++released; }
  static constexpr CompressedImageSource kSource = {obtain, release};
};
std::vector<std::uint8_t> BlockSource::block;
std::int32_t BlockSource::answer = 1;
int BlockSource::released = 0;

TEST(PageGroup, CompressedDataPath) {
  BlockSource::block.assign(3000, 0);
  for (std::size_t i = 0; i < BlockSource::block.size(); ++i) {
    // The pattern repeats after 251 bytes, a length that does not divide evenly into powers of
    // two, so a piece lost or repeated at a buffer boundary shows up in the comparison.
    BlockSource::block[i] = static_cast<std::uint8_t>(i * 7 % 251);
  }
  const std::string raw = test::bytesText(BlockSource::block);
  for (bool encrypt : {false, true}) {
    for (TextEncoding text : {TextEncoding::Binary, TextEncoding::Ascii85, TextEncoding::AsciiHex}) {
      SaveHarness save(test::makeImage(1728, 4, 1), kSavePdfFaxG4);
      save.setText(text);
      if (encrypt) save.setPasswords("u", nullptr, true);
      BlockSource::released = 0;
      ASSERT_EQ(save.save(&BlockSource::kSource), 1);
      EXPECT_EQ(BlockSource::released, 1);
      const std::string file = save.file();
      // The encryption dictionary is object 4, which moves the image from 7 to 8.
      const int image = encrypt ? 8 : 7;
      std::string stored = streamData(file, image);
      EXPECT_EQ(objectText(file, image + 1),
                std::to_string(image + 1) + " 0 obj\n" + std::to_string(stored.size()) + "\nendobj\n");
      if (encrypt) {
        SecurityHandler security;
        // The permission bits go into the key, so this value must equal the one the save used for
        // its default permissions; another value would give unreadable data.
        setUpSecurity(security, "u", nullptr, true, static_cast<std::int32_t>(0xFFFFF0C0u));
        // Applying the cipher a second time restores the data. The key also depends on the object
        // number, hence the image's own number here. Encryption comes after text encoding, so
        // decryption must come before the decoding below.
        encryptObjectData(security, image, 0, reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
      }
      switch (text) {
        case TextEncoding::Binary: EXPECT_EQ(stored, raw); break;
        case TextEncoding::Ascii85:
          EXPECT_EQ(test::bytesText(test::decodeAscii85(stored)), raw);
          EXPECT_EQ(stored.find('\n'), 71u);  // the block form's first line is shorter
          EXPECT_EQ(stored.substr(stored.size() - 3), "~>\n");
          break;
        case TextEncoding::AsciiHex:
          // A block in hex is 3000 * 2 = 6000 digits with no line feeds, unlike fetched rows,
          // which get one line each.
          EXPECT_EQ(stored.size(), 6000u);
          EXPECT_EQ(test::bytesText(test::decodeHex(stored)), raw);
          break;
      }
    }
  }
  // G4 with ASCII85: the parameters and the filter line.
  SaveHarness save(test::makeImage(1728, 4, 1), kSavePdfFaxG4);
  save.setText(TextEncoding::Ascii85);
  ASSERT_EQ(save.save(&BlockSource::kSource), 1);
  EXPECT_NE(objectText(save.file(), 7)
                .find("/BitsPerComponent 1\n/Length 8 0 R\n/ColorSpace [/DeviceGray]\n"
                      "/DecodeParms [ null <<\n/K -1\n/Columns 1728\n>> ]\n"
                      "/Filter [ /ASCII85Decode   /CCITTFaxDecode ]\n>>\nstream\n"),
            std::string::npos);
  // Fax images: the table is black then white.
  EXPECT_EQ(test::decodeAscii85(streamData(save.file(), 9)), (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}));
}

// Filters and their parameters are paired by position, so a text filter in front of the fax filter
// needs a null entry in /DecodeParms. One-dimensional G3 leaves /K out, since its default of 0
// means just that. JPEG images name a device colour space, while LZW and JBIG2 refer to the colour
// table in object 9.
TEST(PageGroup, CompressedFilterLines) {
  struct Case {
    std::int32_t format, bits, quality;
    TextEncoding text;
    std::string lines;
  };
  const Case cases[] = {
      {kSavePdfFaxG3TwoD, 1, 0, TextEncoding::Binary,
       "/DecodeParms [   <<\n/K 1\n/Columns 8\n>> ]\n/Filter [  /CCITTFaxDecode ]\n>>\nstream\n"},
      {kSavePdfFaxG3OneD, 1, 0, TextEncoding::AsciiHex,
       "/DecodeParms [ null <<\n/Columns 8\n>> ]\n/Filter [ /ASCIIHexDecode  /CCITTFaxDecode ]\n>>\nstream\n"},
      {kSavePdfJpeg, 24, 75, TextEncoding::Ascii85,
       "/ColorSpace /DeviceRGB\n/Filter [ /ASCII85Decode   /DCTDecode ]\n>>\nstream\n"},
      {kSavePdfJpeg, 8, 0, TextEncoding::Binary,
       "/BitsPerComponent 8\n/Length 8 0 R\n/ColorSpace /DeviceGray\n"
       "/Filter [  /DCTDecode ]\n>>\nstream\n"},
      {kSavePdfLzw, 4, 0, TextEncoding::Binary,
       "/Indexed /DeviceRGB 15 9 0 R ]\n/Filter [  /LZWDecode ]\n>>\nstream\n"},
      {kSavePdfJbig2, 1, 0, TextEncoding::Binary,
       "/BitsPerComponent 1\n/Length 8 0 R\n/ColorSpace [ /Indexed /DeviceRGB 1 9 0 R ]\n"
       "/Filter [  /JBIG2Decode ]\n>>\nstream\n"},
  };
  // These ten bytes are not meant to be decodable in the formats below; the test reads the
  // dictionary text and leaves the stream alone.
  BlockSource::block.assign(10, 0x55);
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(8, 2, c.bits), c.format);
    save.record().qualityFactor = c.quality;
    save.setText(c.text);
    ASSERT_EQ(save.save(&BlockSource::kSource), 1) << c.format;
    EXPECT_NE(objectText(save.file(), 7).find(c.lines), std::string::npos) << c.format << "\n"
                                                                           << objectText(save.file(), 7);
  }
}

// An encrypted JBIG2 page keeps its colour table binary whatever the text
// encoding (an ASCII85 table there stalls Ghostscript 10.0); its image and
// every unencrypted table keep the text filter.
TEST(PageGroup, EncryptedJbig2ColourTableIsBinary) {
  BlockSource::block.assign(10, 0x55);
  for (bool encrypt : {false, true}) {
    for (TextEncoding text : {TextEncoding::Ascii85, TextEncoding::AsciiHex}) {
      test::TestImage image = test::makeImage(8, 2, 1);
      SaveHarness save(image, kSavePdfJbig2);
      save.setText(text);
      if (encrypt) save.setPasswords("u", nullptr, true);
      ASSERT_EQ(save.save(&BlockSource::kSource), 1);
      const std::string file = save.file();
      // Objects 5 to 11, or 6 to 12 after the encryption dictionary.
      const int table = encrypt ? 10 : 9;
      const std::string dictionary = objectText(file, table);
      const bool filtered = dictionary.find("/Filter") != std::string::npos;
      EXPECT_EQ(filtered, !encrypt) << dictionary;
      // The image is two numbers before its table, with its length object in between.
      EXPECT_NE(objectText(file, table - 2).find(text == TextEncoding::Ascii85 ? "/ASCII85Decode" : "/ASCIIHexDecode"),
                std::string::npos);
      if (!encrypt) continue;
      std::string stored = streamData(file, table);
      // Two colours of three bytes make 6, the size without any text encoding.
      EXPECT_EQ(objectText(file, table + 1), std::to_string(table + 1) + " 0 obj\n6\nendobj\n");
      SecurityHandler security;
      setUpSecurity(security, "u", nullptr, true, static_cast<std::int32_t>(0xFFFFF0C0u));
      encryptObjectData(security, table, 0, reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
      std::string expected;
      for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 3; ++c) expected += static_cast<char>(image.colors[i][c]);
      }
      EXPECT_EQ(stored, expected);
    }
  }
}

TEST(PageGroup, CompressedSourceFailureIsTheResult) {
  BlockSource::block.assign(10, 0x55);
  BlockSource::answer = -723;
  BlockSource::released = 0;
  SaveHarness save(test::makeImage(8, 2, 1), kSavePdfFaxG4);
  EXPECT_EQ(save.save(&BlockSource::kSource), -723);
  // The writer calls release once even though obtain failed, so a source can free what it had set
  // up before the failure.
  EXPECT_EQ(BlockSource::released, 1);
  // The answer is static and would make later saves through this source fail. The checks above are
  // EXPECTs, which do not leave the test, so this line is reached even when one of them fails.
  BlockSource::answer = 1;
  // Nothing of the unfinished file is left.
  EXPECT_FALSE(save.fileExists());
  EXPECT_TRUE(test::folderEntries(save.folder()).empty());
}

}  // namespace
}  // namespace pdffilter
