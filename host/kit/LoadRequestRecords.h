#pragma once

// The records a host builds to describe and then render a page: the info
// request for fltInfo and the load request for fltLoad, sharing one file
// information record and one page options record, and the bitmap that the
// host allocates from fltInfo's answer.
#include <cstdint>
#include <string>

#include "host/kernel/HostBitmap.h"
#include "host/kit/HostRecord.h"
#include "host/kit/LoadOperations.h"

namespace pdffilter::host {

class LoadRequestRecords {
 public:
  // fileName: a path, or the bare name of a host-managed file.
  explicit LoadRequestRecords(const std::u16string& fileName);
  LoadRequestRecords(const LoadRequestRecords&) = delete;
  LoadRequestRecords& operator=(const LoadRequestRecords&) = delete;
  ~LoadRequestRecords();

  HostRecord& infoRequest() { return infoRequest_; }
  HostRecord& loadRequest() { return loadRequest_; }
  HostRecord& info() { return info_; }
  HostRecord& pageOptions() { return pageOptions_; }
  HostRecord& loadOptions() { return loadOptions_; }
  HostBitmap& bitmap() { return bitmap_; }
  DeliveryLog& delivery() { return delivery_; }

  // Both requests at once.
  void setPage(std::int32_t page);
  void setResolution(std::int32_t x, std::int32_t y);
  void setPassword(const char* password);

  // Opens the file for the info request (the host's open handle); false
  // when it cannot be opened.
  bool openForInfo();

  // Allocates the bitmap from the info record's width, height and depth,
  // with the load request's resolution.
  bool allocateBitmap(std::int32_t rowOrder);

 private:
  std::u16string fileName_;
  HostRecord infoRequest_;
  HostRecord loadRequest_;
  HostRecord info_;
  HostRecord pageOptions_;
  HostRecord loadOptions_;
  HostBitmap bitmap_{};
  DeliveryLog delivery_;
  std::int32_t file_ = -1;
};

}  // namespace pdffilter::host
