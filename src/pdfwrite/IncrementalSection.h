#pragma once

// Saves into a file the writer made earlier: reading the file back,
// checking the passwords of an encrypted one, and the sections appended to
// it.
#include <cstdint>

namespace pdffilter {

struct PdfWriter;

// Checks that the open output is one of the writer's own files and reads
// back its page list, pageCount, previousXref, lastGroupBase and size.
// Refuses (before anything is written) a request whose passwords do not
// agree with whether the file is encrypted: -722 for none on an encrypted
// file, -13 for some on a plain one; and, with -13, a section the layout
// cannot hold.  1 or a result below 1.
std::int32_t readExistingFile(PdfWriter& writer);

// Opens the (closed) existing file with the document reader to check the
// passwords and then sets up the security handler; 1 or a negative result.
std::int32_t checkPasswords(PdfWriter& writer, const char* userPassword, const char* ownerPassword, bool use128,
                            std::int32_t permissions);

// Appends the section that adds, inserts or replaces the page, as the
// writer's mode says; 1 or a result below 1.
std::int32_t writeIncrementalSection(PdfWriter& writer);

// After a failed request, with the file closed: takes back a section that
// was begun, so that the file is as it was before the request.
void undoIncrementalSection(PdfWriter& writer);

}  // namespace pdffilter
