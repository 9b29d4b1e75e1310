/*
 * Builds the linked records with which a host asks about a file, and owns the file handle that
 * goes with them. The constructor ties the request to the file name, the information record and
 * the page options and sets defaults; the setters then adjust single fields. open puts a live
 * handle into the request, infoJson prints the information record once it has been filled, and the
 * destructor closes the handle.
 */
#include "host/kit/InfoRequestRecords.h"

#include <cstdio>

#include "base/HostKernel.h"
#include "base/HostRecords.h"

namespace pdffilter::host {

// The request is given pointers into fileName_, info_ and pageOptions_, so these members must not
// be resized or replaced while it is in use. The file field starts at -1, meaning not open.
InfoRequestRecords::InfoRequestRecords(const std::u16string& fileName)
    : fileName_(fileName), request_(kFileInfoRequestSize), info_(kFileInfoRecordSize), pageOptions_(kPageOptionsSize) {
  request_.set<FilterFileInfo::fileName>(fileName_.c_str());
  request_.set<FilterFileInfo::file>(-1);
  request_.set<FilterFileInfo::info>(info_.data());
  request_.set<FilterFileInfo::pageOptions>(pageOptions_.data());
  setPage(1);
  setResolution(150, 150);
}

InfoRequestRecords::~InfoRequestRecords() {
  // After this the handle stored in the request is no longer valid.
  if (file_ != -1) HostFileClose(file_);
}

// The page goes into the page options, not into the request itself.
void InfoRequestRecords::setPage(std::int32_t page) { pageOptions_.set<PageOptions::pageNumber>(page); }

void InfoRequestRecords::setResolution(std::int32_t x, std::int32_t y) {
  request_.set<FilterFileInfo::xResolution>(x);
  request_.set<FilterFileInfo::yResolution>(y);
}

void InfoRequestRecords::setRequestedBits(std::int32_t bits) { request_.set<FilterFileInfo::requestedBits>(bits); }

void InfoRequestRecords::setPassword(const char* password) { request_.setText<FilterFileInfo::password>(password); }

void InfoRequestRecords::setOptionFlags(std::int32_t flags) { request_.set<FilterFileInfo::optionFlags>(flags); }

// A repeated call keeps the handle already open; after a failure it tries again. The request gets
// the result either way, so -1 stands there when opening failed.
bool InfoRequestRecords::open() {
  if (file_ == -1) file_ = HostFileOpen(fileName_.c_str(), kOpenRead, kPermissionRead);
  request_.set<FilterFileInfo::file>(file_);
  return file_ != -1;
}

std::string InfoRequestRecords::infoJson() const {
  // Large enough: nine integers of at most 11 characters each plus the fixed text. With numbers
  // only, nothing needs JSON escaping.
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"format\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %d, "
                "\"currentPage\": %d, \"pageCount\": %d, \"xResolution\": %d, \"yResolution\": %d}",
                static_cast<int>(info_.get<FileInfoRecord::format>()),
                static_cast<int>(info_.get<FileInfoRecord::width>()),
                static_cast<int>(info_.get<FileInfoRecord::height>()),
                static_cast<int>(info_.get<FileInfoRecord::bitsPerPixel>()),
                static_cast<int>(info_.get<FileInfoRecord::imageSize>()),
                static_cast<int>(info_.get<FileInfoRecord::currentPage>()),
                static_cast<int>(info_.get<FileInfoRecord::pageCount>()),
                static_cast<int>(info_.get<FileInfoRecord::xResolution>()),
                static_cast<int>(info_.get<FileInfoRecord::yResolution>()));
  return text;
}

}  // namespace pdffilter::host
