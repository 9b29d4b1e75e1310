#pragma once

// What a failed request means to the user of the command line, and what to
// do about it.  Every message ends with "(result N)", the module's code,
// for scripts.
#include <cstdint>
#include <string>

namespace pdffilter::cli {

enum class Request { Info, Load, Save, Delete };

// The message for a result other than success.
std::string resultMessage(Request request, std::int32_t code);

// " (result N)".
std::string resultSuffix(std::int32_t code);

// The message for -721 and -722 from a file opened for reading: the module
// gives them also to an encryption it cannot open whatever the password,
// which the file's encryption dictionary tells.
std::string encryptionMessage(const std::u16string& fileName, std::int32_t code);

}  // namespace pdffilter::cli
