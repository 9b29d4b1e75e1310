/*
 * Wires the two requests to the shared records by address at construction, so later calls only
 * change values. A page is prepared in order: openForInfo puts a file handle into the info
 * request, the answer to that request fills the shared information record, and allocateBitmap
 * sizes the bitmap from it before the page is loaded. The resolution must be set before
 * allocateBitmap, which copies it into the bitmap.
 */
#include "host/kit/LoadRequestRecords.h"

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"

namespace pdffilter::host {

LoadRequestRecords::LoadRequestRecords(const std::u16string& fileName)
    : fileName_(fileName),
      infoRequest_(kFileInfoRequestSize),
      loadRequest_(kLoadRequestSize),
      info_(kFileInfoRecordSize),
      pageOptions_(kPageOptionsSize),
      loadOptions_(kLoadOptionsSize) {
  // The requests hold addresses of this object's own members, so they are good only while it
  // lives.
  infoRequest_.set<FilterFileInfo::fileName>(fileName_.c_str());
  // No open file yet; openForInfo replaces the -1 with a handle.
  infoRequest_.set<FilterFileInfo::file>(-1);
  infoRequest_.set<FilterFileInfo::info>(info_.data());
  infoRequest_.set<FilterFileInfo::pageOptions>(pageOptions_.data());

  loadRequest_.set<FilterLoadParams::fileName>(fileName_.c_str());
  loadRequest_.set<FilterLoadParams::bitmap>(&bitmap_);
  loadRequest_.set<FilterLoadParams::deliverRows>(deliverRows);
  loadRequest_.set<FilterLoadParams::userData>(&delivery_);
  loadRequest_.set<FilterLoadParams::info>(info_.data());
  loadRequest_.set<FilterLoadParams::loadOptions>(loadOptions_.data());
  loadRequest_.set<FilterLoadParams::pageOptions>(pageOptions_.data());
  loadRequest_.set<FilterLoadParams::getResourceFolder>(getResourceFolder);
  setPage(1);
  setResolution(96, 96);
}

LoadRequestRecords::~LoadRequestRecords() {
  if (file_ != -1) HostFileClose(file_);
  hostBitmapRelease(&bitmap_);
}

// One write serves both requests, as they point to the same page options record.
void LoadRequestRecords::setPage(std::int32_t page) { pageOptions_.set<PageOptions::pageNumber>(page); }

void LoadRequestRecords::setResolution(std::int32_t x, std::int32_t y) {
  infoRequest_.set<FilterFileInfo::xResolution>(x);
  infoRequest_.set<FilterFileInfo::yResolution>(y);
  loadRequest_.set<FilterLoadParams::xResolution>(x);
  loadRequest_.set<FilterLoadParams::yResolution>(y);
}

void LoadRequestRecords::setPassword(const char* password) {
  infoRequest_.setText<FilterFileInfo::password>(password);
  loadRequest_.setText<FilterLoadParams::password>(password);
}

bool LoadRequestRecords::openForInfo() {
  // A second call reuses the open handle, which the destructor closes.
  if (file_ == -1) file_ = HostFileOpen(fileName_.c_str(), kOpenRead, kPermissionRead);
  infoRequest_.set<FilterFileInfo::file>(file_);
  return file_ != -1;
}

bool LoadRequestRecords::allocateBitmap(std::int32_t rowOrder) {
  // Releasing the old bitmap first lets this be called again for another page.
  hostBitmapRelease(&bitmap_);
  if (!hostBitmapCreate(&bitmap_, info_.get<FileInfoRecord::width>(), info_.get<FileInfoRecord::height>(),
                        info_.get<FileInfoRecord::bitsPerPixel>(), rowOrder)) {
    return false;
  }
  // The page is rendered at the resolution asked for, which the image
  // files written from the bitmap record.
  bitmap_.xResolution = loadRequest_.get<FilterLoadParams::xResolution>();
  bitmap_.yResolution = loadRequest_.get<FilterLoadParams::yResolution>();
  return true;
}

}  // namespace pdffilter::host
