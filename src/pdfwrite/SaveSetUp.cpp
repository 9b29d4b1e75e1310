/*
 * Takes a save request from its raw fields to a writer that is ready to write: the encodings
 * first, then the host's image, the lock and the target file, and last the passwords. runSaveSetUp
 * drives these steps and keeps its decisions in the writer, where saveDocument reads created to
 * choose between a new file and an appended section. The image is checked before the target is
 * looked at, so an unusable image leaves the file alone. An early return leaves the lock and the
 * output as they are, since saveDocument calls destroyWriter on success and failure alike.
 */
#include "pdfwrite/SaveSetUp.h"

#include "base/DecodedRecords.h"
#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "pdfwrite/IncrementalSection.h"
#include "pdfwrite/NewFileTarget.h"
#include "pdfwrite/PageGroupWriter.h"
#include "pdfwrite/PasswordPreparation.h"
#include "pdfwrite/PdfWriter.h"
#include "platform/FileSafety.h"

namespace pdffilter {

namespace {

// The purpose prepareImage is told: saving.
constexpr std::int32_t kPrepareForSave = 1;

// Room left in a file for everything but the image data.
constexpr std::int64_t kLayoutAllowance = 64 * 1024;

// Checks what prepareImage handed out against what the writer will read:
// a description with a positive size, a row buffer that holds a row, and
// data and a page that a file with 32-bit offsets can hold.
Result checkImage(const PdfWriter& writer) {
  const SaveRecord& record = *writer.saveRecord;
  if (writer.image.record == nullptr || record.imageRecords == nullptr) return kBadRequest;
  const ImageDescription& image = writer.image.description;
  if (image.width < 1 || image.height < 1) return kBadRequest;
  const bool fromResolution = (record.optionFlags & kOptionSizeFromResolution) != 0;
  // Held in 64 bits so that an extent beyond the 32-bit range is still seen here and refused:
  // 2147483648 fails the test below, 2147483647 passes.
  const std::int64_t extents[2] = {pageExtent(image.width, image.xResolution, fromResolution),
                                   pageExtent(image.height, image.yResolution, fromResolution)};
  for (std::int64_t extent : extents) {
    if (extent < INT32_MIN || extent > INT32_MAX) return kBadRequest;
  }
  // The row buffer and stored size matter to Plain alone; the other encodings have passed once the
  // size and the extents are in order.
  if (writer.encoding != ImageEncoding::Plain) return kSuccess;

  const std::int64_t rowBytes = sampleRowBytes(record.bitsPerPixel, image.width);
  if (writer.image.rowBuffer == nullptr || image.bytesPerLine < rowBytes) return kBadRequest;
  // The allowance of 65536 bytes comes off the limit, so the samples may fill the file only up to
  // that distance from kMaxFileSize.
  if (storedSampleBytes(writer) > WriterOutput::kMaxFileSize - kLayoutAllowance) return kBadRequest;
  return kSuccess;
}

// kNoHostFile stands for a missing file as well as one that cannot be written; runSaveSetUp tells
// the two apart with a second open for reading.
HostFile openExisting(const SaveRecord& record) {
  return HostFileOpen(record.fileName, kOpenReadWrite, kPermissionWrite);
}

// A new file is written where a failure cannot touch the file it replaces.
Result attachNewFile(PdfWriter& writer) {
  HostFile file = kNoHostFile;
  Result result = openNewFileTarget(writer.saveRecord->fileName, writer.newTarget, &file);
  return result == kSuccess ? writer.output.attach(file) : result;
}

Result attachOutput(PdfWriter& writer, HostFile file) {
  if (file == kNoHostFile) return kCannotCreate;
  return writer.output.attach(file);
}

// The order of the tests decides. Page -1 must be caught first, or the last test would take it for
// a page up to 1 and start a new file. Replace wins over insert when both options are set. With
// neither option, page 0 or 1 gives a new file and page 2 or later is appended.
PlacementMode chooseMode(const PdfWriter& writer) {
  const SaveRecord& record = *writer.saveRecord;
  if ((record.saveFlags & kSaveFlagAppend) != 0 || writer.targetPage == kPageAfterLast) {
    return PlacementMode::AppendAtEnd;
  }
  if ((record.optionFlags & kOptionReplacePage) != 0) return PlacementMode::ReplacePage;
  if ((record.optionFlags & kOptionInsertBefore) != 0) return PlacementMode::InsertBefore;
  if (writer.targetPage <= 1) return PlacementMode::NewFile;
  return PlacementMode::AppendAtEnd;
}

// A new AES file; revision 6 hashes its passwords prepared.
Result setUpNewAesSecurity(SecurityHandler& security, const char* userPassword, const char* ownerPassword,
                           EncryptionMethod method, std::int32_t permissions) {
  // AES-128 takes the passwords as they came; the preparation below is for the other AES method.
  if (method == EncryptionMethod::Aes128) {
    return setUpAesSecurity(security, userPassword, ownerPassword, method, permissions);
  }
  char user[kPreparedPasswordSize] = {}, owner[kPreparedPasswordSize] = {};
  // An absent password is not prepared and is passed on as null, so it stays distinct from an
  // empty one. A password that cannot be prepared refuses the request.
  if ((userPassword != nullptr && !preparePasswordForAes256(userPassword, user)) ||
      (ownerPassword != nullptr && !preparePasswordForAes256(ownerPassword, owner))) {
    return kBadRequest;
  }
  // The password values are made when the file is written, beside its
  // image where that is large.
  return setUpAesSecurity(security, userPassword != nullptr ? user : nullptr,
                          ownerPassword != nullptr ? owner : nullptr, method, permissions, true);
}

}  // namespace

// The outputs count only when this returns true: a known format sets its encoding even if the
// depth is then refused, and an unknown one sets nothing. dctVariant is written for the JPEG
// formats alone.
bool chooseEncoding(std::int32_t format, std::int32_t bitsPerPixel, std::int32_t qualityFactor, ImageEncoding* encoding,
                    std::int32_t* dctVariant) {
  const bool anyDepth =
      bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
  // A 24-bit image needs a quality factor other than 0 for DCT, an 8-bit one does not. With
  // kSavePdfJpeg, 8 bits give variant 0 and 24 bits variant 1.
  const bool dctDepth = bitsPerPixel == 8 || (bitsPerPixel == 24 && qualityFactor != 0);
  switch (format) {
    case kSavePdf: *encoding = ImageEncoding::Plain; return anyDepth;
    case kSavePdfFaxG3OneD: *encoding = ImageEncoding::FaxG3OneD; return bitsPerPixel == 1;
    case kSavePdfFaxG3TwoD: *encoding = ImageEncoding::FaxG3TwoD; return bitsPerPixel == 1;
    case kSavePdfFaxG4: *encoding = ImageEncoding::FaxG4; return bitsPerPixel == 1;
    case kSavePdfJpeg:
      *encoding = ImageEncoding::Dct;
      *dctVariant = bitsPerPixel == 8 ? 0 : 1;
      return dctDepth;
    case kSavePdfJpeg422:
      *encoding = ImageEncoding::Dct;
      *dctVariant = 2;
      return dctDepth;
    case kSavePdfJpeg411:
      *encoding = ImageEncoding::Dct;
      *dctVariant = 3;
      return dctDepth;
    case kSavePdfLzw: *encoding = ImageEncoding::Lzw; return anyDepth;
    case kSavePdfJbig2: *encoding = ImageEncoding::Jbig2; return bitsPerPixel == 1;
    default: return false;
  }
}

Result runSaveSetUp(PdfWriter& writer, const char* userPassword, const char* ownerPassword, EncryptionMethod method,
                    std::int32_t permissions) {
  SaveRecord& record = *writer.saveRecord;
  if (!chooseEncoding(record.format, record.bitsPerPixel, record.qualityFactor, &writer.encoding, &writer.dctVariant)) {
    return kBadRequest;
  }
  // With both text options set neither case matches, so the default settles on ASCII85.
  switch (record.optionFlags & (kOptionAscii85 | kOptionAsciiHex)) {
    case 0: writer.textEncoding = TextEncoding::Binary; break;
    case kOptionAsciiHex: writer.textEncoding = TextEncoding::AsciiHex; break;
    default: writer.textEncoding = TextEncoding::Ascii85; break;
  }
  // Fax and JBIG2 accept 1 bit only, so this concerns DCT and LZW. The bit goes into the caller's
  // record and stays there after the set-up.
  if (writer.encoding != ImageEncoding::Plain && record.bitsPerPixel == 24) {
    record.saveFlags |= kSaveFlagCompressedColor;
  }
  // fetchRows is required for Plain only; a compressed save goes on without it.
  if (record.bitmap == nullptr || record.prepareImage == nullptr ||
      (writer.encoding == ImageEncoding::Plain && record.fetchRows == nullptr)) {
    return kBadRequest;
  }

  Result result = prepareImage(writer, kPrepareForSave);
  // Zero ends the request just as a negative result does, and the value goes back to the caller
  // unchanged.
  if (result < 1) return result;
  if ((result = checkImage(writer)) != kSuccess) return result;

  if (record.fileName == nullptr || record.fileName[0] == 0) return kCannotCreate;
  // Before the file is looked at: another writer's section must be whole or
  // taken back first.  A file that cannot be opened for writing is dealt
  // with below, as is one that is not there.
  if (writer.lock.acquire(record.fileName) == platform::FileLock::Outcome::Busy) return kCannotCreate;
  // Comes after the lock test, so a request turned away as Busy removes no staging files.
  removeAbandonedStagingFiles(record.fileName);
  HostFile file = openExisting(record);
  if (file == kNoHostFile) {
    // A file that is there but cannot be written is not replaced either.
    if (HostFile readable = HostFileOpen(record.fileName, kOpenRead, kPermissionRead); readable != kNoHostFile) {
      HostFileClose(readable);
      return kCannotCreate;
    }
    // Set before the target is opened, so that saveDocument discards newTarget if the opening or a
    // later step fails.
    writer.created = true;
    writer.mode = PlacementMode::NewFile;
    if ((result = attachNewFile(writer)) != kSuccess) return result;
  } else {
    writer.created = false;
    writer.targetPage = record.pageNumber;
    writer.mode = chooseMode(writer);
    if (writer.mode == PlacementMode::NewFile) {
      // The old file is not written in place here, so its handle is given up;
      // completeNewFileTarget deals with its name after a successful save.
      HostFileClose(file);
      writer.created = true;
      if ((result = attachNewFile(writer)) != kSuccess) return result;
    } else {
      if ((result = attachOutput(writer, file)) != kSuccess) return result;
      if ((result = readExistingFile(writer)) != kSuccess) return result;
      // The page can be checked only now that the existing file has been read. Replacing has no
      // fallback: page 6 of 5 is refused, whereas an insertion is adjusted below.
      if (writer.mode == PlacementMode::ReplacePage &&
          (writer.targetPage < 1 || writer.targetPage > writer.pageCount)) {
        return kBadRequest;
      }
      if (writer.mode == PlacementMode::InsertBefore) {
        // Inserting before page 9 of a 5-page file becomes an append, and inserting before page 0
        // goes before page 1.
        if (writer.targetPage > writer.pageCount) writer.mode = PlacementMode::AppendAtEnd;
        if (writer.targetPage < 1) writer.targetPage = 1;
      }
    }
  }

  if (!writer.created && (userPassword != nullptr || ownerPassword != nullptr)) {
    // The existing file must take the passwords before anything is written.
    const std::int32_t position = writer.output.position();
    // The output gives up its handle while the passwords are checked, then the file is opened
    // again and put back at the remembered position.
    writer.output.close();
    Result checked = checkPasswords(writer, userPassword, ownerPassword, method, permissions);
    if ((result = attachOutput(writer, openExisting(record))) != kSuccess) return result;
    if ((result = writer.output.seek(position, kSeekStart)) != kSuccess) return result;
    // Returned only after the file is attached again, so a refused password also leaves the writer
    // with its output open. A failure to reopen or seek takes precedence over this result.
    return checked;
  }
  // Reached by new files with or without passwords, and by an existing file when both are null.
  if (isAes(method)) return setUpNewAesSecurity(writer.security, userPassword, ownerPassword, method, permissions);
  // AES has already returned, so the comparison only separates Rc4With40 from the methods that are
  // not AES.
  setUpSecurity(writer.security, userPassword, ownerPassword, method != EncryptionMethod::Rc4With40, permissions);
  return kSuccess;
}

}  // namespace pdffilter
