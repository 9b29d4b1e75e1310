#pragma once

// The operations a host hands the module in its load record: storing the
// delivered rows into the kit's bitmap, and naming the interpreter's
// resource folder.
#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "platform/CallingConvention.h"

namespace pdffilter::host {

// What deliverRows was told, and how it answers; the load record's
// userData points to one (or is null).
struct DeliveryLog {
  std::int32_t rowsStored = 0;
  std::vector<std::int32_t> flags;  // of every call, in delivery order
  std::int32_t refuseAtRow = -1;    // answer `refusal` to the call with this row
  std::int32_t refusal = -29;
};

// Stores `count` rows of the bitmap's bytesPerLine bytes each.  Rows come
// bottom row first; the delivery's row r is the bitmap's row r when row 0
// is the bottom row, else row height - 1 - r.  1, the refusal of the log,
// or 0 for a row outside the bitmap.
std::int32_t PF_WINAPI deliverRows(void* info, HostBitmap* bitmap, const std::uint8_t* rows, std::int32_t flags,
                                   std::int32_t row, std::int32_t count, void* userData);

// Answers with the folder set below: 1 and the folder, or 0 and an empty
// buffer when none is set.
std::int32_t PF_WINAPI getResourceFolder(char16_t* buffer, std::int32_t size);

// The folder getResourceFolder names (empty: none).  With answerEmpty it
// answers 1 with an empty buffer.
void setResourceFolder(const std::u16string& folder, bool answerEmpty = false);

}  // namespace pdffilter::host
