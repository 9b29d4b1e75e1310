/*
 * Prints the PDF reader's warnings on standard error and names a file's encryption method. For
 * either answer the file is opened in a PdfDocument that lives only for the call, and the answer
 * comes from its cross-reference table, which may be null. printPdfReaderWarnings hands that
 * table's warnings to printReaderWarnings; pdfEncryptionMethod reads the trailer's Encrypt
 * dictionary and looks into its crypt filters only for revision 4.
 */
#include "host/cli/ReaderWarningLines.h"

#include <cstdio>
#include <cstring>

#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfString.h"
#include "pdfread/ReaderWarnings.h"
#include "pdfread/XRefTable.h"

namespace pdffilter::cli {

namespace {

// The figure a warning carries, as words after its object; empty when it
// carries none.
std::string detailText(const ReaderWarning& warning) {
  // A kind that carries a figure needs a case here: the default leaves the figure out of the line.
  switch (warning.kind) {
    case ReaderWarningKind::ObjectNotAtOffset:
    case ReaderWarningKind::HiddenSectionSkipped: return "offset " + std::to_string(warning.detail);
    case ReaderWarningKind::RowsCut: return "after " + std::to_string(warning.detail) + " rows";
    case ReaderWarningKind::ObjectStreamRefused: return std::to_string(warning.detail) + " bytes left to decode";
    case ReaderWarningKind::FilterLimit: return "more than " + std::to_string(warning.detail) + " filters";
    default: return std::string();
  }
}

}  // namespace

void printReaderWarnings(const char* command, const std::string& file, const ReaderWarnings& warnings) {
  for (std::int32_t i = 0; i < warnings.count(); ++i) {
    const ReaderWarning& warning = warnings.at(i);
    std::string where;
    if (warning.object >= 0) {
      where = "object " + std::to_string(warning.object) + " " + std::to_string(warning.generation);
    }
    const std::string detail = detailText(warning);
    if (!detail.empty()) where += (where.empty() ? "" : ", ") + detail;
    // The parentheses go on last, so a warning with neither object nor figure prints no empty
    // pair.
    if (!where.empty()) where = " (" + where + ")";
    std::fprintf(stderr, "pdffilter %s: %s%s: %s\n", command, file.c_str(), where.c_str(),
                 describeReaderWarning(warning.kind));
  }
  if (warnings.dropped() > 0) {
    std::fprintf(stderr, "pdffilter %s: %s: and %lld more\n", command, file.c_str(),
                 static_cast<long long>(warnings.dropped()));
  }
}

void printPdfReaderWarnings(const char* command, const std::string& file, const std::string& password) {
  // The header within the bytes the reader looks at for it.
  char head[PdfDocument::kHeaderSearchEnd + 5] = {};
  std::FILE* probe = std::fopen(file.c_str(), "rb");
  if (probe == nullptr) return;
  const std::size_t got = std::fread(head, 1, sizeof head, probe);
  std::fclose(probe);
  bool pdf = false;
  // Asking for five whole bytes keeps the comparison inside what was read: a file of four bytes
  // never enters the loop.
  for (std::size_t at = 0; at + 5 <= got && !pdf; ++at) pdf = std::memcmp(head + at, "%PDF-", 5) == 0;
  if (!pdf) return;
  PdfString given(password.c_str());
  // An empty password is passed as null; `given` is declared before the document so that it
  // outlives it.
  const PdfString* passwords = password.empty() ? nullptr : &given;
  // Only the first page is kept: every other one is checked, not held.
  PdfDocument document(new PdfString(file.c_str()), passwords, passwords, 0, 0, 1);
  if (const XRefTable* xref = document.xref()) printReaderWarnings(command, file, xref->warnings());
}

namespace {

// The method of the crypt filter that streams use, by its name in CF.
const char* cryptFilterMethod(const PdfDict& encrypt) {
  const PdfObject streams = encrypt.find("StmF");
  const PdfObject filters = encrypt.find("CF");
  if (!streams.is(ObjectKind::Name) || !filters.isDict()) return "unknown";
  // Identity is a predefined name that needs no entry in CF, so it is answered before the lookup.
  if (streams.isName("Identity")) return "none";
  const PdfObject filter = filters.dict()->find(streams.text());
  if (!filter.isDict()) return "unknown";
  const PdfObject method = filter.dict()->find("CFM");
  if (method.isName("AESV2")) return "aes-128";
  if (method.isName("AESV3")) return "aes-256";
  if (method.isName("V2")) return "rc4-128";
  return "unknown";
}

}  // namespace

const char* pdfEncryptionMethod(const std::string& file, const std::string& password) {
  PdfString given(password.c_str());
  const PdfString* passwords = password.empty() ? nullptr : &given;
  PdfDocument document(new PdfString(file.c_str()), passwords, passwords, 0, 0, 1);
  // Null says the file was not opened; "none" below says it was, and has no Encrypt dictionary.
  if (!document.ok() || document.xref() == nullptr) return nullptr;
  const PdfObject& trailer = document.xref()->trailer();
  const PdfObject encrypt = trailer.isDict() ? trailer.dict()->find("Encrypt") : PdfObject();
  if (!encrypt.isDict()) return "none";
  const PdfDict& dict = *encrypt.dict();
  const PdfObject revision = dict.find("R");
  const PdfObject length = dict.find("Length");
  // An R that is missing or not an integer counts as 0 and ends as "unknown".
  switch (revision.isInt() ? revision.integer() : 0) {
    case 2: return "rc4-40";
    case 3: {
      // This name is built rather than a literal, so its storage must outlast the call. The next
      // revision 3 file on the same thread overwrites it.
      static thread_local char name[24];
      // Without a Length the key has 40 bits, giving "rc4-40"; a Length of 128 gives "rc4-128".
      const int bits = length.isInt() ? length.integer() : 40;
      std::snprintf(name, sizeof name, "rc4-%d", bits);
      return name;
    }
    case 4: return cryptFilterMethod(dict);
    case 5:
    case 6: return "aes-256";
    default: return "unknown";
  }
}

}  // namespace pdffilter::cli
