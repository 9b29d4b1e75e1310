#pragma once

// The context of one save request: what the host handed over, what the
// set-up decided, and what has been written.
#include <cstdint>

#include "base/GrowableArray.h"
#include "base/Result.h"
#include "pdfwrite/CompressedImageSource.h"
#include "pdfwrite/NewFileTarget.h"
#include "pdfwrite/SaveRecord.h"
#include "pdfwrite/SectionUndo.h"
#include "pdfwrite/SecurityHandler.h"
#include "pdfwrite/WriterOutput.h"
#include "platform/FileSafety.h"

namespace pdffilter {

// Where a save puts its page.
enum class PlacementMode : std::int32_t {
  AppendAtEnd = 0,
  InsertBefore = 1,
  ReplacePage = 2,
  NewFile = 3,
};

// How the image samples are coded in the file (values 5 and 6 are unused).
enum class ImageEncoding : std::int32_t {
  Plain = 0,
  FaxG3OneD = 1,
  FaxG3TwoD = 2,
  FaxG4 = 3,
  Dct = 4,
  Lzw = 7,
  Jbig2 = 8,
};

inline bool isFax(ImageEncoding encoding) {
  return encoding == ImageEncoding::FaxG3OneD || encoding == ImageEncoding::FaxG3TwoD ||
         encoding == ImageEncoding::FaxG4;
}

// The text coding laid over stream data.
enum class TextEncoding : std::int32_t {
  Binary = 0,
  Ascii85 = 1,
  AsciiHex = 2,
};

// Where an object written by this request begins: an entry of the
// cross-reference table the request writes.
struct ObjectOffset {
  std::int32_t offset;
  std::int32_t objectNumber;
};

// What prepareImage handed out: the host's description record, handed back
// to fetchRows and releaseImage, with its values; the row buffer and the
// colour table.
struct PreparedImage {
  HostImageRecord* record = nullptr;
  ImageDescription description;
  std::uint8_t* rowBuffer = nullptr;
  std::uint8_t* colorTable = nullptr;
};

struct PdfWriter {
  explicit PdfWriter(SaveRecord& record) : saveRecord(&record) {}
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  SaveRecord* saveRecord;
  PreparedImage image;
  WriterOutput output;

  PlacementMode mode = PlacementMode::AppendAtEnd;
  std::int32_t targetPage = 0;
  std::int32_t pageCount = 1;
  ImageEncoding encoding = ImageEncoding::Dct;
  TextEncoding textEncoding = TextEncoding::Ascii85;
  bool created = true;
  GrowableArray<ObjectOffset> xrefEntries;
  std::int32_t imageNumber = 1;
  GrowableArray<std::int32_t> pageObjects;
  std::int32_t lastGroupBase = 0;
  std::int32_t infoOffset = 0;
  std::int32_t pagesOffset = 0;
  std::int32_t replacementOffset = 0;
  std::int32_t previousXref = 0;
  std::int32_t size = 0;
  std::int32_t dctVariant = 0;
  SecurityHandler security;
  SectionUndo undo;         // what takes back a section that breaks off
  NewFileTarget newTarget;  // where a new file is written until complete
  // Held from before the existing file is looked at until its section is
  // finished or taken back: no other writer's section interleaves.
  platform::FileLock lock;
  const CompressedImageSource* compressedSource = defaultCompressedImageSource();
};

// Records that the object begins at the current output position;
// kOutOfMemory when its entry cannot be kept.
Result recordObject(PdfWriter& writer, std::int32_t objectNumber);

// Asks the host's prepareImage for the image and decodes its description;
// the host's result.
Result prepareImage(PdfWriter& writer, std::int32_t purpose);

// Puts bitmap row `row` into the row buffer through the host's fetchRows;
// the host's result.
std::int32_t fetchImageRow(PdfWriter& writer, std::int32_t row);

// Hands the image back to the host and closes the file; runs on every path.
void destroyWriter(PdfWriter& writer);

}  // namespace pdffilter
