#pragma once

namespace pdffilter {

// What the signature test makes of a file.
enum class FileKind {
  Pdf = 0,
  DscPostScript = 1,    // "%!PS-Adobe" header not naming EPSF
  PlainPostScript = 2,  // "%!" only, or the host's hint
  Eps = 3,              // header naming EPSF, or the binary EPS header
};

}  // namespace pdffilter
