// Pins every host record field the module touches to its offset and width,
// and every constant of the host's vocabulary to its value: elsewhere code
// and tests name them only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/HostKernel.h"
#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "host/kernel/HostBitmap.h"

namespace pdffilter {
namespace {

// A row of the offset table: what the field's type declares next to what the host's layout
// demands. The name is carried along because one loop checks all the rows, so a failed comparison
// can't be told apart by its line.
struct Pin {
  std::string name;
  // The declared pair comes first and the expected pair second. pin() fills the members by
  // position, so a change of this order must be made there too.
  std::uint32_t offset, width, expectedOffset, expectedWidth;
};

// The fields are types, each with its own static offset and width, and can't sit in one container
// as they are. This copies the numbers of F into a plain Pin, so fields of different value types
// share one vector and one loop.
template <typename F>
Pin pin(const char* name, std::uint32_t offset, std::uint32_t width) {
  return {name, F::offset, F::width, offset, width};
}

// The expected numbers are written out, not computed from neighbouring fields, so moving one field
// can't shift its own expectation along with it. The save record is packed: userPassword at 2177
// with 255 bytes ends at 2432, where ownerPassword starts, and its 255 bytes end at 2687, where
// use128 starts. Offsets there may therefore be odd, and no alignment can be assumed. A field
// added to a record header gets checked here just when a row is added for it.
TEST(RecordLayout, EveryFieldSitsAtItsOffsetWithItsWidth) {
  // Within a record the rows go up by offset, which makes overlaps and gaps easy to see. A gap
  // means bytes without a row, such as 8 to 11 in FilterLoadParams between bitmap and deliverRows.
  const std::vector<Pin> pins = {
      pin<FilterFileInfo::fileName>("FilterFileInfo.fileName", 0, 4),
      pin<FilterFileInfo::file>("FilterFileInfo.file", 4, 4),
      pin<FilterFileInfo::info>("FilterFileInfo.info", 8, 4),
      pin<FilterFileInfo::xResolution>("FilterFileInfo.xResolution", 148, 4),
      pin<FilterFileInfo::yResolution>("FilterFileInfo.yResolution", 152, 4),
      pin<FilterFileInfo::requestedBits>("FilterFileInfo.requestedBits", 156, 4),
      pin<FilterFileInfo::password>("FilterFileInfo.password", 168, 64),
      pin<FilterFileInfo::optionFlags>("FilterFileInfo.optionFlags", 232, 4),
      pin<FilterFileInfo::pageOptions>("FilterFileInfo.pageOptions", 900, 4),

      pin<FilterLoadParams::fileName>("FilterLoadParams.fileName", 0, 4),
      pin<FilterLoadParams::bitmap>("FilterLoadParams.bitmap", 4, 4),
      pin<FilterLoadParams::deliverRows>("FilterLoadParams.deliverRows", 12, 4),
      pin<FilterLoadParams::userData>("FilterLoadParams.userData", 16, 4),
      pin<FilterLoadParams::info>("FilterLoadParams.info", 88, 4),
      pin<FilterLoadParams::loadOptions>("FilterLoadParams.loadOptions", 92, 4),
      pin<FilterLoadParams::defaultFonts>("FilterLoadParams.defaultFonts", 212, 4),
      pin<FilterLoadParams::xResolution>("FilterLoadParams.xResolution", 216, 4),
      pin<FilterLoadParams::yResolution>("FilterLoadParams.yResolution", 220, 4),
      pin<FilterLoadParams::textAlphaBits>("FilterLoadParams.textAlphaBits", 228, 4),
      pin<FilterLoadParams::graphicsAlphaBits>("FilterLoadParams.graphicsAlphaBits", 232, 4),
      pin<FilterLoadParams::password>("FilterLoadParams.password", 236, 64),
      pin<FilterLoadParams::loadFlags>("FilterLoadParams.loadFlags", 300, 4),
      pin<FilterLoadParams::pageOptions>("FilterLoadParams.pageOptions", 2084, 4),
      pin<FilterLoadParams::getResourceFolder>("FilterLoadParams.getResourceFolder", 2092, 4),
      pin<FilterLoadParams::loadStatus>("FilterLoadParams.loadStatus", 2260, 4),

      pin<FilterSaveParams::fileName>("FilterSaveParams.fileName", 0, 4),
      pin<FilterSaveParams::bitmap>("FilterSaveParams.bitmap", 4, 4),
      pin<FilterSaveParams::bitsPerPixel>("FilterSaveParams.bitsPerPixel", 8, 4),
      pin<FilterSaveParams::format>("FilterSaveParams.format", 12, 4),
      pin<FilterSaveParams::saveFlags>("FilterSaveParams.saveFlags", 16, 4),
      pin<FilterSaveParams::passThrough1>("FilterSaveParams.passThrough1", 20, 4),
      pin<FilterSaveParams::passThrough2>("FilterSaveParams.passThrough2", 24, 4),
      pin<FilterSaveParams::qualityFactor>("FilterSaveParams.qualityFactor", 28, 4),
      pin<FilterSaveParams::prepareImage>("FilterSaveParams.prepareImage", 1949, 4),
      pin<FilterSaveParams::releaseImage>("FilterSaveParams.releaseImage", 1953, 4),
      pin<FilterSaveParams::fetchRows>("FilterSaveParams.fetchRows", 1957, 4),
      pin<FilterSaveParams::saveToFile>("FilterSaveParams.saveToFile", 1965, 4),
      pin<FilterSaveParams::userPassword>("FilterSaveParams.userPassword", 2177, 255),
      pin<FilterSaveParams::ownerPassword>("FilterSaveParams.ownerPassword", 2432, 255),
      pin<FilterSaveParams::use128>("FilterSaveParams.use128", 2687, 4),
      pin<FilterSaveParams::permissions>("FilterSaveParams.permissions", 2691, 4),
      pin<FilterSaveParams::saveOptions>("FilterSaveParams.saveOptions", 2695, 4),
      pin<FilterSaveParams::saveToMemory>("FilterSaveParams.saveToMemory", 2711, 4),
      pin<FilterSaveParams::getSaveOptions>("FilterSaveParams.getSaveOptions", 4730, 4),
      pin<FilterSaveParams::setSaveOptions>("FilterSaveParams.setSaveOptions", 4734, 4),

      pin<FilterDeleteParams::fileName>("FilterDeleteParams.fileName", 0, 4),
      pin<FilterDeleteParams::pageNumber>("FilterDeleteParams.pageNumber", 4, 4),

      pin<FileInfoRecord::format>("FileInfoRecord.format", 4, 4),
      pin<FileInfoRecord::width>("FileInfoRecord.width", 40, 4),
      pin<FileInfoRecord::height>("FileInfoRecord.height", 44, 4),
      pin<FileInfoRecord::bitsPerPixel>("FileInfoRecord.bitsPerPixel", 48, 4),
      pin<FileInfoRecord::imageSize>("FileInfoRecord.imageSize", 56, 4),
      pin<FileInfoRecord::word100>("FileInfoRecord.word100", 100, 4),
      pin<FileInfoRecord::currentPage>("FileInfoRecord.currentPage", 108, 4),
      pin<FileInfoRecord::pageCount>("FileInfoRecord.pageCount", 112, 4),
      pin<FileInfoRecord::xResolution>("FileInfoRecord.xResolution", 116, 4),
      pin<FileInfoRecord::yResolution>("FileInfoRecord.yResolution", 120, 4),
      pin<FileInfoRecord::formatHint>("FileInfoRecord.formatHint", 124, 4),

      pin<PageOptions::pageNumber>("PageOptions.pageNumber", 20, 4),
      pin<LoadOptions::loadOptionFlags>("LoadOptions.loadOptionFlags", 1196, 4),
      pin<SaveOptions::flags>("SaveOptions.flags", 12, 4),
      pin<SaveOptions::pageNumber>("SaveOptions.pageNumber", 20, 4),

      pin<HostBitmapFields::width>("HostBitmap.width", 12, 4),
      pin<HostBitmapFields::height>("HostBitmap.height", 16, 4),
      pin<HostBitmapFields::bitsPerPixel>("HostBitmap.bitsPerPixel", 20, 4),
      pin<HostBitmapFields::bytesPerLine>("HostBitmap.bytesPerLine", 24, 4),
      pin<HostBitmapFields::rowOrder>("HostBitmap.rowOrder", 48, 4),

      pin<ImageInfo::width>("ImageInfo.width", 12, 4),
      pin<ImageInfo::height>("ImageInfo.height", 16, 4),
      pin<ImageInfo::bytesPerLine>("ImageInfo.bytesPerLine", 24, 4),
      pin<ImageInfo::xResolution>("ImageInfo.xResolution", 72, 4),
      pin<ImageInfo::yResolution>("ImageInfo.yResolution", 76, 4),
  };
  // EXPECT keeps the loop going after a mismatch, so a single run lists all the misplaced fields
  // and shows whether one field or a whole tail of a record has moved.
  for (const auto& p : pins) {
    EXPECT_EQ(p.offset, p.expectedOffset) << p.name;
    // A right offset with a wrong width still does harm: a field one byte too wide would reach
    // into its neighbour, since packed fields such as use128 (2687 to 2690) and permissions (from
    // 2691) touch.
    EXPECT_EQ(p.width, p.expectedWidth) << p.name;
  }
}

// One number with its expected value, used for both the constants and the result codes below.
struct Constant {
  const char* name;
  // Signed 64 bits hold the negative codes as well as masks such as 0x7FFFFFFF without change. A
  // constant of an unsigned 32-bit type meant to be -1 would arrive as 4294967295 and fail, so the
  // sign is checked along with the bits.
  std::int64_t value, expected;
};

// Some of these values depend on each other and must change together. In the own file's block the
// header's 9 bytes and the tag's 14 make the signature's 23, which is where the first number
// starts; the four numbers at 23, 27, 31 and 35 take 4 bytes each, 16 in all, and end at 39, one
// byte short of the block's size of 40.
TEST(RecordLayout, EveryHostConstantHasItsValue) {
  // The save codes and the compressor codes can't be turned into each other by a fixed distance.
  // Fax goes from 147, 148, 149 to 66, 67, 68, but JPEG goes from 150, 151, 152 to 10, 23, 21,
  // where the last two even run the other way. Any mapping between them has to name each pair.
  const Constant constants[] = {
      // Save format codes: a PDF page, its image stored as it is or so.
      {"kSavePdf", kSavePdf, 146},
      {"kSavePdfFaxG3OneD", kSavePdfFaxG3OneD, 147},
      {"kSavePdfFaxG3TwoD", kSavePdfFaxG3TwoD, 148},
      {"kSavePdfFaxG4", kSavePdfFaxG4, 149},
      {"kSavePdfJpeg", kSavePdfJpeg, 150},
      {"kSavePdfJpeg422", kSavePdfJpeg422, 151},
      {"kSavePdfJpeg411", kSavePdfJpeg411, 152},
      {"kSavePdfLzw", kSavePdfLzw, 179},
      {"kSavePdfJbig2", kSavePdfJbig2, 188},
      // Save flags and save option bits.
      {"kSaveFlagAppend", kSaveFlagAppend, 0x10},
      {"kSaveFlagCompressedColor", kSaveFlagCompressedColor, 0x1000},
      {"kOptionReplacePage", kOptionReplacePage, 0x400},
      {"kOptionInsertBefore", kOptionInsertBefore, 0x800},
      {"kOptionAscii85", kOptionAscii85, 0x100000},
      {"kOptionAsciiHex", kOptionAsciiHex, 0x200000},
      {"kOptionSizeFromResolution", kOptionSizeFromResolution, 0x1000000},
      {"kOptionCompressThroughHost", kOptionCompressThroughHost, 0x20000000},
      {"kSaveOptionsRecordSize", kSaveOptionsRecordSize, 78},
      // The codes and quality handed to the compressors.
      {"kFormatFaxG3OneD", kFormatFaxG3OneD, 66},
      {"kFormatFaxG3TwoD", kFormatFaxG3TwoD, 67},
      {"kFormatFaxG4", kFormatFaxG4, 68},
      {"kFormatJpeg", kFormatJpeg, 10},
      {"kFormatJpeg422", kFormatJpeg422, 23},
      {"kFormatJpeg411", kFormatJpeg411, 21},
      {"kFormatLzw", kFormatLzw, 178},
      {"kFormatJbig2", kFormatJbig2, 183},
      {"kBestQualityFactor", kBestQualityFactor, 2},
      // The own file's block.
      {"OwnFileLayout::kHeaderSize", OwnFileLayout::kHeaderSize, 9},
      {"OwnFileLayout::kTagSize", OwnFileLayout::kTagSize, 14},
      {"OwnFileLayout::kSignatureSize", OwnFileLayout::kSignatureSize, 23},
      {"OwnFileLayout::kPagesOffsetAt", OwnFileLayout::kPagesOffsetAt, 23},
      {"OwnFileLayout::kLastGroupBaseAt", OwnFileLayout::kLastGroupBaseAt, 27},
      {"OwnFileLayout::kObjectCountAt", OwnFileLayout::kObjectCountAt, 31},
      {"OwnFileLayout::kFileLengthAt", OwnFileLayout::kFileLengthAt, 35},
      {"OwnFileLayout::kFieldsSize", OwnFileLayout::kFieldsSize, 16},
      {"OwnFileLayout::kSize", OwnFileLayout::kSize, 40},
      // Flags and values of the info and load records.
      {"FilterFileInfo::kBase72", FilterFileInfo::kBase72, 0x1},
      {"FilterLoadParams::kFixedMedia", FilterLoadParams::kFixedMedia, 0x1},
      {"FilterLoadParams::kNoCieColor", FilterLoadParams::kNoCieColor, 0x10},
      {"FileInfoRecord::kFormatPdf", FileInfoRecord::kFormatPdf, 146},
      {"FileInfoRecord::kFormatPostScript", FileInfoRecord::kFormatPostScript, 222},
      {"FileInfoRecord::kHintPostScript", FileInfoRecord::kHintPostScript, 0x40000000},
      {"LoadOptions::kRefuseLoad", LoadOptions::kRefuseLoad, 0x20000000},
      {"kDeliverAlways", kDeliverAlways, 0x3},
      {"kDeliverFirstRow", kDeliverFirstRow, 0x4},
      {"kDeliverLastRow", kDeliverLastRow, 0x8},
      {"HostBitmapFields::kTopRowFirst", HostBitmapFields::kTopRowFirst, 1},
      {"ImageInfo::kMinimumSize", ImageInfo::kMinimumSize, 80},
      {"kColorTableEntries", kColorTableEntries, 8},
      {"kColorTableSize", kColorTableSize, 1032},
      // Sizes of the module's own buffers and probes.
      {"kPictureProbeSize", kPictureProbeSize, 255},
      {"kPathTextSize", kPathTextSize, 260},
      // The kernel's file modes, seek origins and records.
      {"kNoHostFile", kNoHostFile, -1},
      {"kOpenRead", kOpenRead, 0},
      {"kOpenReadWrite", kOpenReadWrite, 2},
      {"kOpenCreate", kOpenCreate, 0x102},
      {"kPermissionRead", kPermissionRead, 0x100},
      {"kPermissionWrite", kPermissionWrite, 0x80},
      {"kSeekStart", kSeekStart, 0},
      {"kSeekCurrent", kSeekCurrent, 1},
      {"kSeekEnd", kSeekEnd, 2},
      {"kUnknownLength", kUnknownLength, 0x7FFFFFFF},
      {"kHostBitmapRecordSize", kHostBitmapRecordSize, 164},
  };
  // The names are plain pointers to literals, printed on failure; the comparison itself is between
  // two numbers of the same type.
  for (const auto& c : constants) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Success is 1, plain failure 0 and the other codes are negative. A result must therefore be
// compared with kSuccess: used as a truth value, -13 would count as true just like 1.
TEST(RecordLayout, EveryResultHasItsCode) {
  // The codes are all different, so a number reported by a host or by the command line leads back
  // to a single name. A new code has to keep that.
  const Constant results[] = {
      {"kSuccess", kSuccess, 1},
      {"kFailure", kFailure, 0},
      {"kOutOfMemory", kOutOfMemory, -1},
      {"kShortWrite", kShortWrite, -5},
      {"kReadFailed", kReadFailed, -7},
      {"kNoFileName", kNoFileName, -8},
      {"kNotRecognized", kNotRecognized, -9},
      {"kCannotOpen", kCannotOpen, -10},
      {"kBadRequest", kBadRequest, -13},
      {"kCannotCreate", kCannotCreate, -14},
      {"kLoadRefused", kLoadRefused, -16},
      {"kDeliveryStopped", kDeliveryStopped, -29},
      {"kInterpreterUnboundPs", kInterpreterUnboundPs, -408},
      {"kPasswordMissing", kPasswordMissing, -721},
      {"kPasswordWrong", kPasswordWrong, -722},
      {"kFaxModuleMissing", kFaxModuleMissing, -723},
      {"kJpegEntryMissing", kJpegEntryMissing, -724},
      {"kDscFailed", kDscFailed, -725},
      {"kNoFontsFolder", kNoFontsFolder, -726},
      {"kNotOwnFile", kNotOwnFile, -727},
      {"kUnreadable", kUnreadable, -728},
      {"kInterpreterRefused", kInterpreterRefused, -729},
      {"kJpegModuleMissing", kJpegModuleMissing, -824},
  };
  for (const auto& r : results) EXPECT_EQ(r.value, r.expected) << r.name;
}

// The lengths of the first three texts matter as much as their letters. Both headers are 9
// characters with the line feed and the tag is 14, matching kHeaderSize and kTagSize above, so
// either header can stand in front of the tag without moving the numbers behind it.
TEST(RecordLayout, EveryHostTextIsExact) {
  const struct {
    const char* name;
    // Held as std::string so that the characters are compared. Two const char pointers would be
    // compared by address.
    std::string value, expected;
  } texts[] = {
      {"OwnFileLayout::kHeader12", OwnFileLayout::kHeader12, "%PDF-1.2\n"},
      {"OwnFileLayout::kHeader14", OwnFileLayout::kHeader14, "%PDF-1.4\n"},
      {"OwnFileLayout::kWriterTag", OwnFileLayout::kWriterTag, "%dhi9hklfrp25\n"},
      {"kFaxModuleName", kFaxModuleName, "QFFAX14NU.DLL"},
      {"kFaxEntryName", kFaxEntryName, "Q_SaveRawFax"},
      {"kJpegModuleName", kJpegModuleName, "QFCMP14NU.DLL"},
      {"kJpegEntryName", kJpegEntryName, "fltSaveBuffer"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.value, t.expected) << t.name;
}

// Checks the accessors themselves, where the first test checks just the numbers they work with.
// Both fields used here start at odd offsets, 2687 and 1949, so the access has to work without
// alignment.
TEST(RecordLayout, FieldsAreReadAndWrittenUnalignedAtTheirBytes) {
  // The buffer is longer than the last pinned save field, which ends at 4734 + 4 = 4738. The
  // filler 0xEE occurs in none of the bytes written below, so an untouched byte can be recognized.
  std::vector<std::uint8_t> record(4800, 0xEE);
  writeField<FilterSaveParams::use128>(record.data(), 0x11223344);
  // Least significant byte first: 0x11223344 is stored as 44 33 22 11 in bytes 2687 to 2690.
  EXPECT_EQ(record[2687], 0x44);
  EXPECT_EQ(record[2690], 0x11);
  // The byte before is the last of ownerPassword and the byte after is the first of permissions.
  // Both must keep the filler, which shows that exactly four bytes were written.
  EXPECT_EQ(record[2686], 0xEE);
  EXPECT_EQ(record[2691], 0xEE);
  EXPECT_EQ(readField<FilterSaveParams::use128>(record.data()), 0x11223344);
  // The pointer is just a recognizable number that fits the field's four bytes. It is stored and
  // compared, not called or dereferenced.
  auto* fn = reinterpret_cast<void*>(0x12345678);
  writeField<FilterSaveParams::prepareImage>(record.data(), fn);
  EXPECT_EQ(record[1949], 0x78);
  // The value comes back as a pointer equal to the one stored, so callback fields need no cast at
  // the place of use.
  EXPECT_EQ(readField<FilterSaveParams::prepareImage>(record.data()), fn);
}

// Two descriptions of the same record meet here: the kit's HostBitmap struct, filled by member
// name, and the module's field offsets, read through readField. If a member moved in the struct
// alone, the module would read some other member's bytes.
TEST(RecordLayout, TheKitBitmapAgreesWithTheModulesView) {
  // Zeroed first, so a read at a wrong offset finds a zero or another member's number and not
  // leftover stack bytes. No pixels are allocated, so there is nothing to release.
  HostBitmap bitmap{};
  bitmap.width = 1001;
  bitmap.height = 10;
  bitmap.bitsPerPixel = 1;
  // The padded length of a 1-bit row of 1001 pixels: 1001 bits need 126 bytes, and the next
  // multiple of 4 is 128.
  bitmap.bytesPerLine = 128;
  bitmap.rowOrder = 1;
  EXPECT_EQ(readField<HostBitmapFields::width>(&bitmap), 1001);
  EXPECT_EQ(readField<HostBitmapFields::height>(&bitmap), 10);
  EXPECT_EQ(readField<HostBitmapFields::bitsPerPixel>(&bitmap), 1);
  EXPECT_EQ(readField<HostBitmapFields::bytesPerLine>(&bitmap), 128);
  EXPECT_EQ(readField<HostBitmapFields::rowOrder>(&bitmap), 1);
  // The size covers the members that are not read here, and it is the number pinned above as
  // kHostBitmapRecordSize.
  EXPECT_EQ(sizeof(HostBitmap), 164u);
  // The module's own row arithmetic must give the 128 bytes set above, times 10 rows. The bit
  // depth is the first argument, the width the second.
  EXPECT_EQ(paddedRowBytes(1, 1001) * 10, 1280);
  // Whole bytes are padded too: 1275 pixels of 3 bytes are 3825 bytes, rounded up to 3828.
  EXPECT_EQ(paddedRowBytes(24, 1275), 3828);
}

}  // namespace
}  // namespace pdffilter
