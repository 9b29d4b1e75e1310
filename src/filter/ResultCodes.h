#pragma once

#include <cstdint>

namespace pdffilter {

// Results of the entry points and of the operations behind them.  1 is
// success, 0 a failure without a code, negative values are these codes.
enum ResultCode : std::int32_t {
  kSuccess = 1,
  kFailure = 0,
  kOutOfMemory = -1,
  kShortWrite = -5,
  kReadFailed = -7,
  kNoFileName = -8,
  kNotRecognized = -9,
  kCannotOpen = -10,
  kBadRequest = -13,
  kCannotCreate = -14,
  kLoadRefused = -16,
  kDeliveryStopped = -29,
  kInterpreterUnboundPs = -408,
  kPasswordMissing = -721,
  kPasswordWrong = -722,
  kFaxModuleMissing = -723,
  kJpegEntryMissing = -724,
  kDscFailed = -725,
  kNoFontsFolder = -726,
  kNotOwnFile = -727,
  kUnreadable = -728,
  kInterpreterRefused = -729,
  kJpegModuleMissing = -824,
};

// The meaning of a result, as the command-line host reports it.
const char* resultMeaning(std::int32_t code);

}  // namespace pdffilter
