#pragma once

// Deciding what a file is from its first bytes.
#include <cstdint>

#include "base/HostKernel.h"
#include "base/Result.h"

namespace pdffilter {

// What the signature test makes of a file.
enum class FileKind {
  Pdf = 0,
  DscPostScript = 1,    // "%!PS-Adobe" header not naming EPSF
  PlainPostScript = 2,  // "%!" only, or the host's hint
  Eps = 3,              // header naming EPSF, or the binary EPS header
};

// Reads 80 bytes from the file's current position and sorts the file into
// a kind: kSuccess with kind set, kReadFailed when 80 bytes cannot be read,
// kNotRecognized when no signature is found.  `info` is the FileInfoRecord
// (for its format hint); `request` is not consulted and may be null.
Result recognizeFormat(HostFile file, const void* request, const void* info, FileKind* kind);

// The same test over bytes already read (exactly 80 of them).
Result recognizeSignature(const std::uint8_t* first80, std::int32_t formatHint, FileKind* kind);

// The PostScript picture files that the module does not handle: "/dopic" and
// "/picstr" tokens in the first bytes, counted past the first token.
bool isRejectedPicture(const std::uint8_t* bytes, std::int32_t count);

// A PDF file written by this module and unchanged since: the header and
// writer tag lines, and the recorded length equal to the file's length.
// The file is read from its current position; its position is restored for
// the length check only.
bool isOwnPdf(HostFile file);

}  // namespace pdffilter
