#pragma once

// The records a host builds to save a bitmap as a PDF page with fltSave:
// the save request with the kit's save and compression operations, and the
// save options record (flags word at 12, page number at 20).
#include <cstdint>
#include <string>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "host/kit/HostRecord.h"

namespace pdffilter::host {

enum class SaveText { Binary, Ascii85, AsciiHex };

// What a save with passwords encrypts with, as the record's 128-bit flag
// says it: 0, 1, or one of the two AES values.
enum class SaveEncryption { Rc4With40, Rc4With128, Aes128, Aes256 };

class SaveRequestRecords {
 public:
  // fileName: a path, or the bare name of a host-managed file.  The bitmap
  // must outlive the records.
  SaveRequestRecords(const std::u16string& fileName, HostBitmap* bitmap);
  SaveRequestRecords(const SaveRequestRecords&) = delete;
  SaveRequestRecords& operator=(const SaveRequestRecords&) = delete;

  HostRecord& request() { return request_; }
  HostRecord& saveOptions() { return saveOptions_; }

  // kSavePdf (uncompressed) at the bitmap's own depth unless set here.
  void setFormat(std::int32_t format, std::int32_t bitsPerPixel);
  // The kit's quality factor: 2 is the best, larger numbers compress more.
  void setQualityFactor(std::int32_t factor);
  void setText(SaveText text);
  void setPasswords(const char* user, const char* owner);
  void set128Bit(bool on);
  void setEncryption(SaveEncryption method);
  void setPermissions(std::int32_t bits);
  void setSizeFromResolution(bool on);
  void setPage(std::int32_t page);
  void setOptionFlag(std::int32_t flag, bool on);

 private:
  std::u16string fileName_;
  HostRecord request_;
  HostRecord saveOptions_;
};

}  // namespace pdffilter::host
