#pragma once

#include <cstdint>

namespace pdffilter {

// Results of the entry points and of the operations behind them.  1 is
// success, 0 a failure without a code, negative values are these codes.
// The type holds any 32-bit value: the results of host operations and of
// the sibling modules are handed on unchanged.
enum Result : std::int32_t {
  kSuccess = 1,
  kFailure = 0,
  kOutOfMemory = -1,
  kShortWrite = -5,
  kReadFailed = -7,
  kNoFileName = -8,
  kNotRecognized = -9,
  kCannotOpen = -10,
  kBadRequest = -13,
  // The page's size in pixels does not fit the host's image fields.
  kPageTooLarge = kBadRequest,
  // The file is longer than the reader addresses (1 TiB), or than the
  // host's own 32-bit file operations reach (2 GiB) where only they can.
  kFileTooLarge = kBadRequest,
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

// A result of the host's or of a sibling module, handed on as it is.
constexpr Result passOn(std::int32_t code) { return static_cast<Result>(code); }

}  // namespace pdffilter
