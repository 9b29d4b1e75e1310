#pragma once

// Bytes as lowercase hexadecimal digits, for comparing digests and keys.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pdffilter::test {

std::string hex(const std::uint8_t* bytes, std::size_t n);

}  // namespace pdffilter::test
