#pragma once

// The whole of a new one-page file: header, tag line and writer block,
// objects 1 and 2, the page group, the Pages object, the encryption
// dictionary when encrypting, the cross-reference table and the trailer.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

struct PdfWriter;

// Objects 1 to 3 (info, catalog, pages), and the encryption dictionary
// when the file is encrypted, come before the first page group.
constexpr std::int32_t kEncryptObject = 4;
constexpr std::int32_t kFirstGroupBase = 4;

// Writes the file from the output's current position (its start).
Result writeNewFile(PdfWriter& writer);

// Writes the cross-reference entries of objects first .. first + count - 1
// in number order, each "%010d 00000 n" and lineEnd (20 bytes); kFailure
// when an object was not recorded.
Result writeXrefEntries(PdfWriter& writer, std::int32_t first, std::int32_t count, const char* lineEnd);

// The RC4 files' fixed identifier as 32 lowercase hexadecimal digits and a
// terminator.
void fileIdentifierDigits(char out[33]);
// An identifier of 16 bytes likewise.
void identifierDigits(const std::uint8_t identifier[16], char out[33]);

}  // namespace pdffilter
