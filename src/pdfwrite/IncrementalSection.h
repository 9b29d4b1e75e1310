#pragma once

// Saves into a file the writer made earlier: reading the file back,
// checking the passwords of an encrypted one, and the sections appended to
// it.
#include <cstdint>

namespace pdffilter {

struct PdfWriter;

// Checks that the open output is one of the writer's own files and reads
// back its page list, pageCount, previousXref, lastGroupBase and size.
// 1 or a result below 1.
std::int32_t readExistingFile(PdfWriter& writer);

// Opens the (closed) existing file with the document reader to check the
// passwords and then sets up the security handler; 1 or a negative result.
std::int32_t checkPasswords(PdfWriter& writer, const char* userPassword, const char* ownerPassword, bool use128,
                            std::int32_t permissions);

// Appends the section that adds, inserts or replaces the page, as the
// writer's mode says; 1 or a result below 1.
std::int32_t writeIncrementalSection(PdfWriter& writer);

}  // namespace pdffilter
