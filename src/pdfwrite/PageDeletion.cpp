/*
 * Deletes a page by appending a section to the file instead of rewriting it. deletePage takes the
 * lock, opens the file and has readBack gather its present state into a Deletion. From that
 * writeSection writes new Info and Pages objects, a cross-reference section and a trailer, and
 * commits the writer block last. The old block fields, length and startxref go into a SectionUndo
 * before the section's first write, so that a later failure can be taken back.
 */
#include "pdfwrite/PageDeletion.h"

#include "base/GrowableArray.h"
#include "base/HostKernel.h"
#include "base/Result.h"
#include "pdfwrite/OwnFileReader.h"
#include "pdfwrite/SectionRecovery.h"
#include "pdfwrite/SectionText.h"
#include "pdfwrite/SectionUndo.h"
#include "pdfwrite/TrailerEncryption.h"
#include "pdfwrite/WriterBlock.h"
#include "pdfwrite/WriterOutput.h"
#include "platform/FileSafety.h"

namespace pdffilter {

namespace {

// The section's text beside its page list.
constexpr std::int64_t kSectionAllowance = 1024;

// Filled once by readBack and only read afterwards. pageObjects is indexed from 0, so page 3 is
// pageObjects[2].
struct Deletion {
  std::int32_t length = 0;
  std::int32_t pagesOffset = 0;
  std::int32_t pageCount = 0;
  GrowableArray<std::int32_t> pageObjects;
  std::int32_t previousXref = 0;
  std::int32_t lastGroupBase = 0;
  std::int32_t objectCount = 0;
  TrailerEncryption encryption;
};

// Healing runs first so that the length and every offset below are taken from the file as it
// leaves it.
Result readBack(HostFile file, platform::FileLock& lock, Deletion& d) {
  Result result = healInterruptedSection(file, lock);
  if (result == kSuccess) result = verifyOwnFile(file, &d.length);
  if (result == kSuccess) result = readPageList(file, d.length, &d.pagesOffset, &d.pageCount, d.pageObjects);
  if (result != kSuccess) return result;
  if (d.pageCount == 1) return kBadRequest;
  if ((result = readPreviousXref(file, d.length, &d.previousXref)) != kSuccess) return result;
  if ((result = readLastGroupBase(file, &d.lastGroupBase)) != kSuccess) return result;
  if ((result = readSize(file, &d.objectCount)) != kSuccess) return result;
  // An encrypted file stays one: its readers take the newest trailer.
  if ((result = readTrailerEncryption(file, d.previousXref, d.length, &d.encryption)) != kSuccess) return result;
  // Checked before the section is begun, and in 64 bits because the length alone may be near the
  // 32-bit limit. 200 pages reserve 1024 + 200 * 10 = 3024 bytes.
  if (d.length + kSectionAllowance + std::int64_t{d.pageCount} * kPageEntryWidth > WriterOutput::kMaxFileSize) {
    return kBadRequest;
  }
  return kSuccess;
}

// Each offset is taken from out.position() just before its object is printed, so nothing may be
// written between the two. deleted is 1-based and must lie within pageCount, which deletePage
// ensures.
Result writeSection(WriterOutput& out, platform::FileLock& lock, const Deletion& d, std::int32_t deleted) {
  Result result = out.seek(0, kSeekEnd);
  if (result != kSuccess) return result;
  guardWithPreviousEnd(out, d.previousXref);
  const std::int32_t infoOffset = out.position();
  if ((result = writeSectionInfoObject(out)) != kSuccess) return result;
  const std::int32_t pagesOffset = out.position();
  result = writeSectionPagesObject(out, d.pageObjects.begin(), d.pageCount, 0, 0, deleted - 1);
  if (result != kSuccess) return result;

  const std::int32_t xrefOffset = out.position();
  if ((result = writeSectionXrefStart(out, infoOffset)) != kSuccess) return result;
  if ((result = out.print("3 1 \r")) != kSuccess) return result;
  if ((result = writeSectionXrefEntry(out, pagesOffset)) != kSuccess) return result;
  // If page 3 is object 19, this prints "19 1": a subsection of one entry, the free entry that
  // follows.
  if ((result = out.print("%d 1 \r", d.pageObjects[static_cast<std::uint32_t>(deleted - 1)])) != kSuccess) {
    return result;
  }
  if ((result = writeSectionFreeEntry(out)) != kSuccess) return result;

  // /Size stays as it was, since objects 1 and 3 written here reuse existing numbers.
  result = out.print("trailer\r<<\r/Size %d\r/Info 1 0 R \r/Root 2 0 R \r", d.objectCount);
  if (result != kSuccess) return result;
  if (d.encryption.encrypted) {
    result = out.print("/Encrypt %d %d R\r/ID[%s]\r", d.encryption.encryptNumber, d.encryption.encryptGeneration,
                       d.encryption.idText);
    if (result != kSuccess) return result;
  }
  // /Prev leads readers to the older sections for the objects not listed in this one.
  result = out.print("/Prev %d \r>>\rstartxref\r%d\r%%%%EOF\r", d.previousXref, xrefOffset);
  if (result != kSuccess) return result;

  // The block's fields change last, in one write: the new Pages object and
  // the length, with the numbering left as it was.
  WriterBlock block;
  block.pagesOffset = pagesOffset;
  block.lastGroupBase = d.lastGroupBase;
  block.objectCount = d.objectCount;
  return commitSection(out, lock, block);
}

}  // namespace

Result deletePage(const char16_t* fileName, std::int32_t pageNumber) {
  if (fileName == nullptr) return kCannotCreate;
  // Held until the section is finished or taken back.
  platform::FileLock lock;
  if (lock.acquire(fileName) == platform::FileLock::Outcome::Busy) return kCannotCreate;
  const HostFile file = HostFileOpen(fileName, kOpenReadWrite, kPermissionWrite);
  if (file == kNoHostFile) return kCannotCreate;
  if (HostFileSeek(file, 0, kSeekStart) != 0) {
    HostFileClose(file);
    return kReadFailed;
  }

  Deletion d;
  Result result = readBack(file, lock, d);
  SectionUndo undo;
  // Must be read before writeSection, whose commit changes these fields.
  if (result == kSuccess) result = readBlockFields(file, undo.fields);
  if (result != kSuccess) {
    HostFileClose(file);
    return result;
  }
  // With 5 pages, 0, -2 and 6 all become 5, while 3 stays 3.
  const std::int32_t deleted = pageNumber < 1 || pageNumber > d.pageCount ? d.pageCount : pageNumber;

  WriterOutput out;
  result = out.attach(file);
  if (result == kSuccess) {
    undo.armed = true;
    undo.length = d.length;
    undo.previousXref = d.previousXref;
    result = writeSection(out, lock, d, deleted);
    // A failed flush counts as a failed section and is undone like one.
    if (result == kSuccess) result = out.flush();
  }
  out.close();
  // Undoing works by file name and comes after close(). If attach failed, armed is still false
  // here.
  if (result != kSuccess) undoSection(fileName, undo, lock);
  return result;
}

}  // namespace pdffilter
