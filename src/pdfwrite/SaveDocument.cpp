#include "pdfwrite/SaveDocument.h"

#include "base/Result.h"
#include "pdfwrite/IncrementalSection.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/PdfWriter.h"
#include "pdfwrite/SaveSetUp.h"
#include "pdfwrite/WriterBlock.h"

namespace pdffilter {

namespace {

// The last act of a successful save: the writer block records the file's
// length, which later saves check before they touch the file.
Result recordFileLength(PdfWriter& writer) {
  std::int32_t length = 0;
  Result result = writer.output.measure(&length);
  if (result != kSuccess) return result;
  std::uint8_t bytes[4];
  encodeInt32(length, bytes);
  return writer.output.writeAt(WriterBlock::kFileLengthAt, bytes, sizeof bytes);
}

}  // namespace

Result saveDocument(SaveRecord& record, const CompressedImageSource* compressed) {
  PdfWriter writer(record);
  if (compressed != nullptr) writer.compressedSource = compressed;
  const char* user = record.userPassword[0] != 0 ? record.userPassword : nullptr;
  const char* owner = record.ownerPassword[0] != 0 ? record.ownerPassword : nullptr;
  Result result = runSaveSetUp(writer, user, owner, record.use128 != 0, record.permissions | kAlwaysPermitted);
  if (result == kSuccess) {
    result = writer.created ? writeNewFile(writer) : writeIncrementalSection(writer);
    // A section records the length itself, with the rest of the block.
    if (result == kSuccess && writer.created) result = recordFileLength(writer);
  }
  destroyWriter(writer);
  if (writer.created) {
    if (result == kSuccess) {
      // The old file's lock goes first: Windows renames nothing over a
      // file that a handle holds open.
      writer.lock.release();
      result = completeNewFileTarget(record.fileName, writer.newTarget);
    } else {
      discardNewFileTarget(writer.newTarget);
    }
  }
  if (result != kSuccess) undoIncrementalSection(writer);
  return result;
}

}  // namespace pdffilter
