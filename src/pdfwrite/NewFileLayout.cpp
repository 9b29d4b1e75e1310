#include "pdfwrite/NewFileLayout.h"

#include <cstdio>

#include "base/Result.h"
#include "pdfwrite/CipherOverlap.h"
#include "pdfwrite/PageGroupWriter.h"
#include "pdfwrite/PdfWriter.h"
#include "pdfwrite/WriterBlock.h"
#include "platform/WorkerThread.h"

namespace pdffilter {

namespace {

// fileLength holds this until the save has finished, so that a file whose
// save broke off is never taken for a finished one.
constexpr std::int32_t kUnfinishedLength = 11;

// A revision 6 file's password values, four hashes that take about as long
// as a large image's cipher, made on a worker while the page is written
// when its image is large enough to start one for its cipher too; inline
// otherwise.  Joined before the encryption dictionary is written and on
// every path out.
class ValuesBeside {
 public:
  ValuesBeside(const ValuesBeside&) = delete;
  ValuesBeside& operator=(const ValuesBeside&) = delete;
  explicit ValuesBeside(PdfWriter& writer) : security_(writer.security) {
    if (!security_.pendingValues.pending) return;
    if (writer.encoding == ImageEncoding::Plain && storedSampleBytes(writer) >= CipherOverlap::kMinimumBytes) {
      worker_ = platform::startWorker();
    }
    if (worker_ == nullptr) {
      makeModernValues(security_);
      return;
    }
    platform::handToWorker(worker_, make, &security_);
  }
  ~ValuesBeside() { finish(); }
  void finish() {
    platform::stopWorker(worker_);
    worker_ = nullptr;
  }

 private:
  static void make(void* security) { makeModernValues(*static_cast<SecurityHandler*>(security)); }

  SecurityHandler& security_;
  platform::WorkerThread* worker_ = nullptr;
};

}  // namespace

void identifierDigits(const std::uint8_t identifier[16], char out[33]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < SecurityHandler::kIdentifierSize; ++i) {
    out[2 * i] = kDigits[identifier[i] >> 4];
    out[2 * i + 1] = kDigits[identifier[i] & 0x0F];
  }
  out[32] = 0;
}

void fileIdentifierDigits(char out[33]) { identifierDigits(SecurityHandler::kFileIdentifier, out); }

// Looks each number up because objects are recorded in file order, where object 3 follows the page
// group. If a number was recorded twice, its first offset counts. Offset 1234 gives "0000001234
// 00000 n", 18 characters before lineEnd.
Result writeXrefEntries(PdfWriter& writer, std::int32_t first, std::int32_t count, const char* lineEnd) {
  for (std::int32_t number = first; number < first + count; ++number) {
    const ObjectOffset* found = nullptr;
    for (const ObjectOffset& entry : writer.xrefEntries) {
      if (entry.objectNumber == number) {
        found = &entry;
        break;
      }
    }
    // A table with a missing entry would point readers at the wrong bytes.
    if (found == nullptr) return kFailure;
    Result result = writer.output.print("%010d 00000 n%s", found->offset, lineEnd);
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

Result writeNewFile(PdfWriter& writer) {
  WriterOutput& out = writer.output;
  const bool encrypting = writer.security.encrypting;
  Result result = out.write(headerFor(writer.security), WriterBlock::kHeaderSize);
  if (result == kSuccess) result = out.write(WriterBlock::kWriterTag, WriterBlock::kTagSize);
  if (result != kSuccess) return result;

  const std::int32_t groupBase = encrypting ? kEncryptObject + 1 : kFirstGroupBase;
  WriterBlock block;
  block.lastGroupBase = groupBase;
  block.objectCount = groupBase + kGroupSize;
  block.fileLength = kUnfinishedLength;
  std::uint8_t fields[WriterBlock::kFieldsSize + 1];
  block.encodeFields(fields);
  if ((result = out.write(fields, sizeof fields)) != kSuccess) return result;

  if ((result = recordObject(writer, 1)) != kSuccess) return result;
  char producer[kEmptyStringTextSize];
  if ((result = emptyStringText(writer.security, 1, producer)) != kSuccess) return result;
  if ((result = out.print("1 0 obj\n<<\n/Producer %s\n>>\nendobj\n", producer)) != kSuccess) return result;
  if ((result = recordObject(writer, 2)) != kSuccess) return result;
  // AES-256 came with the extension level 8 of PDF 1.7, which the catalog
  // names.
  const char* extensions = writer.security.encrypting && writer.security.method == EncryptionMethod::Aes256
                               ? "/Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>\n"
                               : "";
  result = out.print("2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n%s>>\nendobj\n", extensions);
  if (result != kSuccess) return result;

  ValuesBeside values(writer);
  if ((result = writePageGroup(writer, groupBase)) != kSuccess) return result;

  writer.pagesOffset = out.position();
  std::uint8_t offset[4];
  encodeInt32(writer.pagesOffset, offset);
  if ((result = out.writeAt(WriterBlock::kPagesOffsetAt, offset, sizeof offset)) != kSuccess) return result;
  if ((result = recordObject(writer, 3)) != kSuccess) return result;
  result = out.print("3 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [%d 0 R ]\n>>\nendobj\n", groupBase);
  if (result != kSuccess) return result;

  if (encrypting) {
    values.finish();
    if ((result = recordObject(writer, kEncryptObject)) != kSuccess) return result;
    if ((result = writeEncryptionDictionary(writer.security, out)) != kSuccess) return result;
  }

  const std::int32_t xrefOffset = out.position();
  const auto objects = static_cast<std::int32_t>(writer.xrefEntries.size()) + 1;
  if ((result = out.print("xref\n0 %d\n0000000000 65535 f \n", objects)) != kSuccess) return result;
  if ((result = writeXrefEntries(writer, 1, objects - 1, " \n")) != kSuccess) return result;

  if ((result = out.print("trailer\n<<\n/Size %d\n/Root 2 0 R\n/Info 1 0 R\n", objects)) != kSuccess) return result;
  if (encrypting) {
    char identifier[33];
    identifierDigits(writer.security.identifier, identifier);
    // An AES file's pair is its random identifier twice; RC4 files keep
    // their fixed one and zeros.
    if (isAes(writer.security.method)) {
      result = out.print("/Encrypt %d 0 R\n/ID[<%s><%s>]\n", kEncryptObject, identifier, identifier);
    } else {
      result = out.print("/Encrypt %d 0 R\n/ID[<%s><00000000000000000000000000000000>]\n", kEncryptObject, identifier);
    }
    if (result != kSuccess) return result;
  }
  return out.print(">>\nstartxref\n%d\n%%%%EOF\n", xrefOffset);
}

}  // namespace pdffilter
