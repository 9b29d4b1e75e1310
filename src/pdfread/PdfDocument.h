#pragma once

// An open PDF file: its cross-reference table (which checks the password of
// an encrypted file) and its catalog with the page list.
#include <cstdint>

namespace pdffilter {

class FileStream;
class PdfCatalog;
class PdfString;
class XRefTable;

class PdfDocument {
 public:
  // Takes over the file name.  Passwords may be none.  rightsFlag 1: the
  // caller means to change the document; requiredRevision 0: any.
  // keptPage: the catalog's pages kept (PdfCatalog), all by default.
  PdfDocument(PdfString* fileName, const PdfString* ownerPassword, const PdfString* userPassword,
              std::int32_t rightsFlag, std::int32_t requiredRevision, std::int32_t keptPage = 0);
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  // Closes the document: its table leaves its thread's list, and what it
  // read and is still held elsewhere resolves to null.
  ~PdfDocument();

  bool ok() const { return ok_ != 0; }
  bool encrypted() const { return encrypted_ != 0; }
  // The file is longer than the reader's offsets reach (1 TiB): it
  // is not read at all rather than read in part.
  bool tooLarge() const { return tooLarge_; }
  const PdfCatalog* catalog() const { return catalog_; }
  XRefTable* xref() const { return xref_; }
  const FileStream* stream() const { return stream_; }

  // "%PDF-" is looked for at the offsets 0 to this.
  static constexpr std::int32_t kHeaderSearchEnd = 1018;

 private:
  void open(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
            std::int32_t requiredRevision, std::int32_t keptPage);
  // Once the catalog was walked with the table as read: walks it again
  // when the table was rebuilt meanwhile, or rebuilds the table when the
  // trailer's catalog is no dictionary.
  void walkRebuiltTable(std::int32_t keptPage);

  PdfString* fileName_;
  FileStream* stream_ = nullptr;
  XRefTable* xref_ = nullptr;
  PdfCatalog* catalog_ = nullptr;
  std::int32_t encrypted_ = 0;
  std::int32_t ok_ = 0;
  bool tooLarge_ = false;
};

}  // namespace pdffilter
