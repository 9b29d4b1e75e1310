/*
 * Translates a result code into a fixed English sentence through one switch, with no state and no
 * allocation. The named codes of the Result enumeration have a case here, and any other number
 * falls to the default. A code added to the enumeration needs its own case, or it will read as
 * unknown.
 */
#include "base/Result.h"

namespace pdffilter {

// Takes a plain int32 because the entry points also hand on numbers that are not in the
// enumeration. The text is a string literal: it lives as long as the module, is never null and
// must not be freed.
const char* resultMeaning(std::int32_t code) {
  switch (code) {
    case kSuccess: return "success";
    case kFailure:
      return "the file name could not be turned into a byte-text path, or the temporary copy could not be created";
    case kOutOfMemory: return "out of memory, or the interpreter could not be started";
    case kShortWrite: return "a write to the target file took fewer bytes than it was given";
    case kReadFailed: return "a read from the file failed or returned fewer bytes than needed";
    case kNoFileName: return "the rendering run received no file name";
    case kNotRecognized: return "the file carries no recognised signature, or it is a rejected picture file";
    case kCannotOpen: return "the file could not be opened for reading";
    case kBadRequest: return "unsupported save format or depth, or a bad page number";
    case kCannotCreate: return "the target file could not be opened or created for writing";
    case kLoadRefused: return "the load options refuse loading";
    case kDeliveryStopped: return "the host stopped the delivery of rows";
    case kInterpreterUnboundPs: return "the interpreter library could not be bound for a PostScript or EPS run";
    case kPasswordMissing: return "the PDF file is encrypted and no password was given";
    case kPasswordWrong: return "the PDF file is encrypted and the password given is wrong";
    case kFaxModuleMissing: return "the fax compression module or its entry point is missing";
    case kJpegEntryMissing: return "the JPEG compression module has no fltSaveBuffer entry point";
    case kDscFailed: return "the DSC parser failed";
    case kNoFontsFolder: return "the fonts folder could not be determined";
    case kNotOwnFile: return "the file is not a PDF file written by this module, or its recorded length does not match";
    case kUnreadable: return "the PDF file could not be read, or the interpreter stopped with an unexpected error";
    case kInterpreterRefused:
      return "the interpreter library could not be bound, or the interpreter refused its arguments";
    case kJpegModuleMissing: return "the JPEG compression module cannot be loaded";
    // Codes handed on through passOn from the host or a sibling module end here unless they equal
    // a named value; -2, for example, has no case.
    default: return "unknown result";
  }
}

}  // namespace pdffilter
