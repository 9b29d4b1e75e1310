#include "pdfread/PdfDocument.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/XRefText.h"
#include "pdfread/streams/FileStream.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The name as given, then in lower case, then in upper case.
std::FILE* openAnySpelling(const PdfString& name) {
  if (std::FILE* file = std::fopen(name.data(), "rb")) return file;
  PdfString spelled(name);
  // A different length means the copy is incomplete, and trying it could open a file of another
  // name.
  if (spelled.length() != name.length()) return nullptr;
  spelled.toLower();
  if (std::FILE* file = std::fopen(spelled.data(), "rb")) return file;
  spelled.toUpper();
  return std::fopen(spelled.data(), "rb");
}

}  // namespace

PdfDocument::PdfDocument(PdfString* fileName, const PdfString* ownerPassword, const PdfString* userPassword,
                         std::int32_t rightsFlag, std::int32_t requiredRevision, std::int32_t keptPage)
    : fileName_(fileName) {
  if (fileName_ != nullptr) open(ownerPassword, userPassword, rightsFlag, requiredRevision, keptPage);
}

void PdfDocument::open(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                       std::int32_t requiredRevision, std::int32_t keptPage) {
  std::FILE* file = openAnySpelling(*fileName_);
  if (file == nullptr) return;
  if (platform::openFileLength(file) > xref_text::kMaxOffset) {
    tooLarge_ = true;
    std::fclose(file);
    return;
  }
  // The windows on the file close it with the last of them.
  stream_ = FileStream::adopt(file);
  if (stream_ == nullptr) return;

  // Bytes before the header (a mail or transfer prefix) do not count: every
  // offset of the file counts from "%PDF-".
  char head[1024];
  stream_->restart();
  for (char& c : head) {
    int b = stream_->readByte();
    c = static_cast<char>(b < 0 ? 0xFF : b);
  }
  for (std::int32_t at = 0; at <= kHeaderSearchEnd; ++at) {
    if (std::memcmp(head + at, "%PDF-", 5) == 0) {
      stream_->shiftStart(at);
      break;
    }
  }

  xref_ = XRefTable::create(stream_, ownerPassword, userPassword, rightsFlag, requiredRevision);
  if (xref_ == nullptr) return;
  xref_->setDocument(this);
  encrypted_ = xref_->encrypted() ? 1 : 0;
  if (!xref_->ok()) {
    XRefTable::destroy(xref_);
    xref_ = nullptr;
    return;
  }
  PdfObject root = xref_->loadObject(xref_->rootNum(), xref_->rootGen());
  const bool rebuiltBefore = xref_->rebuilt();
  catalog_ = new (std::nothrow) PdfCatalog(root, keptPage);
  root = PdfObject();
  ok_ = catalog_ != nullptr && catalog_->ok() ? 1 : 0;
  if (!rebuiltBefore) walkRebuiltTable(keptPage);
}

PdfDocument::~PdfDocument() {
  delete catalog_;
  XRefTable::destroy(xref_);
  delete stream_;
  delete fileName_;
}

}  // namespace pdffilter
