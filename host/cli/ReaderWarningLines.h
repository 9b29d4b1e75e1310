#pragma once

// What the reader repaired or passed over in a PDF file, printed on
// standard error one line each: "pdffilter streams: FILE (object 12 0,
// offset 841): not at the offset the table gives; table rebuilt".
#include <string>

namespace pdffilter {
class ReaderWarnings;
}

namespace pdffilter::cli {

void printReaderWarnings(const char* command, const std::string& file, const ReaderWarnings& warnings);

// Opens the file with the reader only for its warnings, for a command that
// has its answer from the module's exports; nothing for a file without a
// PDF header.  password: the one the command was given, or empty.
void printPdfReaderWarnings(const char* command, const std::string& file, const std::string& password);

}  // namespace pdffilter::cli
