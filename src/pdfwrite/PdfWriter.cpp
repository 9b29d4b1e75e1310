/*
 * Connects the save's context with the host's image callbacks and keeps the offsets for the
 * cross-reference table. prepareImage must come before fetchImageRow, which uses the record and
 * buffers it stored; destroyWriter ends both.
 */
#include "pdfwrite/PdfWriter.h"

#include "base/Result.h"

namespace pdffilter {

// Call it right before the object is printed, as the position is taken now.
Result recordObject(PdfWriter& writer, std::int32_t objectNumber) {
  ObjectOffset entry{writer.output.position(), objectNumber};
  return writer.xrefEntries.add(entry) ? kSuccess : kOutOfMemory;
}

Result prepareImage(PdfWriter& writer, std::int32_t purpose) {
  SaveRecord& record = *writer.saveRecord;
  PreparedImage& image = writer.image;
  // The host's operation hands its record out untyped.
  void* handedOut = nullptr;
  Result result =
      passOn(record.prepareImage(record.bitmap, record.bitsPerPixel, &record.saveFlags, record.passThrough1,
                                 record.passThrough2, purpose, &handedOut, &image.rowBuffer, &image.colorTable));
  image.record = static_cast<HostImageRecord*>(handedOut);
  // Only a successful call with a record is decoded; otherwise the description keeps its earlier
  // values.
  if (result >= 1 && image.record != nullptr && record.imageRecords != nullptr) {
    image.description = record.imageRecords->decode(image.record);
  }
  return result;
}

// Each call fetches one row and reuses the same buffer, so a row must be used before the next is
// fetched.
std::int32_t fetchImageRow(PdfWriter& writer, std::int32_t row) {
  const SaveRecord& record = *writer.saveRecord;
  const PreparedImage& image = writer.image;
  return record.fetchRows(record.bitmap, image.record, image.rowBuffer, row, 1, record.saveFlags, record.passThrough1,
                          record.passThrough2, image.colorTable);
}

void destroyWriter(PdfWriter& writer) {
  SaveRecord& record = *writer.saveRecord;
  PreparedImage& image = writer.image;
  // A row buffer is the sign that there is an image to release. Clearing it below keeps a second
  // call from releasing the image again.
  if (image.rowBuffer != nullptr && record.releaseImage != nullptr) {
    void* handedOut = image.record;
    record.releaseImage(&handedOut, &record.saveFlags, &image.rowBuffer, &image.colorTable);
    image.record = static_cast<HostImageRecord*>(handedOut);
  }
  image.rowBuffer = nullptr;
  writer.output.close();
  writer.xrefEntries.release();
  writer.pageObjects.release();
}

}  // namespace pdffilter
