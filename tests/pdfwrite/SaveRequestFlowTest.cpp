/*
 * Checks how a save request is accepted, refused or broken off, by its return code and by what is
 * left on disk. The first group covers the choices made before image data is written: encoding,
 * flags, the host's image description and the target file. The second makes writes, row fetches or
 * allocations fail part-way. Except for the encoding table, which calls chooseEncoding directly,
 * the tests set up a SaveHarness, arm any fault before save(), and then compare the result, the
 * release count and the file. Failure cases also check that open files return to their earlier
 * number where a target is involved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/SaveHarness.h"
#include "pdfwrite/SaveSetUp.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::SaveHarness;

// Calls the choice directly, without a file. Quality matters only for some rows: 24-bit
// kSavePdfJpeg is refused at quality 0 and accepted at 50, while 8-bit takes 0.
TEST(SaveSetUp, FormatAndDepthTable) {
  struct Case {
    std::int32_t format, bits, quality;
    bool accepted;
    ImageEncoding encoding;
    std::int32_t dctVariant;
  };
  const Case cases[] = {
      {kSavePdf, 1, 0, true, ImageEncoding::Plain, 0},
      {kSavePdf, 2, 0, true, ImageEncoding::Plain, 0},
      {kSavePdf, 4, 0, true, ImageEncoding::Plain, 0},
      {kSavePdf, 8, 0, true, ImageEncoding::Plain, 0},
      {kSavePdf, 24, 0, true, ImageEncoding::Plain, 0},
      {kSavePdf, 16, 0, false, ImageEncoding::Plain, 0},
      {kSavePdf, 32, 0, false, ImageEncoding::Plain, 0},
      {kSavePdfFaxG3OneD, 1, 0, true, ImageEncoding::FaxG3OneD, 0},
      {kSavePdfFaxG3OneD, 8, 0, false, ImageEncoding::FaxG3OneD, 0},
      {kSavePdfFaxG3TwoD, 1, 0, true, ImageEncoding::FaxG3TwoD, 0},
      {kSavePdfFaxG4, 1, 0, true, ImageEncoding::FaxG4, 0},
      {kSavePdfFaxG4, 4, 0, false, ImageEncoding::FaxG4, 0},
      {kSavePdfJpeg, 8, 0, true, ImageEncoding::Dct, 0},
      {kSavePdfJpeg, 24, 0, false, ImageEncoding::Dct, 1},
      {kSavePdfJpeg, 24, 50, true, ImageEncoding::Dct, 1},
      {kSavePdfJpeg, 4, 50, false, ImageEncoding::Dct, 0},
      {kSavePdfJpeg422, 8, 0, true, ImageEncoding::Dct, 2},
      {kSavePdfJpeg422, 24, 1, true, ImageEncoding::Dct, 2},
      {kSavePdfJpeg411, 24, 9, true, ImageEncoding::Dct, 3},
      {kSavePdfJpeg411, 1, 9, false, ImageEncoding::Dct, 3},
      {kSavePdfLzw, 2, 0, true, ImageEncoding::Lzw, 0},
      {kSavePdfLzw, 24, 0, true, ImageEncoding::Lzw, 0},
      {kSavePdfJbig2, 1, 0, true, ImageEncoding::Jbig2, 0},
      {kSavePdfJbig2, 8, 0, false, ImageEncoding::Jbig2, 0},
      {145, 1, 0, false, ImageEncoding::Plain, 0},
      {153, 8, 0, false, ImageEncoding::Plain, 0},
  };
  for (const auto& c : cases) {
    ImageEncoding encoding = ImageEncoding::Plain;
    std::int32_t variant = 0;
    EXPECT_EQ(chooseEncoding(c.format, c.bits, c.quality, &encoding, &variant), c.accepted)
        << c.format << " " << c.bits;
    // For a refused row the outputs are not compared, so its encoding and variant columns carry no
    // expectation.
    if (c.accepted) {
      EXPECT_EQ(encoding, c.encoding) << c.format;
      // The variant has a meaning here only for Dct; rows with other encodings list 0 without a
      // check.
      if (encoding == ImageEncoding::Dct) {
        EXPECT_EQ(variant, c.dctVariant) << c.format << " " << c.bits;
      }
    }
  }
}

TEST(SaveSetUp, RefusedCombinationLeavesTheFileAlone) {
  for (bool exists : {false, true}) {
    SaveHarness save(test::makeImage(4, 4, 24), kSavePdfJpeg);  // 24-bit JPEG with quality 0
    // Written after the harness exists, because the harness chooses the path in its own scratch
    // folder.
    if (exists) test::writeWholeFile(save.path(), test::bytesOf("not touched"));
    EXPECT_EQ(save.save(), -13);
    // The refusal comes before prepareImage, so there is nothing to release either.
    EXPECT_EQ(save.log().prepared, 0);
    EXPECT_EQ(save.fileExists(), exists);
    if (exists) {
      EXPECT_EQ(save.file(), "not touched");
    }
  }
}

// With both flags set, ASCII85 wins. With neither, the dictionary must close straight before the
// stream.
TEST(SaveSetUp, TextEncodingFromTheOptionFlags) {
  struct Case {
    std::int32_t flags;
    const char* filter;
  };
  const Case cases[] = {
      {0, "   >>\nstream\n"},
      {kOptionAscii85, "/ASCII85Decode"},
      {kOptionAsciiHex, "/ASCIIHexDecode"},
      {kOptionAscii85 | kOptionAsciiHex, "/ASCII85Decode"},
  };
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(4, 4, 8));
    save.record().optionFlags = c.flags;
    ASSERT_EQ(save.save(), 1);
    // Object 7 is the image in these files, so its text holds the filter entry.
    EXPECT_NE(test::objectText(save.file(), 7).find(c.filter), std::string::npos) << c.flags;
  }
}

// A 24-bit image with an encoding other than plain gets 0x1000 added to its save flags; 8-bit JPEG
// does not.
TEST(SaveSetUp, CompressedColourImagesAreFlaggedBeforeTheyArePrepared) {
  struct Case {
    std::int32_t format, bits, quality;
    bool flagged;
  };
  const Case cases[] = {
      {kSavePdf, 24, 0, false}, {kSavePdfLzw, 24, 0, true}, {kSavePdfJpeg, 24, 10, true}, {kSavePdfJpeg, 8, 10, false}};
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(4, 4, c.bits), c.format);
    save.record().qualityFactor = c.quality;
    // A bit already set must survive: 0x2 becomes 0x1002, not 0x1000.
    save.record().saveFlags = 0x2;
    save.save();
    // The callback recorded the flags on entry, which shows the order; the next check shows that
    // the record keeps them afterwards.
    EXPECT_EQ(save.log().flagsAtPrepare, c.flagged ? 0x1002 : 0x2) << c.format;
    EXPECT_EQ(save.record().saveFlags, c.flagged ? 0x1002 : 0x2) << c.format;
  }
}

// The host's own result comes back unchanged, even 0, while a bad description gives -13. A release
// is expected only when preparing succeeded and supplied a row buffer. The short-buffer row
// reports 3 bytes where 4 pixels of 8 bits need 4.
TEST(SaveSetUp, PrepareImageFailuresAndBadDescriptions) {
  struct Case {
    const char* what;
    std::int32_t prepareResult;
    std::int32_t reportedBytesPerLine;
    bool omitRowBuffer;
    std::int32_t expected;
    int released;
  };
  const Case cases[] = {
      {"host refusal", -45, -1, false, -45, 0},
      {"host failure without a code", 0, -1, false, 0, 0},
      {"row buffer shorter than a row", 1, 3, false, -13, 1},
      {"no row buffer", 1, -1, true, -13, 0},
  };
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(4, 4, 8));
    save.log().prepareResult = c.prepareResult;
    save.log().reportedBytesPerLine = c.reportedBytesPerLine;
    save.log().omitRowBuffer = c.omitRowBuffer;
    EXPECT_EQ(save.save(), c.expected) << c.what;
    EXPECT_EQ(save.log().released, c.released) << c.what;
    // All these failures come before the target is created.
    EXPECT_FALSE(save.fileExists()) << c.what;
  }
}

TEST(SaveSetUp, ImageTooLargeForTheFileIsRefusedBeforeTheFileIsTouched) {
  // The description claims 100000 x 30000 colour pixels: no 32-bit file holds them.
  test::TestImage image = test::makeImage(1, 1, 24);
  // The size is raised after makeImage, so the samples it claims are not allocated. A row is
  // 300000 bytes, and 30000 of them make 9000000000, above the 32-bit limit of 4294967295.
  image.width = 100000;
  image.height = 30000;
  image.rows.clear();
  SaveHarness big(image);
  big.log().reportedBytesPerLine = 300000;
  EXPECT_EQ(big.save(), -13);
  EXPECT_EQ(big.log().released, 1);
  // This must hold for the test itself too: rows is empty, and a fetch would read outside it.
  EXPECT_EQ(big.log().fetched, 0);
  EXPECT_FALSE(big.fileExists());
}

TEST(SaveSetUp, TargetThatCannotBeCreated) {
  SaveHarness save(test::makeImage(4, 4, 8));
  // The parent folder does not exist, so creating the file fails whatever its name.
  save.setTarget(save.folder() + "/missing/out.pdf");
  // Compared with the count before the save and not with zero, so files opened elsewhere do not
  // matter.
  const std::int32_t open = hostKernelOpenFiles();
  EXPECT_EQ(save.save(), -14);
  // The image was already prepared when the target failed, so it still has to be released.
  EXPECT_EQ(save.log().released, 1);
  EXPECT_EQ(hostKernelOpenFiles(), open);
}

// Page 0 or 1 without flags replaces the file; the other rows ask for a place inside it and must
// return a failure.
TEST(SaveSetUp, ExistingFilePlacement) {
  struct Case {
    std::int32_t page, optionFlags, saveFlags;
    bool newFile;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {1, 0, 0, true},
      {2, 0, 0, false},                    // after the last page
      {-1, kOptionReplacePage, 0, false},  // -1 appends whatever the flags say
      {1, 0, kSaveFlagAppend, false},      // so does save-flags bit 4
      {1, kOptionReplacePage, 0, false},
      {0, kOptionInsertBefore, 0, false},
  };
  // A PDF header followed by filler, without objects or a cross-reference table. The refused rows
  // compare all of it, byte for byte.
  const std::string old = "%PDF-1.4\nsome other program's file\n" + std::string(5000, 'x');
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(4, 4, 8));
    test::writeWholeFile(save.path(), test::bytesOf(old));
    save.record().pageNumber = c.page;
    save.record().optionFlags = c.optionFlags;
    save.record().saveFlags = c.saveFlags;
    const std::int32_t open = hostKernelOpenFiles();
    std::int32_t result = save.save();
    EXPECT_EQ(hostKernelOpenFiles(), open);
    EXPECT_EQ(save.log().released, 1);
    if (c.newFile) {
      EXPECT_EQ(result, 1) << c.page;
      // Searching backwards from position 0 can match only there, so this tests how the file
      // begins.
      EXPECT_EQ(save.file().rfind("%PDF-1.2\n%dhi9hklfrp25\n", 0), 0u);
      EXPECT_EQ(save.file().find("other program"), std::string::npos);
    } else {
      // Saving into an existing file is not built: nothing is written.
      EXPECT_LT(result, 1) << c.page;
      EXPECT_EQ(save.file(), old) << c.page;
    }
  }
}

// The save goes through a link. The link, its target's name and the target's permissions must
// survive, and only the content changes.
TEST(SaveSetUp, ANewFileTakesThePlaceOfTheOldOneAsItWasLinkedAndAllowed) {
  SaveHarness save(test::makeImage(4, 4, 8));
  const std::string real = save.folder() + "/real.pdf";
  const std::string link = save.folder() + "/link.pdf";
  test::writeWholeFile(real, test::bytesOf("another program's file"));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // A relative target is resolved from the link's own folder, so both names lie in the scratch
  // folder.
  ASSERT_EQ(::symlink("real.pdf", link.c_str()), 0);
  save.setTarget(link);
  ASSERT_EQ(save.save(), 1);
  struct stat info {};
  // lstat looks at the link itself, while the stat below follows it to the real file.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(test::readText(real).rfind("%PDF-1.2\n%dhi9hklfrp25\n", 0), 0u);
  // The exact listing also shows that no working file is left behind.
  EXPECT_EQ(test::folderEntries(save.folder()), (std::vector<std::string>{"link.pdf", "real.pdf"}));
}

TEST(SaveFaults, ShortWritesAnywhereGiveMinus5) {
  // A whole unencrypted file of this image, to place the failures.
  test::TestImage image = test::makeImage(200, 120, 24, 9);
  // A complete save comes first, because the failure points are offsets into its result.
  SaveHarness whole(image);
  ASSERT_EQ(whole.save(), 1);
  const std::string file = whole.file();
  // Skips the 7 characters of the keyword and its line feed. Rows are 600 bytes, so the case 30000
  // bytes further on fails at row 50 of 120.
  const std::size_t imageData = file.find("stream\n", test::objectOffset(file, 7)) + 7;
  const std::size_t xref = file.find("xref\n");
  struct Case {
    const char* where;
    std::int64_t after;
  };
  const Case cases[] = {
      {"header", 10},
      {"inside the image stream", static_cast<std::int64_t>(imageData + 30000)},
      {"in the cross-reference table", static_cast<std::int64_t>(xref + 50)},
      // Beyond the file's bytes the writer has overwritten the pages offset
      // (4 bytes): the length field comes next.
      {"the length field", static_cast<std::int64_t>(file.size() + 4 + 2)},
  };
  // A failed new file leaves no partial file and nothing beside it, and a
  // file that stood in its place stays as it was.
  const std::string old = "%PDF-1.4\nanother program's file\n";
  for (const auto& c : cases) {
    // ASCII85 makes the image data about a quarter longer, so the same offsets fall in earlier
    // parts of that file; the case names fit the binary form. Every limit is still below what is
    // written, so each save fails.
    for (TextEncoding text : {TextEncoding::Binary, TextEncoding::Ascii85}) {
      for (bool replacing : {false, true}) {
        SaveHarness save(image);
        save.setText(text);
        if (replacing) test::writeWholeFile(save.path(), test::bytesOf(old));
        const std::int32_t open = hostKernelOpenFiles();
        // Set last, so that only what the save writes counts against the limit.
        hostKernelFailWritesAfter(c.after);
        EXPECT_EQ(save.save(), -5) << c.where;
        hostKernelFailWritesAfter(-1);
        EXPECT_EQ(hostKernelOpenFiles(), open) << c.where;
        EXPECT_EQ(save.log().released, 1) << c.where;
        // Without an old file the folder must end up empty; with one, it holds that file alone.
        EXPECT_EQ(test::folderEntries(save.folder()),
                  replacing ? std::vector<std::string>{"out.pdf"} : std::vector<std::string>{})
            << c.where;
        if (replacing) {
          EXPECT_TRUE(save.file() == old) << c.where;
        }
      }
    }
  }
}

// The binary path passes the host's code through, while both text encodings turn it into -7.
TEST(SaveFaults, FetchRowsFailure) {
  struct Case {
    TextEncoding text;
    std::int32_t expected;
  };
  const Case cases[] = {{TextEncoding::Binary, -31}, {TextEncoding::Ascii85, -7}, {TextEncoding::AsciiHex, -7}};
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(10, 10, 8));
    save.setText(c.text);
    // Row 6 of 10 lets several rows succeed first, so the save breaks off in the middle of the
    // image.
    save.log().failFetchAtRow = 6;
    save.log().fetchFailure = -31;
    EXPECT_EQ(save.save(), c.expected);
    EXPECT_EQ(save.log().released, 1);
    // Holds as well when no file is left, because file() is then empty.
    EXPECT_EQ(save.file().find("xref"), std::string::npos);
  }
}

TEST(SaveFaults, MemoryForTheOutputOrAnObjectEntry) {
  // After prepareImage: the output buffer, then the list of object entries.
  for (std::int64_t allowed : {0, 1}) {
    SaveHarness save(test::makeImage(10, 10, 8));
    // Armed by the prepare callback: 0 makes the first later allocation fail, 1 lets it pass and
    // fails the second.
    save.log().allocationsAfterPrepare = allowed;
    EXPECT_EQ(save.save(), -1) << allowed;
    EXPECT_EQ(save.log().released, 1);
    // No table with a missing entry is ever written.
    EXPECT_EQ(save.file().find("xref"), std::string::npos);
  }
}

}  // namespace
}  // namespace pdffilter
