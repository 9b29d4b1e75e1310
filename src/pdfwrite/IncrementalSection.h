#pragma once

// Saves into a file the writer made earlier: reading the file back,
// checking the passwords of an encrypted one, and the sections appended to
// it.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/SecurityHandler.h"

namespace pdffilter {

struct PdfWriter;

// Checks that the open output is one of the writer's own files and reads
// back its page list, pageCount, previousXref, lastGroupBase and size.
// Refuses (before anything is written) a request whose passwords do not
// agree with whether the file is encrypted: kPasswordWrong for none on an
// encrypted file, kBadRequest for some on a plain one; and, with
// kBadRequest, a section the layout cannot hold.
Result readExistingFile(PdfWriter& writer);

// Opens the (closed) existing file with the document reader to check the
// passwords and then sets up the security handler.  An RC4 request must
// match the file's revision and values; an AES request takes the file's
// own method (an RC4 file's as the matching RC4 request would), and an AES
// file opens with either password (the user's where its permissions allow
// changes) and keeps its key and permissions.
Result checkPasswords(PdfWriter& writer, const char* userPassword, const char* ownerPassword, EncryptionMethod method,
                      std::int32_t permissions);

// Appends the section that adds, inserts or replaces the page, as the
// writer's mode says.
Result writeIncrementalSection(PdfWriter& writer);

// After a failed request, with the file closed: takes back a section that
// was begun, so that the file is as it was before the request.
void undoIncrementalSection(PdfWriter& writer);

}  // namespace pdffilter
