#pragma once

// Row work shared by the kit's image readers and its host operations.
#include <cstddef>
#include <cstdint>

namespace pdffilter::host {

// Three-byte pixels with their first and third bytes swapped (red, green,
// blue to blue, green, red and back), from one row into another.  Every
// page image read or written by the kit goes through it, twice on a save
// from RGB files.
void swapRedAndBlue(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t pixels);

}  // namespace pdffilter::host
