#pragma once

// The 32-byte password padding of the PDF standard security handler.
#include <cstddef>
#include <cstdint>

namespace pdffilter {

constexpr std::size_t kPaddedPasswordSize = 32;

extern const std::uint8_t kPasswordPadding[kPaddedPasswordSize];

// A password shorter than 32 bytes is followed by the start of the padding;
// a longer one is cut to 32; none (null) is the padding itself.
void padPassword(const std::uint8_t* password, std::size_t length, std::uint8_t out[kPaddedPasswordSize]);

}  // namespace pdffilter
