// The boundary's decoding of the records that the writer and the
// interpreter driver use: each field from its own bytes, odd offsets and
// unterminated text included, and each result written back to its own
// bytes and no others.  Records are filled with a marker byte first, so
// that a field read from or written to a neighbour's bytes shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "boundary/RecordDecoding.h"
#include "host/kernel/HostBitmap.h"

namespace pdffilter {
namespace {

// Any nonzero byte that no test value uses will do: a 32-bit field left unset reads as 0xEEEEEEEE,
// which matches no expected value. A pointer left marked is not null either, so a test must set
// each pointer that the decoder follows.
constexpr std::uint8_t kMarker = 0xEE;

std::vector<std::uint8_t> markedRecord(std::size_t size) { return std::vector<std::uint8_t>(size, kMarker); }

// The offsets at which two records differ.
std::vector<std::size_t> changedBytes(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  // Both records must have the same length, since the loop indexes the second by the size of the
  // first. Only a changed value shows: a store that repeats the byte already there, or that writes
  // 0xEE over the marker, leaves no trace.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

// Builds the offsets in rising order, as changedBytes does, so the two lists compare directly:
// range(8, 4) is {8, 9, 10, 11}, and a count of 0 gives an empty list.
std::vector<std::size_t> range(std::size_t first, std::size_t count) {
  std::vector<std::size_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(first + i);
  return bytes;
}

// Turns a small number into a function pointer of the wanted type. No code lies at such an
// address, so the result may be compared but not called. Giving each operation its own number
// makes a mix-up of two slots fail the comparison.
template <typename Fn>
Fn fakeOperation(std::uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

// Describes a bitmap without pixels; the fields not set here stay zero. A rowOrder of 1 means top
// row first and 0 bottom row first. The row length is padded to four bytes: 1001 pixels of 1 bit
// need 126 bytes and give 128, while 1700 pixels of 24 bits give 5100, already a multiple of four.
HostBitmap bitmapOf(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t rowOrder) {
  HostBitmap bitmap{};
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = bits;
  bitmap.bytesPerLine = static_cast<std::int32_t>(paddedRowBytes(bits, width));
  bitmap.rowOrder = rowOrder;
  return bitmap;
}

// Fills a save record field by field, decodes it and compares each result, then decodes the same
// record again with its two optional pointers cleared. The values differ from field to field where
// possible, so that reading a neighbour gives a wrong answer.
TEST(RecordDecoding, SaveRequestFieldsComeFromTheirOwnBytes) {
  HostBitmap bitmap = bitmapOf(1001, 10, 1, 1);
  // The options are a record of their own, reached through the saveOptions pointer; their flags
  // and page number end up as plain fields of the decoded SaveRecord.
  std::vector<std::uint8_t> options = markedRecord(64);
  writeField<SaveOptions::flags>(options.data(), kOptionReplacePage | kOptionAsciiHex);
  writeField<SaveOptions::pageNumber>(options.data(), 7);

  std::vector<std::uint8_t> record = markedRecord(4864);
  std::uint8_t* bytes = record.data();
  writeField<FilterSaveParams::fileName>(bytes, u"out.pdf");
  writeField<FilterSaveParams::bitmap>(bytes, &bitmap);
  writeField<FilterSaveParams::bitsPerPixel>(bytes, 1);
  writeField<FilterSaveParams::format>(bytes, kSavePdfFaxG4);
  writeField<FilterSaveParams::saveFlags>(bytes, 0x12);
  writeField<FilterSaveParams::passThrough1>(bytes, 0x2001);
  writeField<FilterSaveParams::passThrough2>(bytes, 0x2002);
  writeField<FilterSaveParams::qualityFactor>(bytes, 33);
  // The seven operations get 0x1001 to 0x1007 in the order they are written here, and the checks
  // below expect the same numbers, each cast to its own function type.
  writeField<FilterSaveParams::prepareImage>(bytes, reinterpret_cast<void*>(0x1001));
  writeField<FilterSaveParams::releaseImage>(bytes, reinterpret_cast<void*>(0x1002));
  writeField<FilterSaveParams::fetchRows>(bytes, reinterpret_cast<void*>(0x1003));
  writeField<FilterSaveParams::saveToFile>(bytes, reinterpret_cast<void*>(0x1004));
  // The user password fills its area without a terminator; the owner
  // password is short.
  std::memset(fieldAddress<FilterSaveParams::userPassword>(bytes), 'u', FilterSaveParams::userPassword::width);
  // Copies six bytes, the five letters and their terminator. The rest of the area keeps the
  // marker, so the decoded text must end at the terminator and not at the width of the field.
  std::memcpy(fieldAddress<FilterSaveParams::ownerPassword>(bytes), "owner", 6);
  writeField<FilterSaveParams::use128>(bytes, 1);
  writeField<FilterSaveParams::permissions>(bytes, 0x0C);
  writeField<FilterSaveParams::saveOptions>(bytes, options.data());
  writeField<FilterSaveParams::saveToMemory>(bytes, reinterpret_cast<void*>(0x1005));
  writeField<FilterSaveParams::getSaveOptions>(bytes, reinterpret_cast<void*>(0x1006));
  writeField<FilterSaveParams::setSaveOptions>(bytes, reinterpret_cast<void*>(0x1007));

  SaveRecord save;
  decodeSaveRequest(bytes, &save);
  EXPECT_EQ(std::u16string(save.fileName), u"out.pdf");
  EXPECT_EQ(save.bitmap, &bitmap);
  EXPECT_EQ(save.bitmapFields.width, 1001);
  EXPECT_EQ(save.bitmapFields.height, 10);
  EXPECT_EQ(save.bitmapFields.bitsPerPixel, 1);
  EXPECT_EQ(save.bitmapFields.bytesPerLine, 128);
  EXPECT_TRUE(save.bitmapFields.topRowFirst);
  EXPECT_EQ(save.bitsPerPixel, 1);
  EXPECT_EQ(save.format, kSavePdfFaxG4);
  EXPECT_EQ(save.saveFlags, 0x12);
  EXPECT_EQ(save.passThrough1, 0x2001);
  EXPECT_EQ(save.passThrough2, 0x2002);
  EXPECT_EQ(save.qualityFactor, 33);
  // Building a string from the decoded password needs a terminator that the record does not hold,
  // so the decoder has to supply it after the full width. A copy cut one short, or one running on
  // into the next field, would give another length.
  EXPECT_EQ(std::string(save.userPassword), std::string(FilterSaveParams::userPassword::width, 'u'));
  EXPECT_STREQ(save.ownerPassword, "owner");
  EXPECT_EQ(save.use128, 1);
  EXPECT_EQ(save.permissions, 0x0C);
  EXPECT_EQ(save.optionFlags, kOptionReplacePage | kOptionAsciiHex);
  EXPECT_EQ(save.pageNumber, 7);
  EXPECT_EQ(save.prepareImage, fakeOperation<PrepareImageFn>(0x1001));
  EXPECT_EQ(save.releaseImage, fakeOperation<ReleaseImageFn>(0x1002));
  EXPECT_EQ(save.fetchRows, fakeOperation<FetchRowsFn>(0x1003));
  EXPECT_EQ(save.saveToFile, fakeOperation<SaveToFileFn>(0x1004));
  EXPECT_EQ(save.saveToMemory, fakeOperation<SaveToMemoryFn>(0x1005));
  EXPECT_EQ(save.getSaveOptions, fakeOperation<GetSaveOptionsFn>(0x1006));
  EXPECT_EQ(save.setSaveOptions, fakeOperation<SetSaveOptionsFn>(0x1007));
  EXPECT_EQ(save.imageRecords, imageRecordAccess());
  // The decoded record keeps the address of the host's own record, not of a copy.
  EXPECT_EQ(static_cast<void*>(save.hostRecord), static_cast<void*>(bytes));

  // Without save options or bitmap their values stay empty.
  writeField<FilterSaveParams::saveOptions>(bytes, nullptr);
  writeField<FilterSaveParams::bitmap>(bytes, nullptr);
  // A new SaveRecord ensures that the empty values checked below are not left over from the first
  // decoding.
  SaveRecord bare;
  decodeSaveRequest(bytes, &bare);
  EXPECT_EQ(bare.optionFlags, 0);
  EXPECT_EQ(bare.pageNumber, 0);
  EXPECT_EQ(bare.bitmapFields.height, 0);
  EXPECT_FALSE(bare.bitmapFields.topRowFirst);

  // A bitmap stored bottom row first.
  HostBitmap bottomUp = bitmapOf(5, 5, 8, 0);
  EXPECT_FALSE(decodeBitmapFields(&bottomUp).topRowFirst);
}

// Covers the opposite direction, from decoded values back into host records. Each part takes a
// copy of the bytes first and compares afterwards, so a write outside the expected field shows up
// as an extra offset.
TEST(RecordDecoding, SaveResultsAndResolutionsGoToTheirOwnBytes) {
  std::vector<std::uint8_t> record = markedRecord(4864);
  const std::vector<std::uint8_t> before = record;
  SaveRecord save;
  // Stored as the bytes 12 10 00 00, none of which equals the marker, so all four bytes of the
  // field count as changed.
  save.saveFlags = 0x1012;
  storeSaveResults(record.data(), save);
  EXPECT_EQ(changedBytes(before, record), range(FilterSaveParams::saveFlags::offset, 4));
  EXPECT_EQ(readField<FilterSaveParams::saveFlags>(record.data()), 0x1012);

  // The 16 bytes past the minimum size stay marked, so that a store running over the end of the
  // record lands in the vector and is noticed.
  std::vector<std::uint8_t> image = markedRecord(ImageInfo::kMinimumSize + 16);
  writeField<ImageInfo::width>(image.data(), 2550);
  writeField<ImageInfo::height>(image.data(), 3300);
  writeField<ImageInfo::bytesPerLine>(image.data(), 7652);
  // One resolution is missing and the other present: decoding must report the 0 as it stands, and
  // only storeResolutions may fill it in.
  writeField<ImageInfo::xResolution>(image.data(), 0);
  writeField<ImageInfo::yResolution>(image.data(), 300);
  // The cast makes no copy: the handle points into the vector, which therefore must not be resized
  // while the handle is in use.
  auto* handle = reinterpret_cast<HostImageRecord*>(image.data());
  const ImageDescription description = imageRecordAccess()->decode(handle);
  EXPECT_EQ(description.width, 2550);
  EXPECT_EQ(description.height, 3300);
  EXPECT_EQ(description.bytesPerLine, 7652);
  EXPECT_EQ(description.xResolution, 0);
  EXPECT_EQ(description.yResolution, 300);

  // Taken after the fields are set and before the store, so that only the store's own changes are
  // compared.
  const std::vector<std::uint8_t> unstored = image;
  imageRecordAccess()->storeResolutions(handle, 150, 300);
  // 0 became 150 (0x96); 300 stayed.
  EXPECT_EQ(changedBytes(unstored, image), range(ImageInfo::xResolution::offset, 1));
  EXPECT_EQ(readField<ImageInfo::xResolution>(image.data()), 150);
  EXPECT_EQ(readField<ImageInfo::yResolution>(image.data()), 300);
}

// A load record with every field set, and the records it points to.
struct LoadRecords {
  // Its 24 bits per pixel differ on purpose from the 8 in the file information, so the two depths
  // cannot be confused in the decoded request.
  HostBitmap bitmap = bitmapOf(1700, 2200, 24, 0);
  std::vector<std::uint8_t> record = markedRecord(2304);
  std::vector<std::uint8_t> info = markedRecord(256);
  std::vector<std::uint8_t> pageOptions = markedRecord(64);
  std::vector<std::uint8_t> loadOptions = markedRecord(1280);
  // Only its address matters: the request has to hand the same pointer on.
  int userData = 0;

  // The record stores the addresses of the other members, so an object of this type should be used
  // where it was built. In a copy, the record would still point to the bitmap, options and user
  // data of the first object.
  LoadRecords() {
    std::uint8_t* bytes = record.data();
    writeField<FilterLoadParams::fileName>(bytes, u"in.ps");
    writeField<FilterLoadParams::bitmap>(bytes, &bitmap);
    writeField<FilterLoadParams::deliverRows>(bytes, fakeOperation<DeliverRowsFn>(0x3001));
    writeField<FilterLoadParams::userData>(bytes, &userData);
    writeField<FilterLoadParams::info>(bytes, info.data());
    writeField<FilterLoadParams::loadOptions>(bytes, loadOptions.data());
    writeField<FilterLoadParams::defaultFonts>(bytes, 1);
    writeField<FilterLoadParams::xResolution>(bytes, 200);
    writeField<FilterLoadParams::yResolution>(bytes, 100);
    writeField<FilterLoadParams::textAlphaBits>(bytes, 4);
    writeField<FilterLoadParams::graphicsAlphaBits>(bytes, 2);
    std::memset(fieldAddress<FilterLoadParams::password>(bytes), 'p', FilterLoadParams::password::width);
    // The 0x100 is a further bit beside the one under test; the decoded request must still show
    // noCieColor set and fixedMedia clear.
    writeField<FilterLoadParams::loadFlags>(bytes, FilterLoadParams::kNoCieColor | 0x100);
    writeField<FilterLoadParams::pageOptions>(bytes, pageOptions.data());
    writeField<FilterLoadParams::getResourceFolder>(bytes, fakeOperation<GetResourceFolderFn>(0x3002));
    writeField<FilterLoadParams::loadStatus>(bytes, 1);
    writeField<FileInfoRecord::format>(info.data(), FileInfoRecord::kFormatPdf);
    writeField<FileInfoRecord::bitsPerPixel>(info.data(), 8);
    writeField<FileInfoRecord::pageCount>(info.data(), 5);
    writeField<PageOptions::pageNumber>(pageOptions.data(), 3);
    // Cleared because the marker would otherwise be read as a set of option flags.
    writeField<LoadOptions::loadOptionFlags>(loadOptions.data(), 0);
  }
};

// Decodes the full record first, then the same record with its page options, file information and
// bitmap removed, to pin down the values that stand in for them.
TEST(RecordDecoding, LoadRequestFieldsComeFromTheirOwnBytes) {
  LoadRecords load;
  RenderRequest request;
  decodeLoadRequest(load.record.data(), &request);
  EXPECT_EQ(std::u16string(request.fileName), u"in.ps");
  EXPECT_EQ(request.page, 3);
  EXPECT_EQ(request.getResourceFolder, fakeOperation<GetResourceFolderFn>(0x3002));
  EXPECT_EQ(request.xResolution, 200);
  EXPECT_EQ(request.yResolution, 100);
  EXPECT_EQ(request.textAlphaBits, 4);
  EXPECT_EQ(request.graphicsAlphaBits, 2);
  EXPECT_EQ(std::string(request.password), std::string(FilterLoadParams::password::width, 'p'));
  EXPECT_FALSE(request.fixedMedia);
  EXPECT_TRUE(request.noCieColor);
  EXPECT_TRUE(request.defaultFonts);
  // The format in the file information decides this, not the file name, which here ends in .ps.
  EXPECT_TRUE(request.pdfFile);
  EXPECT_EQ(request.bitsPerPixel, 8);
  EXPECT_EQ(request.pageCount, 5);
  EXPECT_EQ(request.delivery.bitmap, &load.bitmap);
  EXPECT_EQ(request.delivery.bitmapFields.width, 1700);
  EXPECT_EQ(request.delivery.bitmapFields.height, 2200);
  EXPECT_EQ(request.delivery.bitmapFields.bitsPerPixel, 24);
  EXPECT_EQ(request.delivery.bitmapFields.bytesPerLine, 5100);
  EXPECT_FALSE(request.delivery.bitmapFields.topRowFirst);
  EXPECT_EQ(request.delivery.deliverRows, fakeOperation<DeliverRowsFn>(0x3001));
  EXPECT_EQ(static_cast<void*>(request.delivery.info), static_cast<void*>(load.info.data()));
  EXPECT_EQ(request.delivery.userData, &load.userData);
  EXPECT_FALSE(loadRefused(load.record.data()));

  // Without page options, file information and bitmap: page 1 of a 24-bit
  // one-page file of the PostScript run.
  writeField<FilterLoadParams::pageOptions>(load.record.data(), nullptr);
  writeField<FilterLoadParams::info>(load.record.data(), nullptr);
  writeField<FilterLoadParams::bitmap>(load.record.data(), nullptr);
  // Replaces the whole flag word, so noCieColor goes off as fixedMedia comes on: both answers are
  // the reverse of the first decoding.
  writeField<FilterLoadParams::loadFlags>(load.record.data(), FilterLoadParams::kFixedMedia);
  RenderRequest bare;
  decodeLoadRequest(load.record.data(), &bare);
  EXPECT_EQ(bare.page, 1);
  EXPECT_FALSE(bare.pdfFile);
  // With neither file information nor bitmap to ask, the depth falls back to 24 and, below, the
  // page count to 1.
  EXPECT_EQ(bare.bitsPerPixel, 24);
  EXPECT_EQ(bare.pageCount, 1);
  EXPECT_EQ(bare.delivery.info, nullptr);
  EXPECT_EQ(bare.delivery.bitmapFields.width, 0);
  EXPECT_TRUE(bare.fixedMedia);
  EXPECT_FALSE(bare.noCieColor);
}

// A load is refused only when options are present and carry the refusing bit. The last case sets
// every bit but that one, so a test for any nonzero flags would fail it.
TEST(RecordDecoding, LoadOptionsRefuseByTheirOwnBit) {
  const struct {
    bool options;
    std::int32_t flags;
    bool refused;
  } cases[] = {
      {false, 0, false},
      {true, 0, false},
      {true, LoadOptions::kRefuseLoad, true},
      {true, ~LoadOptions::kRefuseLoad, false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because a case may clear the pointer to the options.
    LoadRecords load;
    writeField<LoadOptions::loadOptionFlags>(load.loadOptions.data(), c.flags);
    if (!c.options) writeField<FilterLoadParams::loadOptions>(load.record.data(), nullptr);
    EXPECT_EQ(loadRefused(load.record.data()), c.refused) << c.options << " " << c.flags;
  }
}

// Each row reports one outcome of a run and lists the exact offsets that may change. The flags go
// from 0x110 to 0x111 and the fonts from 1 to 0, which alters a single byte each; the status
// changes in all four bytes.
TEST(RecordDecoding, RunResultsGoToTheirOwnBytes) {
  const std::size_t flagsAt = FilterLoadParams::loadFlags::offset;
  const std::size_t fontsAt = FilterLoadParams::defaultFonts::offset;
  const std::size_t statusAt = FilterLoadParams::loadStatus::offset;
  const struct {
    const char* name;
    RunResults results;
    std::int32_t statusBefore;
    std::int32_t flagsAfter, fontsAfter, statusAfter;
    std::vector<std::size_t> changed;
  } cases[] = {
      {"nothing", {}, 1, 0x110, 1, 1, {}},
      {"fixed media", {.fixedMediaSet = true}, 1, 0x111, 1, 1, {flagsAt}},
      {"fonts", {.defaultFontsCleared = true}, 1, 0x110, 0, 1, {fontsAt}},
      {"tolerated error", {.toleratedError = true}, 1, 0x110, 1, kUnreadable, range(statusAt, 4)},
      // Only a status of 1 is replaced.
      {"tolerated error, status 2", {.toleratedError = true}, 2, 0x110, 1, 2, {}},
  };
  for (const auto& c : cases) {
    LoadRecords load;
    std::uint8_t* bytes = load.record.data();
    // Overrides the flags from the constructor with a value whose lowest bit is clear, so that
    // setting fixed media is visible while the bits 0x110 must survive.
    writeField<FilterLoadParams::loadFlags>(bytes, 0x110);
    writeField<FilterLoadParams::loadStatus>(bytes, c.statusBefore);
    // The copy has to follow the two writes above, or they would be counted as changes made by
    // storeLoadResults.
    const std::vector<std::uint8_t> before = load.record;
    storeLoadResults(bytes, c.results);
    EXPECT_EQ(readField<FilterLoadParams::loadFlags>(bytes), c.flagsAfter) << c.name;
    EXPECT_EQ(readField<FilterLoadParams::defaultFonts>(bytes), c.fontsAfter) << c.name;
    EXPECT_EQ(readField<FilterLoadParams::loadStatus>(bytes), c.statusAfter) << c.name;
    EXPECT_EQ(changedBytes(before, load.record), c.changed) << c.name;
  }
}

TEST(RecordDecoding, DeleteRequestFieldsComeFromTheirOwnBytes) {
  std::vector<std::uint8_t> record = markedRecord(64);
  writeField<FilterDeleteParams::fileName>(record.data(), u"own.pdf");
  // Four different bytes, stored as 04 03 02 01, so a shifted or shortened read gives another
  // number: starting one byte late, with a marked byte following, would yield 0xEE010203.
  writeField<FilterDeleteParams::pageNumber>(record.data(), 0x01020304);
  const DeleteRequest request = decodeDeleteRequest(record.data());
  EXPECT_EQ(std::u16string(request.fileName), u"own.pdf");
  EXPECT_EQ(request.pageNumber, 0x01020304);
}

}  // namespace
}  // namespace pdffilter
