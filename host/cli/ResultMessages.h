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

// For a file the module called encrypted (-721, -722): how it is encrypted
// when that is something the module cannot open at all, e.g. "the security
// handler /Adobe.PubSec"; empty when it looks like the standard handler,
// so that the password is what is missing or wrong.
std::string unsupportedEncryption(const std::u16string& fileName);

// The message for -721 and -722 from a file opened for reading.
std::string encryptionMessage(const std::u16string& fileName, std::int32_t code);

}  // namespace pdffilter::cli
