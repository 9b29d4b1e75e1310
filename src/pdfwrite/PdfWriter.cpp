/*
 * Collects object offsets for the cross-reference table and, at the end, gives up the image, the
 * output and the arrays.
 */
#include "pdfwrite/PdfWriter.h"

#include "base/Result.h"

namespace pdffilter {

Result recordObject(PdfWriter& writer, std::int32_t objectNumber) {
  ObjectOffset entry{writer.output.position(), objectNumber};
  return writer.xrefEntries.add(entry) ? kSuccess : kOutOfMemory;
}

void destroyWriter(PdfWriter& writer) {
  SaveRecord& record = *writer.saveRecord;
  if (writer.rowBuffer != nullptr && record.releaseImage != nullptr) {
    record.releaseImage(&writer.imageInfo, &record.saveFlags, &writer.rowBuffer, &writer.colorTable);
  }
  // Cleared so that a second call does not hand the image back twice.
  writer.rowBuffer = nullptr;
  writer.output.close();
  writer.xrefEntries.release();
  writer.pageObjects.release();
}

}  // namespace pdffilter
