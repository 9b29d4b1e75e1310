/*
 * Implements two callbacks for a load record: one copies delivered rows into a bitmap, the other
 * reports a resource folder. The folder and its answer mode are process-wide and guarded by a
 * mutex, while delivery state lives in the DeliveryLog passed as userData.
 */
#include "host/kit/LoadOperations.h"

#include <cstring>
#include <mutex>

namespace pdffilter::host {

namespace {

std::mutex folderLock;
std::u16string resourceFolder;
bool answerEmptyFolder = false;

}  // namespace

std::int32_t PF_WINAPI deliverRows(void*, HostBitmap* bitmap, const std::uint8_t* rows, std::int32_t flags,
                                   std::int32_t row, std::int32_t count, void* userData) {
  auto* log = static_cast<DeliveryLog*>(userData);
  if (log != nullptr) {
    log->flags.push_back(flags);
    // Checked before the arguments, so a planned refusal wins over the 0 for bad input, and
    // nothing is stored.
    if (log->refuseAtRow >= row && log->refuseAtRow < row + count) return log->refusal;
  }
  if (bitmap == nullptr || bitmap->pixels == nullptr || rows == nullptr || count < 1 || row < 0 ||
      row > bitmap->height - count) {
    return 0;
  }
  const auto stride = static_cast<std::size_t>(bitmap->bytesPerLine);
  for (std::int32_t k = 0; k < count; ++k) {
    std::int32_t r = row + k;
    // With rowOrder 1 and height 100, delivered row 0 goes to row 99.
    std::int32_t target = bitmap->rowOrder == 1 ? bitmap->height - 1 - r : r;
    std::memcpy(bitmap->pixels + stride * static_cast<std::size_t>(target), rows + stride * static_cast<std::size_t>(k),
                stride);
  }
  if (log != nullptr) log->rowsStored += count;
  return 1;
}

std::int32_t PF_WINAPI getResourceFolder(char16_t* buffer, std::int32_t size) {
  std::lock_guard<std::mutex> guard(folderLock);
  if (buffer == nullptr || size < 1) return 0;
  buffer[0] = 0;
  if (answerEmptyFolder) return 1;
  // size counts char16_t units including the terminator: a five-character folder needs 6.
  if (resourceFolder.empty() || resourceFolder.size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, resourceFolder.c_str(), (resourceFolder.size() + 1) * sizeof(char16_t));
  return 1;
}

void setResourceFolder(const std::u16string& folder, bool answerEmpty) {
  std::lock_guard<std::mutex> guard(folderLock);
  resourceFolder = folder;
  answerEmptyFolder = answerEmpty;
}

}  // namespace pdffilter::host
