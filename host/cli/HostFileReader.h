#pragma once

// A file read through the host kernel, by the wide name a record carries,
// as the module reads it: for what the command line looks at in a file
// beside the module's answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/HostKernel.h"

namespace pdffilter::cli {

class HostFileReader {
 public:
  explicit HostFileReader(const std::u16string& name);
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;
  ~HostFileReader();

  bool open() const { return file_ != kNoHostFile; }

  // The offset of the last occurrence of needle in the file that stands
  // as whole PDF tokens (no regular character right before or after it),
  // or -1.
  std::int32_t lastTokens(std::string_view needle);

  // Up to count bytes from offset; fewer at the end of the file.
  std::string bytesAt(std::int32_t offset, std::int32_t count);

 private:
  HostFile file_;
};

}  // namespace pdffilter::cli
