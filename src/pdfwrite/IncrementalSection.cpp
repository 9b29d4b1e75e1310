#include "pdfwrite/IncrementalSection.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/HostRecords.h"
#include "base/InputSpooling.h"
#include "base/Result.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfwrite/NewFileLayout.h"
#include "pdfwrite/OwnFileReader.h"
#include "pdfwrite/PageGroupWriter.h"
#include "pdfwrite/PdfWriter.h"
#include "pdfwrite/SectionRecovery.h"
#include "pdfwrite/SectionText.h"
#include "pdfwrite/TrailerEncryption.h"
#include "pdfwrite/WriterBlock.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The section's own text beside the page list and the image data.
constexpr std::int64_t kSectionAllowance = 64 * 1024;

// Bytes the image data may take in the file, where they can be known
// before it is written: uncompressed samples through the text encoding.
std::int64_t storedImageBytes(const PdfWriter& writer) {
  return writer.encoding == ImageEncoding::Plain ? storedSampleBytes(writer) : 0;
}

bool hasPasswords(const SaveRecord& record) { return record.userPassword[0] != 0 || record.ownerPassword[0] != 0; }

// Whether the file's encryption dictionary holds the values this request's
// passwords, 128-bit flag and permissions give: only then are the new
// page's streams encrypted with the key the file's readers compute.
bool dictionaryMatches(const PdfDocument& document, const SecurityHandler& security) {
  const PdfObject& trailer = document.xref()->trailer();
  if (!trailer.isDict()) return false;
  const PdfObject encrypt = trailer.dict()->find("Encrypt");
  if (!encrypt.isDict()) return false;
  const PdfObject revision = encrypt.dict()->find("R");
  const PdfObject owner = encrypt.dict()->find("O");
  const PdfObject user = encrypt.dict()->find("U");
  const PdfObject permissions = encrypt.dict()->find("P");
  const PdfObject length = encrypt.dict()->find("Length");
  // Revision 3 keeps only the first 16 bytes of U meaningful.
  const std::size_t userBytes = security.use128 ? 16 : SecurityHandler::kValueSize;
  return revision.isInt() && revision.integer() == (security.use128 ? 3 : 2) && owner.isString() &&
         owner.string()->length() == static_cast<std::int32_t>(SecurityHandler::kValueSize) &&
         std::memcmp(owner.string()->bytes(), security.ownerValue, SecurityHandler::kValueSize) == 0 &&
         user.isString() && user.string()->length() == static_cast<std::int32_t>(SecurityHandler::kValueSize) &&
         std::memcmp(user.string()->bytes(), security.userValue, userBytes) == 0 && permissions.isInt() &&
         permissions.integer() == security.permissions &&
         (!length.isInt() || length.integer() == security.keyLength * 8);
}

// The section's last act: the block's four fields in one write, so that
// until then a section that breaks off is taken back by cutting the file.
Result finishSection(PdfWriter& writer) {
  WriterBlock block;
  block.pagesOffset = writer.pagesOffset;
  block.lastGroupBase = writer.lastGroupBase + kGroupSize;
  block.objectCount = writer.size + kGroupSize;
  const Result result = commitSection(writer.output, writer.lock, block);
  if (result != kSuccess) return result;
  writer.lastGroupBase = block.lastGroupBase;
  writer.size = block.objectCount;
  return kSuccess;
}

Result writeIdentifierLine(WriterOutput& out, const char* lineEnd) {
  char identifier[33];
  fileIdentifierDigits(identifier);
  return out.print("/ID[<%s><00000000000000000000000000000000>]%s", identifier, lineEnd);
}

// AppendAtEnd and InsertBefore: object 1, a new Pages object that lists
// the page, the page group, the cross-reference section and the trailer.
Result writePageAddingSection(PdfWriter& writer) {
  WriterOutput& out = writer.output;
  const std::int32_t n = writer.lastGroupBase + kGroupSize;
  Result result = out.seek(0, kSeekEnd);
  if (result != kSuccess) return result;
  guardWithPreviousEnd(out, writer.previousXref);

  writer.infoOffset = out.position();
  if ((result = writeSectionInfoObject(out)) != kSuccess) return result;

  writer.pagesOffset = out.position();
  const std::int32_t insertAt = writer.mode == PlacementMode::InsertBefore ? writer.targetPage - 1 : writer.pageCount;
  result = writeSectionPagesObject(out, writer.pageObjects.begin(), writer.pageCount, n, insertAt, -1);
  if (result != kSuccess) return result;

  writer.imageNumber = writer.pageCount + 1;
  if ((result = writePageGroup(writer, n)) != kSuccess) return result;

  const std::int32_t xrefOffset = out.position();
  if ((result = writeSectionXrefStart(out, writer.infoOffset)) != kSuccess) return result;
  if ((result = out.print("3 1 \r")) != kSuccess) return result;
  if ((result = writeSectionXrefEntry(out, writer.pagesOffset)) != kSuccess) return result;
  if ((result = out.print("%d 7 \r", n)) != kSuccess) return result;
  if ((result = writeXrefEntries(writer, n, kGroupSize, "\r\n")) != kSuccess) return result;

  if ((result = out.print("trailer\r<<\r/Size %d\r/Info 1 0 R \r/Root 2 0 R \r", writer.size + kGroupSize)) !=
      kSuccess) {
    return result;
  }
  if (writer.security.encrypting) {
    if ((result = out.print("/Encrypt 4 0 R\r")) != kSuccess) return result;
    if ((result = writeIdentifierLine(out, "\r")) != kSuccess) return result;
  }
  result = out.print("/Prev %d \r>>\rstartxref\r%d\r%%%%EOF\r", writer.previousXref, xrefOffset);
  if (result != kSuccess) return result;

  return finishSection(writer);
}

// ReplacePage: object 1, the page's own object rewritten to show a new page
// group, that group, and a cross-reference section that frees the page's
// old content stream.
Result writePageReplacingSection(PdfWriter& writer) {
  WriterOutput& out = writer.output;
  const SaveRecord& record = *writer.saveRecord;
  const std::int32_t n = writer.lastGroupBase + kGroupSize;
  const std::int32_t page = writer.pageObjects[static_cast<std::uint32_t>(writer.targetPage - 1)];

  const bool fromResolution = (record.optionFlags & kOptionSizeFromResolution) != 0;
  const ImageDescription& image = writer.image.description;
  const std::int64_t width = pageExtent(image.width, image.xResolution, fromResolution);
  const std::int64_t height = pageExtent(image.height, image.yResolution, fromResolution);
  if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX) return kBadRequest;

  Result result = out.seek(0, kSeekEnd);
  if (result != kSuccess) return result;
  guardWithPreviousEnd(out, writer.previousXref);
  writer.infoOffset = out.position();
  if ((result = writeSectionInfoObject(out)) != kSuccess) return result;

  writer.replacementOffset = out.position();
  result = out.print(
      "%d 0 obj\r<<\r/Type /Page\r/MediaBox [ 0 0 %d %d ]\r/Parent 3 0 R\r/Resources <<\r/XObject <<\r/Im%d %d 0 "
      "R\r>>\r/ProcSet [ /PDF /Image%s ]\r>>\r/Contents %d 0 R\r>>\rendobj\r",
      page, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), writer.imageNumber, n + 3,
      record.bitsPerPixel <= 8 ? "I" : "C", n + 1);
  if (result != kSuccess) return result;

  if ((result = writePageGroup(writer, n)) != kSuccess) return result;

  const std::int32_t xrefOffset = out.position();
  if ((result = writeSectionXrefStart(out, writer.infoOffset)) != kSuccess) return result;
  if ((result = out.print("%d 2\r", page)) != kSuccess) return result;
  if ((result = writeSectionXrefEntry(out, writer.replacementOffset)) != kSuccess) return result;
  if ((result = writeSectionFreeEntry(out)) != kSuccess) return result;
  if ((result = out.print("%d 7\r", n)) != kSuccess) return result;
  if ((result = writeXrefEntries(writer, n, kGroupSize, "\r\n")) != kSuccess) return result;

  result = out.print("trailer\r<<\r/Size %d\r/Info 1 0 R\r/Root 2 0 R\r/Prev %d\r", writer.size + kGroupSize,
                     writer.previousXref);
  if (result != kSuccess) return result;
  if (writer.security.encrypting) {
    if ((result = out.print("/Encrypt 4 0 R\n")) != kSuccess) return result;
    if ((result = writeIdentifierLine(out, "\n")) != kSuccess) return result;
  }
  if ((result = out.print(">>\rstartxref\r%d\r%%%%EOF\r", xrefOffset)) != kSuccess) return result;

  // The Pages object stays where it is.
  return finishSection(writer);
}

}  // namespace

Result readExistingFile(PdfWriter& writer) {
  const HostFile file = writer.output.file();
  std::int32_t length = 0;
  Result result = healInterruptedSection(file, writer.lock);
  if (result == kSuccess) result = verifyOwnFile(file, &length);
  if (result == kSuccess)
    result = readPageList(file, length, &writer.pagesOffset, &writer.pageCount, writer.pageObjects);
  if (result == kSuccess) result = readPreviousXref(file, length, &writer.previousXref);
  if (result == kSuccess) result = readLastGroupBase(file, &writer.lastGroupBase);
  if (result == kSuccess) result = readSize(file, &writer.size);
  if (result != kSuccess) return result;
  // Every section adds one group of seven to both.
  if (writer.lastGroupBase < kFirstGroupBase || writer.lastGroupBase > kMaxPageObject ||
      writer.size != writer.lastGroupBase + kGroupSize) {
    return kNotOwnFile;
  }

  TrailerEncryption encryption;
  if ((result = readTrailerEncryption(file, writer.previousXref, length, &encryption)) != kSuccess) return result;
  if (encryption.encrypted && (encryption.encryptNumber != kEncryptObject || encryption.encryptGeneration != 0)) {
    return kNotOwnFile;
  }
  // A section without /Encrypt over an encrypted file, or with it over a
  // plain one (whose object 4 is a page), would leave the file unreadable.
  const bool passwords = hasPasswords(*writer.saveRecord);
  if (encryption.encrypted && !passwords) return kPasswordWrong;
  if (!encryption.encrypted && passwords) return kBadRequest;

  const bool adding = writer.mode != PlacementMode::ReplacePage;
  if (adding && writer.pageCount >= kMaxPages) return kBadRequest;
  if (writer.lastGroupBase + kGroupSize > kMaxPageObject) return kBadRequest;
  const std::int64_t section =
      kSectionAllowance + std::int64_t{writer.pageCount + 1} * kPageEntryWidth + storedImageBytes(writer);
  if (length + section > WriterOutput::kMaxFileSize) return kBadRequest;

  writer.undo.length = length;
  writer.undo.previousXref = writer.previousXref;
  return readBlockFields(file, writer.undo.fields);
}

Result checkPasswords(PdfWriter& writer, const char* userPassword, const char* ownerPassword, bool use128,
                      std::int32_t permissions) {
  // The reader opens files by a byte path: the file's own, or a copy of a
  // file the host manages by a bare name, made as the info request makes
  // it and removed on every way out.
  char name[kPathTextSize] = {};
  bool spooled = false;
  const Result spooledResult =
      spoolInput(writer.saveRecord->fileName, kNoHostFile, name, SpoolFrom::FileName, &spooled);
  SpooledCopyGuard removeCopy(name, spooled);
  if (spooledResult < 1) return spooledResult == kCannotOpen ? kFailure : spooledResult;

  auto* fileName = new (std::nothrow) PdfString(name);
  if (fileName == nullptr) return kOutOfMemory;
  std::unique_ptr<PdfString> owner, user;
  if (ownerPassword != nullptr) owner.reset(new (std::nothrow) PdfString(ownerPassword));
  if (userPassword != nullptr) user.reset(new (std::nothrow) PdfString(userPassword));
  if ((ownerPassword != nullptr && owner == nullptr) || (userPassword != nullptr && user == nullptr)) {
    delete fileName;
    return kOutOfMemory;
  }
  // The revision the request's keys are made for: 3 with the 128-bit flag.
  std::unique_ptr<PdfDocument> document(new (std::nothrow)
                                            PdfDocument(fileName, owner.get(), user.get(), 1, use128 ? 3 : 2));
  if (document == nullptr) {
    delete fileName;
    return kOutOfMemory;
  }
  if (!document->ok()) return document->encrypted() ? kPasswordWrong : kUnreadable;
  if (!document->encrypted()) return kBadRequest;

  setUpSecurity(writer.security, userPassword, ownerPassword, use128, permissions);
  // Passwords that open the file but make other values (another owner
  // password, other permissions) would encrypt the page with a key that no
  // reader of the file computes.
  if (!dictionaryMatches(*document, writer.security)) {
    writer.security = SecurityHandler{};
    return kPasswordWrong;
  }
  return kSuccess;
}

Result writeIncrementalSection(PdfWriter& writer) {
  writer.undo.armed = true;
  switch (writer.mode) {
    case PlacementMode::AppendAtEnd:
    case PlacementMode::InsertBefore: return writePageAddingSection(writer);
    case PlacementMode::ReplacePage: return writePageReplacingSection(writer);
    default: return kFailure;
  }
}

void undoIncrementalSection(PdfWriter& writer) { undoSection(writer.saveRecord->fileName, writer.undo, writer.lock); }

}  // namespace pdffilter
