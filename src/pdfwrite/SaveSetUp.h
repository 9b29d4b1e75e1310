#pragma once

// Everything a save decides before it writes: the encodings, the image the
// host prepares, the target file and what to do with it, the passwords.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/PdfWriter.h"

namespace pdffilter {

// The encoding for a save format code and depth, with the DCT variant;
// false for a combination the writer does not save.
bool chooseEncoding(std::int32_t format, std::int32_t bitsPerPixel, std::int32_t qualityFactor, ImageEncoding* encoding,
                    std::int32_t* dctVariant);

// Runs the set-up; passwords are null when absent.  kSuccess when the
// document is to be written, else the result of the request.
Result runSaveSetUp(PdfWriter& writer, const char* userPassword, const char* ownerPassword, EncryptionMethod method,
                    std::int32_t permissions);

}  // namespace pdffilter
