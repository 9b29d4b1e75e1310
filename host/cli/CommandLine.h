#pragma once

// Option values shared by the subcommands.
#include <string>

namespace pdffilter::cli {

// A whole decimal number from low to high.
bool parseInt(const char* text, int low, int high, int* out);

// "X" or "X,Y" dots per inch, each from 1 to 1000000.
bool parseDpi(const std::string& text, int* x, int* y);

// The wide (UTF-16) form of a command-line argument; empty when it is not
// valid text.
std::u16string widen(const std::string& text);

}  // namespace pdffilter::cli
