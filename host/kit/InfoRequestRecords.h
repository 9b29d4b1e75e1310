#pragma once

// The records a host builds to ask fltInfo about a file: the request, the
// file information record it fills and the page options naming the page,
// with the host's open handle of the file.
#include <cstdint>
#include <string>

#include "host/kit/HostRecord.h"

namespace pdffilter::host {

class InfoRequestRecords {
 public:
  // fileName: a path, or the bare name of a host-managed file.  Page 1 at
  // 150 dots per inch, the module choosing the depth.
  explicit InfoRequestRecords(const std::u16string& fileName);
  InfoRequestRecords(const InfoRequestRecords&) = delete;
  InfoRequestRecords& operator=(const InfoRequestRecords&) = delete;
  ~InfoRequestRecords();

  HostRecord& request() { return request_; }
  HostRecord& info() { return info_; }
  HostRecord& pageOptions() { return pageOptions_; }

  void setPage(std::int32_t page);
  void setResolution(std::int32_t x, std::int32_t y);
  void setRequestedBits(std::int32_t bits);
  void setPassword(const char* password);
  void setOptionFlags(std::int32_t flags);

  // Opens the file as the host does before it asks; false when it cannot.
  bool open();

  // The filled record as one JSON object.
  std::string infoJson() const;

 private:
  std::u16string fileName_;
  HostRecord request_;
  HostRecord info_;
  HostRecord pageOptions_;
  std::int32_t file_ = -1;
};

}  // namespace pdffilter::host
