// A stand-in for both sibling compression modules: copied under the fax
// module's and the JPEG module's names, its entries record their arguments
// and write the state's data.  Built without entries, it stands for a
// module that lacks them.
#include <cstring>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "fakes/FakeCompressionState.h"
#include "platform/CallingConvention.h"

#ifndef FAKE_WITHOUT_ENTRIES

using pdffilter::BitmapInfoHeader;
using pdffilter::fake::fakeCompression;

// Records the call first, whatever the outcome, so a test can look at the arguments of a failed
// save too. The record and bitmap are kept as bare pointers and may be compared later, but read
// only while the caller still owns them.
extern "C" FAKE_EXPORT std::int32_t PF_WINAPI Q_SaveRawFax(void* saveRecord, std::int32_t output, HostBitmap* bitmap,
                                                           std::int32_t bitsPerPixel, std::int32_t format,
                                                           std::int32_t saveFlags, std::int32_t passThrough1,
                                                           std::int32_t passThrough2, std::int32_t r1, std::int32_t r2,
                                                           std::int32_t r3, std::int32_t r4) {
  auto& state = fakeCompression();
  // The seek by 0 from the current position moves nothing and returns where the output stands,
  // which shows what the caller wrote before handing the file over.
  state.faxCalls.push_back({saveRecord,
                            output,
                            HostFileSeek(output, 0, pdffilter::kSeekCurrent),
                            bitmap,
                            bitsPerPixel,
                            format,
                            saveFlags,
                            passThrough1,
                            passThrough2,
                            {r1, r2, r3, r4}});
  // A prepared result below 1 plays a failing module: nothing is written.
  if (state.result < 1) return state.result;
  const auto size = static_cast<std::int32_t>(state.data.size());
  // With the default state five bytes go out and the answer is 1; a short write answers -5.
  return HostFileWrite(output, state.data.data(), size) == size ? state.result : -5;
}

// Answers -13 when the block cannot hold the state's data.
extern "C" FAKE_EXPORT std::int32_t PF_WINAPI fltSaveBuffer(const std::uint8_t* rows, const BitmapInfoHeader* header,
                                                            std::uint8_t* output, std::int32_t* outputSize,
                                                            std::int32_t quality, std::int32_t r1, std::int32_t format,
                                                            std::int32_t r2, std::int32_t r3) {
  auto& state = fakeCompression();
  // A negative height marks rows stored top-down; the number of rows is its absolute value, so -2
  // means 2 rows.
  const std::int32_t height = header->height < 0 ? -header->height : header->height;
  const auto rowBytes = static_cast<std::size_t>(pdffilter::paddedRowBytes(header->bitCount, header->width));
  // The rows are copied because the caller's buffer may be gone when the test looks. The size is
  // taken here as the capacity, before it is overwritten with the length below. The caller has to
  // supply all the rows that the header announces.
  state.jpegCalls.push_back({*header, *outputSize, quality, r1, format, r2, r3,
                             std::vector<std::uint8_t>(rows, rows + rowBytes * static_cast<std::size_t>(height))});
  if (state.result < 1) return state.result;
  // Five bytes of data for a block of 4 answer -13, with the block and the size left as they were.
  if (state.data.size() > static_cast<std::size_t>(*outputSize)) return -13;
  std::memcpy(output, state.data.data(), state.data.size());
  *outputSize = static_cast<std::int32_t>(state.data.size());
  return state.result;
}

#endif
