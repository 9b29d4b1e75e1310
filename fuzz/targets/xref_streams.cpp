// The cross-reference table on its own: classic sections, cross-reference
// streams (/Type /XRef) and their /Prev chains, a classic section's hidden
// XRefStm, the rebuild that finds object headers, trailers and object
// streams, and the password check of encrypted files (RC4 and AES,
// revisions 2 to 6).  The table is opened without a password and, when it
// is encrypted and refused, with the seeds' user password; then every
// entry is loaded (objects inside object streams through their containers)
// and a little of every stream deciphered and decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileStream.h"

using namespace pdffilter;

namespace {

XRefTable* openTable(FileStream* stream, const PdfString* user) {
  XRefTable* table = XRefTable::create(stream, nullptr, user, -1, 0);
  if (table != nullptr && !table->ok()) {
    const bool encrypted = table->encrypted();
    XRefTable::destroy(table);
    if (encrypted && user == nullptr) {
      const PdfString password("user");
      return openTable(stream, &password);
    }
    return nullptr;
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(fuzz::writeInputFile(data, size), "rb");
  if (file == nullptr) std::abort();
  {
    FileStream stream(file, 0, -1, PdfObject::makeNull());
    if (XRefTable* table = openTable(&stream, nullptr)) {
      if (table->entryCount() < 0 || table->size() < 0) std::abort();
      for (std::int32_t num = 0; num < table->entryCount(); ++num) {
        const XRefEntry& entry = table->entry(num);
        if (!entry.inUse) continue;
        PdfObject object = table->loadObject(num, entry.generation);
        if (object.isStream()) fuzz::drain(object.stream(), 1 << 16);
      }
      XRefTable::destroy(table);
    }
  }
  std::fclose(file);
  return 0;
}
