#pragma once

// The passwords of revision 6 (AES-256) as its hash takes them: UTF-8, after
// SASLprep when the host's text is not ASCII, at most 127 bytes.  The
// host's passwords are byte text in the system code page.
#include <cstddef>

namespace pdffilter {

constexpr std::size_t kPreparedPasswordSize = 127 + 1;

// false when the text cannot be converted from the code page or SASLprep
// refuses it (a prohibited character, mixed directions).
bool preparePasswordForAes256(const char* password, char out[kPreparedPasswordSize]);

}  // namespace pdffilter
