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

// The encryption method of a PDF file the reader opens with the password:
// "none", "rc4-40", "rc4-128" (RC4 of another key length by its bits),
// "aes-128", "aes-256" or "unknown"; null when it does not open it.
const char* pdfEncryptionMethod(const std::string& file, const std::string& password);

}  // namespace pdffilter::cli
