// The host kit's imaging kernel over the C run-time's files, the C heap and
// the system's thread slots (pthread keys, or Windows TLS in the kernel DLL).
// Handles are small integers into a table; a bare name opens a host-managed
// file registered by the host, a path opens the file system.
#include "base/HostKernel.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>

#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"

namespace {

struct MemoryFile {
  std::vector<std::uint8_t> data;
  bool unknownLength = false;
};

struct KernelFile {
  int fd = -1;                         // file-system file
  std::shared_ptr<MemoryFile> memory;  // host-managed file
  std::int64_t position = 0;           // memory files only
};

std::mutex kernelLock;
std::map<std::u16string, std::shared_ptr<MemoryFile>> memoryFiles;
std::vector<std::unique_ptr<KernelFile>> openFiles;  // index + 1 is the handle
std::int64_t writeBudget = -1;
std::int64_t readBudget = -1;
std::int64_t allocationBudget = -1;
std::int64_t managedFileLimit = -1;
std::atomic<std::int32_t> writeDelay{0};  // microseconds

#if defined(_WIN32)
// Wide names go to the system as they are; files are binary and not
// inherited by child processes.
int openPath(const char16_t* name, int flags) {
  return ::_wopen(reinterpret_cast<const wchar_t*>(name), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int readSome(int fd, void* buffer, std::size_t count) { return ::_read(fd, buffer, static_cast<unsigned>(count)); }
int writeSome(int fd, const void* buffer, std::size_t count) {
  return ::_write(fd, buffer, static_cast<unsigned>(count));
}
std::int64_t seekTo(int fd, std::int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }
void closeFile(int fd) { ::_close(fd); }
#else
std::string toUtf8(const char16_t* text);
int openPath(const char16_t* name, int flags) { return ::open(toUtf8(name).c_str(), flags | O_CLOEXEC, 0644); }
ssize_t readSome(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t writeSome(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
std::int64_t seekTo(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
void closeFile(int fd) { ::close(fd); }

std::string toUtf8(const char16_t* text) {
  std::string out;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
#endif

bool isBare(const char16_t* name) {
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') return false;
  }
  return true;
}

KernelFile* lookup(std::int32_t handle) {
  if (handle < 1 || static_cast<std::size_t>(handle) > openFiles.size()) return nullptr;
  return openFiles[handle - 1].get();
}

std::int32_t store(std::unique_ptr<KernelFile> file) {
  for (std::size_t i = 0; i < openFiles.size(); ++i) {
    if (!openFiles[i]) {
      openFiles[i] = std::move(file);
      return static_cast<std::int32_t>(i + 1);
    }
  }
  openFiles.push_back(std::move(file));
  return static_cast<std::int32_t>(openFiles.size());
}

bool allocationAllowed() {
  std::lock_guard<std::mutex> guard(kernelLock);
  if (allocationBudget < 0) return true;
  if (allocationBudget == 0) return false;
  --allocationBudget;
  return true;
}

}  // namespace

extern "C" {

PF_EXPORT std::int32_t PF_WINAPI HostFileOpen(const char16_t* name, std::int32_t mode, std::int32_t) {
  if (name == nullptr || name[0] == 0) return -1;
  std::lock_guard<std::mutex> guard(kernelLock);
  auto file = std::make_unique<KernelFile>();
  if (isBare(name)) {
    auto found = memoryFiles.find(std::u16string(name));
    if (found != memoryFiles.end()) {
      file->memory = found->second;
      if (mode == 0x102) file->memory->data.clear();
      return store(std::move(file));
    }
  }
  int flags;
  switch (mode) {
    case 0: flags = O_RDONLY; break;
    case 2: flags = O_RDWR; break;
    case 0x102: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    default: return -1;
  }
  file->fd = openPath(name, flags);
  if (file->fd < 0) return -1;
  return store(std::move(file));
}

PF_EXPORT std::int32_t PF_WINAPI HostFileClose(std::int32_t handle) {
  std::lock_guard<std::mutex> guard(kernelLock);
  KernelFile* file = lookup(handle);
  if (file == nullptr) return -1;
  if (file->fd >= 0) closeFile(file->fd);
  openFiles[handle - 1].reset();
  return 0;
}

PF_EXPORT std::int32_t PF_WINAPI HostFileRead(std::int32_t handle, void* buffer, std::int32_t count) {
  std::lock_guard<std::mutex> guard(kernelLock);
  KernelFile* file = lookup(handle);
  if (file == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return -1;
  if (readBudget >= 0) {
    if (readBudget < count) return -1;
    readBudget -= count;
  }
  if (file->memory) {
    const auto& data = file->memory->data;
    std::int64_t available = static_cast<std::int64_t>(data.size()) - file->position;
    std::int32_t n = static_cast<std::int32_t>(std::clamp<std::int64_t>(available, 0, count));
    if (n > 0) std::memcpy(buffer, data.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
  }
  std::int32_t total = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (total < count) {
    auto n = readSome(file->fd, out + total, static_cast<std::size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::int32_t>(n);
  }
  return total;
}

PF_EXPORT std::int32_t PF_WINAPI HostFileWrite(std::int32_t handle, const void* buffer, std::int32_t count) {
  if (std::int32_t delay = writeDelay.load(); delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  std::lock_guard<std::mutex> guard(kernelLock);
  KernelFile* file = lookup(handle);
  if (file == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return -1;
  std::int32_t allowed = count;
  if (writeBudget >= 0) {
    allowed = static_cast<std::int32_t>(std::min<std::int64_t>(writeBudget, count));
    writeBudget -= allowed;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (file->memory) {
    if (managedFileLimit >= 0) {
      allowed = static_cast<std::int32_t>(std::clamp<std::int64_t>(managedFileLimit - file->position, 0, allowed));
    }
    auto& data = file->memory->data;
    std::size_t end = static_cast<std::size_t>(file->position) + static_cast<std::size_t>(allowed);
    if (allowed > 0 && end > data.size()) data.resize(end);
    if (allowed > 0) std::memcpy(data.data() + file->position, in, static_cast<std::size_t>(allowed));
    file->position += allowed;
    return allowed;
  }
  std::int32_t total = 0;
  while (total < allowed) {
    auto n = writeSome(file->fd, in + total, static_cast<std::size_t>(allowed - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return total;
    }
    total += static_cast<std::int32_t>(n);
  }
  return total;
}

PF_EXPORT std::int32_t PF_WINAPI HostFileSeek(std::int32_t handle, std::int32_t offset, std::int32_t origin) {
  std::lock_guard<std::mutex> guard(kernelLock);
  KernelFile* file = lookup(handle);
  if (file == nullptr || origin < 0 || origin > 2) return -1;
  if (file->memory) {
    if (origin == 2 && offset == 0 && file->memory->unknownLength) return 0x7FFFFFFF;
    std::int64_t base = origin == 0   ? 0
                        : origin == 1 ? file->position
                                      : static_cast<std::int64_t>(file->memory->data.size());
    std::int64_t target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    file->position = target;
    return static_cast<std::int32_t>(target);
  }
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  std::int64_t result = seekTo(file->fd, offset, whence[origin]);
  if (result < 0 || result > 0x7FFFFFFF) return -1;
  return static_cast<std::int32_t>(result);
}

PF_EXPORT void* PF_WINAPI HostMemAlloc(std::uint32_t size) {
  if (!allocationAllowed()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

PF_EXPORT void* PF_WINAPI HostMemRealloc(void* block, std::uint32_t size) {
  if (!allocationAllowed()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

PF_EXPORT void* PF_WINAPI HostMemCalloc(std::uint32_t count, std::uint32_t size) {
  if (!allocationAllowed()) return nullptr;
  return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

PF_EXPORT void PF_WINAPI HostMemFree(void* block) { std::free(block); }

#if defined(_WIN32)
PF_EXPORT std::int32_t PF_WINAPI HostTlsAlloc() {
  DWORD slot = TlsAlloc();
  return slot == TLS_OUT_OF_INDEXES ? -1 : static_cast<std::int32_t>(slot);
}

PF_EXPORT void PF_WINAPI HostTlsSet(std::int32_t slot, void* value) { TlsSetValue(static_cast<DWORD>(slot), value); }

PF_EXPORT void* PF_WINAPI HostTlsGet(std::int32_t slot) { return TlsGetValue(static_cast<DWORD>(slot)); }
#else
PF_EXPORT std::int32_t PF_WINAPI HostTlsAlloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return -1;
  // Slot 0 is a valid slot index for the callers; keys are small integers.
  return static_cast<std::int32_t>(key);
}

PF_EXPORT void PF_WINAPI HostTlsSet(std::int32_t slot, void* value) {
  pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

PF_EXPORT void* PF_WINAPI HostTlsGet(std::int32_t slot) {
  return pthread_getspecific(static_cast<pthread_key_t>(slot));
}
#endif

PF_EXPORT std::int32_t PF_WINAPI HostBitmapCopy(HostBitmap* destination, const HostBitmap* source, std::int32_t) {
  if (destination == nullptr || source == nullptr || source->signature != kHostBitmapSignature) return 0;
  if (!hostBitmapCreate(destination, source->width, source->height, source->bitsPerPixel, source->rowOrder)) {
    return 0;
  }
  std::memcpy(destination->pixels, source->pixels,
              static_cast<std::size_t>(source->bytesPerLine) * static_cast<std::size_t>(source->height));
  destination->colorCount = source->colorCount;
  std::memcpy(destination->colors, source->colors, 4u * 256u);
  destination->xResolution = source->xResolution;
  destination->yResolution = source->yResolution;
  return 1;
}

PF_EXPORT std::int32_t PF_WINAPI HostBitmapPutColors(HostBitmap* bitmap, const std::uint8_t* entries,
                                                     std::int32_t count) {
  if (bitmap == nullptr || entries == nullptr || count < 0 || count > 256) return 0;
  std::memcpy(bitmap->colors, entries, static_cast<std::size_t>(count) * 4);
  bitmap->colorCount = count;
  return 1;
}

PF_EXPORT std::int32_t PF_WINAPI HostBitmapFree(HostBitmap* bitmap) {
  hostBitmapRelease(bitmap);
  return 1;
}

PF_EXPORT std::int32_t PF_WINAPI HostBitmapSetRowOrder(HostBitmap* destination, HostBitmap* bitmap, std::int32_t,
                                                       std::int32_t rowOrder) {
  if (destination != nullptr || bitmap == nullptr || bitmap->pixels == nullptr) return 0;
  bool wantTop = rowOrder == 1;
  bool isTop = bitmap->rowOrder == 1;
  if (wantTop != isTop) {
    std::size_t stride = static_cast<std::size_t>(bitmap->bytesPerLine);
    std::vector<std::uint8_t> swap(stride);
    for (std::int32_t top = 0, bottom = bitmap->height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = bitmap->pixels + stride * static_cast<std::size_t>(top);
      std::uint8_t* b = bitmap->pixels + stride * static_cast<std::size_t>(bottom);
      std::memcpy(swap.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, swap.data(), stride);
    }
  }
  bitmap->rowOrder = wantTop ? 1 : 0;
  return 1;
}

}  // extern "C"

#if defined(_WIN32)
extern "C" {

PF_EXPORT std::int32_t PF_WINAPI HostBitmapSetPalette(HostBitmap* bitmap, void* palette) {
  if (bitmap == nullptr || palette == nullptr) return 0;
  PALETTEENTRY entries[256];
  UINT count = GetPaletteEntries(static_cast<HPALETTE>(palette), 0, 256, entries);
  for (UINT i = 0; i < count; ++i) {
    bitmap->colors[4 * i + 0] = entries[i].peBlue;
    bitmap->colors[4 * i + 1] = entries[i].peGreen;
    bitmap->colors[4 * i + 2] = entries[i].peRed;
    bitmap->colors[4 * i + 3] = 0;
  }
  bitmap->colorCount = static_cast<std::int32_t>(count);
  return count > 0 ? 1 : 0;
}
#else
#include "platform/PosixPalette.h"

extern "C" {

PF_EXPORT std::int32_t PF_WINAPI HostBitmapSetPalette(HostBitmap* bitmap, void* palette) {
  if (bitmap == nullptr || palette == nullptr) return 0;
  const auto* source = static_cast<const pdffilter::platform::PosixPalette*>(palette);
  std::uint32_t count = std::min<std::uint32_t>(source->count, 256);
  for (std::uint32_t i = 0; i < count; ++i) {
    bitmap->colors[4 * i + 0] = source->entries[4 * i + 2];
    bitmap->colors[4 * i + 1] = source->entries[4 * i + 1];
    bitmap->colors[4 * i + 2] = source->entries[4 * i + 0];
    bitmap->colors[4 * i + 3] = 0;
  }
  bitmap->colorCount = static_cast<std::int32_t>(count);
  return 1;
}
#endif

PF_EXPORT void hostKernelRegisterFile(const char16_t* bareName, const std::uint8_t* data, std::size_t size,
                                      bool unknownLength) {
  auto file = std::make_shared<MemoryFile>();
  file->data.assign(data, data + size);
  file->unknownLength = unknownLength;
  std::lock_guard<std::mutex> guard(kernelLock);
  memoryFiles[std::u16string(bareName)] = std::move(file);
}

PF_EXPORT void hostKernelForgetFiles() {
  std::lock_guard<std::mutex> guard(kernelLock);
  memoryFiles.clear();
}

PF_EXPORT void hostKernelFailWritesAfter(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(kernelLock);
  writeBudget = bytes;
}

PF_EXPORT void hostKernelLimitManagedFiles(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(kernelLock);
  managedFileLimit = bytes;
}

PF_EXPORT void hostKernelFailReadsAfter(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(kernelLock);
  readBudget = bytes;
}

PF_EXPORT void hostKernelFailAllocationsAfter(std::int64_t count) {
  std::lock_guard<std::mutex> guard(kernelLock);
  allocationBudget = count;
}

PF_EXPORT void hostKernelDelayWrites(std::int32_t microseconds) { writeDelay.store(microseconds); }

PF_EXPORT std::int32_t hostKernelOpenFiles() {
  std::lock_guard<std::mutex> guard(kernelLock);
  return static_cast<std::int32_t>(
      std::count_if(openFiles.begin(), openFiles.end(), [](const auto& f) { return f != nullptr; }));
}

PF_EXPORT bool hostBitmapCreate(HostBitmap* bitmap, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                std::int32_t rowOrder) {
  std::memset(bitmap, 0, sizeof *bitmap);
  if (width < 1 || height < 1) return false;
  std::int64_t stride = ((static_cast<std::int64_t>(bitsPerPixel) * width + 31) >> 3) & ~std::int64_t{3};
  std::int64_t bytes = stride * height;
  if (stride <= 0 || bytes > 0x7FFFFFFF) return false;
  bitmap->pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
  bitmap->colors = static_cast<std::uint8_t*>(std::calloc(256, 4));
  if (bitmap->pixels == nullptr || bitmap->colors == nullptr) {
    std::free(bitmap->pixels);
    std::free(bitmap->colors);
    bitmap->pixels = nullptr;
    bitmap->colors = nullptr;
    return false;
  }
  bitmap->signature = kHostBitmapSignature;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->bytesPerLine = static_cast<std::int32_t>(stride);
  bitmap->rowOrder = rowOrder;
  bitmap->ownsPixels = 1;
  return true;
}

PF_EXPORT void hostBitmapRelease(HostBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->signature != kHostBitmapSignature) return;
  std::free(bitmap->pixels);
  std::free(bitmap->colors);
  bitmap->pixels = nullptr;
  bitmap->colors = nullptr;
  bitmap->signature = 0;
}

}  // extern "C"
