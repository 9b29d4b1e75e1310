/*
 * Drives saveDocument with a record whose image operations are static functions here, then reads
 * back what was written. The operations take no harness argument, so save() publishes the harness
 * in a thread-local pointer for the length of the call. They answer from its image and its log,
 * where a test sets failures beforehand and finds counts afterwards. The remaining helpers work on
 * bytes: they locate objects and stream data by text search and undo the ASCII encodings, while
 * captureStream feeds a sink directly, without a record.
 */
#include "pdfwrite/SaveHarness.h"

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "host/kernel/HostKernelControl.h"
#include "pdfwrite/SaveDocument.h"
#include "pdfwrite/WriterOutput.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

namespace {

// The harness whose save runs on this thread.
thread_local SaveHarness* current = nullptr;

}  // namespace

std::vector<std::uint8_t> TestImage::topRow(std::int32_t y) const {
  auto begin = rows.begin() + static_cast<std::ptrdiff_t>(rowBytes()) * y;
  return {begin, begin + rowBytes()};
}

// The same arguments give the same image, since mt19937's sequence is fixed. Unused bits at a
// row's end are random too: 3 pixels of 1 bit take one byte, with 5 random bits left over.
TestImage makeImage(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, unsigned seed) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.bitsPerPixel = bitsPerPixel;
  std::mt19937 random(seed);
  image.rows.resize(static_cast<std::size_t>(image.rowBytes()) * static_cast<std::size_t>(height));
  for (auto& b : image.rows) b = static_cast<std::uint8_t>(random());
  for (auto& entry : image.colors) {
    for (auto& c : entry) c = static_cast<std::uint8_t>(random());
  }
  return image;
}

// Static members serve as the record's plain function pointers; the harness's friend declaration
// lets them reach its private state.
struct HarnessOperations {
  static std::int32_t PF_WINAPI prepare(HostBitmap*, std::int32_t, std::int32_t* saveFlags, std::int32_t, std::int32_t,
                                        std::int32_t, void** imageInfo, std::uint8_t** rowBuffer,
                                        std::uint8_t** colorTable) {
    SaveHarness& h = *current;
    ++h.log_.prepared;
    h.log_.flagsAtPrepare = *saveFlags;
    // A refusal leaves the three out-pointers untouched, but the call has already been counted.
    if (h.log_.prepareResult < 1) return h.log_.prepareResult;
    ImageDescription& description = h.imageDescription_;
    description.width = h.image_.width;
    description.height = h.image_.height;
    // An override changes only the reported figure; the row buffer keeps the image's real row
    // size.
    description.bytesPerLine =
        h.log_.reportedBytesPerLine >= 0 ? h.log_.reportedBytesPerLine : static_cast<std::int32_t>(h.image_.rowBytes());
    description.xResolution = h.image_.xResolution;
    description.yResolution = h.image_.yResolution;
    // fetch fills only the row itself, so the 16 extra bytes stay 0xEE unless the writer touches
    // them.
    h.rowBuffer_.assign(h.image_.rowBytes() + 16, 0xEE);
    h.colorTable_.assign(kColorTableSize, 0);
    for (int i = 0; i < 256; ++i) {
      // Entries are four bytes, blue first: the colour {10, 20, 30} is stored as 30, 20, 10, 0.
      std::uint8_t* entry = h.colorTable_.data() + kColorTableEntries + 4 * i;
      entry[0] = h.image_.colors[i][2];
      entry[1] = h.image_.colors[i][1];
      entry[2] = h.image_.colors[i][0];
    }
    *imageInfo = &description;
    *rowBuffer = h.log_.omitRowBuffer ? nullptr : h.rowBuffer_.data();
    *colorTable = h.colorTable_.data();
    // Set as the last step, so that the limit counts only allocations made after this point.
    if (h.log_.allocationsAfterPrepare >= 0) hostKernelFailAllocationsAfter(h.log_.allocationsAfterPrepare);
    return 1;
  }

  // The harness hands out its description as a native value.
  static ImageDescription decode(const HostImageRecord* record) {
    // Valid only for the pointer prepare stored in imageInfo, which really is an ImageDescription.
    return *reinterpret_cast<const ImageDescription*>(record);
  }
  static void storeResolutions(HostImageRecord* record, std::int32_t xResolution, std::int32_t yResolution) {
    auto* description = reinterpret_cast<ImageDescription*>(record);
    description->xResolution = xResolution;
    description->yResolution = yResolution;
  }
  static constexpr ImageRecordAccess kImageRecords = {decode, storeResolutions};

  static std::int32_t PF_WINAPI release(void** imageInfo, std::int32_t*, std::uint8_t** rowBuffer,
                                        std::uint8_t** colorTable) {
    // Only the caller's pointers are cleared. The buffers and the description belong to the
    // harness and stay readable after the save.
    ++current->log_.released;
    *imageInfo = nullptr;
    *rowBuffer = nullptr;
    *colorTable = nullptr;
    return 1;
  }

  static std::int32_t PF_WINAPI fetch(HostBitmap*, void*, std::uint8_t* rowBuffer, std::int32_t row, std::int32_t count,
                                      std::int32_t, std::int32_t, std::int32_t, std::uint8_t*) {
    SaveHarness& h = *current;
    ++h.log_.fetched;
    h.log_.fetchedRows.push_back(row);
    // Runs before the failure check, so the callback can still make this very row fail.
    if (h.log_.onFetch) h.log_.onFetch(row);
    if (row == h.log_.failFetchAtRow) return h.log_.fetchFailure;
    // One row at a time is served, and only into the buffer prepare handed out.
    if (count != 1 || row < 0 || row >= h.image_.height || rowBuffer != h.rowBuffer_.data()) return 0;
    // The row number follows storage order while the image is held top row first: with 30 rows
    // stored bottom up, row 0 is top row 29.
    std::int32_t top = h.image_.rowOrder == 1 ? row : h.image_.height - 1 - row;
    std::vector<std::uint8_t> bytes = h.image_.topRow(top);
    std::memcpy(rowBuffer, bytes.data(), bytes.size());
    return 1;
  }
};

SaveHarness::SaveHarness(const TestImage& image, std::int32_t format) : image_(image) {
  setTarget(folder_.file("out.pdf"));
  bitmap_.width = image.width;
  bitmap_.height = image.height;
  bitmap_.bitsPerPixel = image.bitsPerPixel;
  bitmap_.rowOrder = image.rowOrder;
  record_.bitmap = &bitmap_;
  record_.bitsPerPixel = image.bitsPerPixel;
  record_.format = format;
  record_.prepareImage = HarnessOperations::prepare;
  record_.releaseImage = HarnessOperations::release;
  record_.fetchRows = HarnessOperations::fetch;
  record_.imageRecords = &HarnessOperations::kImageRecords;
}

// The kernel's failure limits live outside the harness, so one set without a following save must
// not reach the next test.
SaveHarness::~SaveHarness() {
  hostKernelFailAllocationsAfter(-1);
  hostKernelFailWritesAfter(-1);
}

void SaveHarness::setTarget(const std::string& path) {
  path_ = path;
  widePath_ = widen(path);
  // The record borrows this pointer, so it has to be taken again whenever widePath_ changes.
  record_.fileName = widePath_.c_str();
}

void SaveHarness::setText(TextEncoding text) {
  // Clearing both bits first lets a later call replace the encoding; Binary leaves both clear.
  record_.optionFlags &= ~(kOptionAscii85 | kOptionAsciiHex);
  if (text == TextEncoding::Ascii85) record_.optionFlags |= kOptionAscii85;
  if (text == TextEncoding::AsciiHex) record_.optionFlags |= kOptionAsciiHex;
}

void SaveHarness::setPasswords(const char* user, const char* owner, bool use128, std::int32_t permissions) {
  // A null password becomes an empty one, and a long one is cut to fit the field with its
  // terminator.
  std::snprintf(record_.userPassword, sizeof record_.userPassword, "%s", user != nullptr ? user : "");
  std::snprintf(record_.ownerPassword, sizeof record_.ownerPassword, "%s", owner != nullptr ? owner : "");
  record_.use128 = use128 ? 1 : 0;
  record_.permissions = permissions;
}

std::int32_t SaveHarness::save(const CompressedImageSource* compressed) {
  // fetch maps rows by the image's order, so the bitmap must announce the same one.
  bitmap_.rowOrder = image_.rowOrder;
  record_.bitmapFields = {.width = bitmap_.width,
                          .height = bitmap_.height,
                          .bitsPerPixel = bitmap_.bitsPerPixel,
                          .bytesPerLine = bitmap_.bytesPerLine,
                          .topRowFirst = bitmap_.rowOrder == 1};
  // The operations dereference this unchecked, so they must run on this thread and before it is
  // cleared below.
  current = this;
  std::int32_t result = saveDocument(record_, compressed);
  hostKernelFailAllocationsAfter(-1);
  hostKernelFailWritesAfter(-1);
  current = nullptr;
  return result;
}

bool SaveHarness::fileExists() const {
  struct stat info;
  return ::stat(path_.c_str(), &info) == 0;
}

// An empty result means either no file or an empty one; fileExists() tells them apart.
std::string SaveHarness::file() const { return fileExists() ? bytesText(readWholeFile(path_)) : std::string(); }

std::string captureStream(const std::function<void(StreamSink&)>& fn) {
  ScratchFolder folder;
  std::string path = folder.file("stream");
  std::u16string wide = widen(path);
  {
    // The inner block ends the sink and the output before the file is read back.
    WriterOutput output;
    HostFile file = HostFileOpen(wide.c_str(), kOpenCreate, kPermissionWrite);
    if (file == kNoHostFile || output.attach(file) != 1) throw std::runtime_error("cannot open " + path);
    StreamSink sink(output);
    fn(sink);
    output.flush();
  }
  return bytesText(readWholeFile(path));
}

std::size_t objectOffset(const std::string& file, std::int32_t n) {
  std::string head = std::to_string(n) + " 0 obj\n";
  for (std::size_t at = file.find(head); at != std::string::npos; at = file.find(head, at + 1)) {
    // Only a match at the start of a line counts, or a search for object 7 would stop inside "17 0
    // obj". The first such match wins.
    if (at == 0 || file[at - 1] == '\n' || file[at - 1] == '\r') return at;
  }
  return std::string::npos;
}

std::string objectText(const std::string& file, std::int32_t n) {
  std::size_t at = objectOffset(file, n);
  if (at == std::string::npos) return {};
  std::size_t end = file.find("endobj\n", at);
  return end == std::string::npos ? std::string() : file.substr(at, end + 7 - at);
}

std::string streamData(const std::string& file, std::int32_t n) {
  std::size_t at = objectOffset(file, n);
  if (at == std::string::npos) return {};
  // Object n must be a stream object, as the search does not stop at its endobj.
  std::size_t begin = file.find("stream\n", at);
  std::size_t end = file.find("endstream\nendobj\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  begin += 7;
  // For "stream\nAB\nendstream" begin is 7 and end is 10, which leaves the 2 bytes "AB".
  return file.substr(begin, end - 1 - begin);  // less the end-of-line before endstream
}

std::vector<std::uint8_t> decodeAscii85(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t group[5];
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '~') break;
    if (c == '\n' || c == '\r' || c == ' ') continue;
    // Between groups, a z stands for four zero bytes.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    group[n++] = static_cast<std::uint32_t>(c - '!');
    if (n == 5) {
      // Five digits, most significant first, make four bytes: "87cUR" gives 1214606444, which is
      // "Hell". Five digits can exceed 32 bits, hence the wider type.
      std::uint64_t v = 0;
      for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      n = 0;
    }
  }
  if (n > 1) {
    // A short group of n digits gives n - 1 bytes. Padding with the highest digit keeps them from
    // coming out one too low: "5l" decodes to 65, "A", where zeros would give 64. A single
    // left-over digit gives nothing.
    for (int k = n; k < 5; ++k) group[k] = 84;
    std::uint64_t v = 0;
    for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
    for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * (3 - k))));
  }
  return out;
}

std::vector<std::uint8_t> decodeHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    // Characters other than 0-9 and a-f are skipped, line ends and the closing > among them; an
    // unpaired last digit yields no byte.
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

std::string bytesText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace pdffilter::test
