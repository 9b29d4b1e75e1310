/*
 * Turns the image of a save into one block of compressed bytes, choosing the route by the writer's
 * encoding and by whether the save asks for compression through the host. Each route ends in a
 * block whose owner is either host memory or, for LZW, a locked global handle, and the release
 * function must get the same writer and encoding to give it back the right way. Local guard
 * objects hold modules, memory, temporary files and host settings, so an early return undoes what
 * was done so far. Results below 1 from the host or a module end the route and go to the caller,
 * apart from the one JPEG result that leads to a second try.
 */
#include "pdfwrite/ImageCompressor.h"

#include <cstring>

#include "base/HostKernel.h"
#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "pdfwrite/PdfWriter.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// Sizes are worked out in 64 bits and held to this limit, because the file and module calls take
// them as signed 32-bit numbers.
constexpr std::int64_t kMaxBlock = 0x7FFFFFFF;

// The bytes of a JBIG2 save-options record that the writer sets; the others
// stay as the host has them.
void putJbig2Options(std::uint8_t* record) {
  // The record must hold all 78 bytes: the last field starts at 74 and ends with the record.
  // Numbers go in by memcpy because offset 74 is not aligned for a 32-bit store.
  const std::int32_t size = kSaveOptionsRecordSize;
  std::memcpy(record, &size, 4);
  std::memset(record + 4, 0, 4);
  record[8] = 3;
  record[9] = 2;
  // Only the even offsets are set here; bytes 11, 13 and 15 keep the host's values.
  record[10] = record[12] = record[14] = record[16] = 255;
  std::memset(record + 17, 0, 4);
  const std::int32_t last = 15;
  std::memcpy(record + 74, &last, 4);
}

std::int32_t formatCode(const PdfWriter& writer) {
  switch (writer.encoding) {
    case ImageEncoding::FaxG3OneD: return kFormatFaxG3OneD;
    case ImageEncoding::FaxG3TwoD: return kFormatFaxG3TwoD;
    case ImageEncoding::FaxG4: return kFormatFaxG4;
    case ImageEncoding::Jbig2: return kFormatJbig2;
    case ImageEncoding::Lzw: return kFormatLzw;
    // The caller's choice of route has left only Dct for this case. Variants 2 and 3 pick their
    // own JPEG formats, and other values give the general one.
    default: return writer.dctVariant == 2 ? kFormatJpeg422 : writer.dctVariant == 3 ? kFormatJpeg411 : kFormatJpeg;
  }
}

// 8-bit images of save format kSavePdfJpeg are coded at the best quality.
std::int32_t jpegQuality(const PdfWriter& writer) {
  // Variant 0 ignores the quality factor of the save record.
  return writer.dctVariant == 0 ? kBestQualityFactor : writer.saveRecord->qualityFactor;
}

// A sibling module, loaded for one use.
class Module {
 public:
  explicit Module(const char* name) : handle_(platform::loadLibrary(name)) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { platform::freeLibrary(handle_); }
  bool loaded() const { return handle_ != nullptr; }
  // The pointer is good only while this Module lives, so callers keep the Module in scope until
  // the call through it has returned.
  void* entry(const char* name) const { return platform::findSymbol(handle_, name); }

 private:
  platform::LibraryHandle handle_;
};

// A block of host memory, freed unless handed on.
class HostBlock {
 public:
  HostBlock() = default;
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { reset(); }
  // The old block is freed first, so after a failure the object is empty and not still holding
  // earlier data. A size of 0 asks for one byte, so that an empty result still has a non-null
  // pointer, which callers can tell from a failed allocation.
  bool allocate(std::int64_t size) {
    reset();
    if (size < 0 || size > kMaxBlock) return false;
    data_ = static_cast<std::uint8_t*>(HostMemAlloc(static_cast<std::uint32_t>(size == 0 ? 1 : size)));
    return data_ != nullptr;
  }
  std::uint8_t* data() const { return data_; }
  // Ownership passes to the caller, and the destructor then finds nothing to free.
  std::uint8_t* release() {
    std::uint8_t* data = data_;
    data_ = nullptr;
    return data;
  }
  void reset() {
    if (data_ != nullptr) HostMemFree(data_);
    data_ = nullptr;
  }

 private:
  std::uint8_t* data_ = nullptr;
};

// The data pointer must be taken before release() clears it. Data and owner are the same address
// here, and the cast needs a length that the caller has found to be not negative.
void handOut(HostBlock& memory, std::int64_t length, CompressedImageSource::Block* block) {
  block->data = memory.data();
  block->length = static_cast<std::uint32_t>(length);
  block->owner = memory.release();
}

// Reads `length` bytes from the file's offset into a new block.
Result readBack(HostFile file, std::int32_t offset, std::int64_t length, HostBlock& memory) {
  if (length < 0 || length > kMaxBlock) return kReadFailed;
  if (!memory.allocate(length)) return kOutOfMemory;
  // The seek returns the position reached, so an error code and a wrong position both fail this
  // one comparison.
  if (HostFileSeek(file, offset, kSeekStart) != offset) return kReadFailed;
  const auto count = static_cast<std::int32_t>(length);
  // A short read counts as a failure. A length of 0 skips the read and succeeds with an empty
  // block.
  if (count > 0 && HostFileRead(file, memory.data(), count) != count) return kReadFailed;
  return kSuccess;
}

// The fax module writes straight into the output file.  Its bytes are read
// back and the output put where they began, so that the page group stores
// them as it stores any block: raw, text-encoded and encrypted as the save
// asks (raw and unencrypted, that rewrites the same bytes).
Result faxThroughModule(PdfWriter& writer, CompressedImageSource::Block* block) {
  SaveRecord& record = *writer.saveRecord;
  Module module(kFaxModuleName);
  if (!module.loaded()) return kFaxModuleMissing;
  auto save = reinterpret_cast<SaveRawFaxFn>(module.entry(kFaxEntryName));
  if (save == nullptr) return kFaxModuleMissing;
  WriterOutput& output = writer.output;
  // The module writes through the bare file handle, past the writer's own buffering, so pending
  // bytes must reach the file before the start position is taken.
  Result result = output.flush();
  if (result != kSuccess) return result;
  const std::int32_t start = output.position();
  result = passOn(save(record.hostRecord, output.file(), record.bitmap, record.bitsPerPixel, formatCode(writer),
                       record.saveFlags, record.passThrough1, record.passThrough2, 0, 0, 0, 0));
  // The module does not report how much it wrote; the file position tells it. A start of 1000 and
  // an end of 1500 mean 500 bytes.
  const std::int32_t end = HostFileSeek(output.file(), 0, kSeekCurrent);
  if (result < 1) {
    // The module's own error is the one returned, so the outcome of this seek is not looked at.
    output.seek(start, kSeekStart);
    return result;
  }
  // This also catches a failed seek above, whose negative result lies below any start position.
  if (end < start) return kReadFailed;
  HostBlock memory;
  result = readBack(output.file(), start, std::int64_t{end} - start, memory);
  // This has to follow readBack, which leaves the file position at the end of the data.
  if (result == kSuccess) result = output.seek(start, kSeekStart);
  if (result != kSuccess) return result;
  handOut(memory, std::int64_t{end} - start, block);
  return kSuccess;
}

// How 8-bit rows of palette indices reach the JPEG coder, which codes
// samples, not indices: as they are for the gray ramp, as levels for any
// other gray palette, else as red, green, blue samples.
enum class PaletteRows { AsStored, GrayLevels, Colours };

// The first entry with unequal components settles the answer as Colours. If all 256 are gray, the
// ramp needs entry i to have level i: a palette running from 255 down to 0 is gray but no ramp, so
// its indices must be replaced by levels.
PaletteRows paletteRows(const std::uint8_t* table) {
  bool ramp = true;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* entry = table + kColorTableEntries + 4 * i;
    if (entry[0] != entry[1] || entry[1] != entry[2]) return PaletteRows::Colours;
    ramp = ramp && entry[0] == i;
  }
  return ramp ? PaletteRows::AsStored : PaletteRows::GrayLevels;
}

// The output row must hold width bytes for GrayLevels and three times width for Colours. AsStored
// rows are copied by the caller and must not come here, since anything but GrayLevels is expanded
// to three bytes.
void convertRow(PaletteRows form, const std::uint8_t* table, const std::uint8_t* indices, std::int32_t width,
                std::uint8_t* out) {
  const std::uint8_t* entries = table + kColorTableEntries;
  if (form == PaletteRows::GrayLevels) {
    // One component is enough, because paletteRows found all three equal.
    for (std::int32_t x = 0; x < width; ++x) out[x] = entries[4 * indices[x]];
    return;
  }
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* entry = entries + 4 * indices[x];
    // The table stores blue first, so the order is turned round: an entry of 10, 20, 30 comes out
    // as 30, 20, 10.
    out[3 * x] = entry[2];
    out[3 * x + 1] = entry[1];
    out[3 * x + 2] = entry[0];
  }
}

// Gathers all rows in one block, since the module takes the image in a single call, and then codes
// it into a second block that becomes the result. The row block is freed on return; only the coded
// block is handed out.
Result jpegThroughModule(PdfWriter& writer, CompressedImageSource::Block* block) {
  SaveRecord& record = *writer.saveRecord;
  Module module(kJpegModuleName);
  if (!module.loaded()) return kJpegModuleMissing;
  const PreparedImage& image = writer.image;
  if (record.fetchRows == nullptr || image.rowBuffer == nullptr) return kBadRequest;

  const std::int32_t width = image.description.width;
  const std::int32_t bytesPerLine = image.description.bytesPerLine;
  const std::int32_t height = record.bitmapFields.height;
  // The module reads rows of a device-independent bitmap: each row of the
  // block must hold that many bytes.
  if (height < 1 || bytesPerLine < paddedRowBytes(record.bitsPerPixel, width)) return kBadRequest;
  const PaletteRows form =
      record.bitsPerPixel != 8 || image.colorTable == nullptr ? PaletteRows::AsStored : paletteRows(image.colorTable);
  const std::int32_t bitCount = form == PaletteRows::Colours ? 24 : record.bitsPerPixel;
  // Expanded rows need their own stride, padded to four bytes as bitmap rows are: 101 pixels make
  // 303 bytes and take 304.
  const std::int64_t blockLine = form == PaletteRows::Colours ? paddedRowBytes(24, width) : bytesPerLine;
  // Room for the coded image at twice the raw size, and for the headers
  // (markers, quantisation and code tables) whatever the image's size, so
  // that a small image is not refused for them.
  constexpr std::int64_t kHeaderRoom = 4096;
  // For 100 rows of 304 bytes this is 30400 + 4096 = 34496, and the second try below gets 68992.
  const std::int64_t capacity = std::int64_t{height} * blockLine + kHeaderRoom;
  HostBlock rows;
  if (!rows.allocate((std::int64_t{height} + 10) * blockLine)) return kOutOfMemory;
  for (std::int32_t i = 0; i < height; ++i) {
    // Each fetch leaves its row in the shared row buffer, so the row must be copied or converted
    // before the next fetch.
    std::int32_t fetched = fetchImageRow(writer, i);
    if (fetched < 1) return passOn(fetched);
    std::uint8_t* row = rows.data() + std::int64_t{i} * blockLine;
    if (form == PaletteRows::AsStored) {
      std::memcpy(row, image.rowBuffer, static_cast<std::size_t>(bytesPerLine));
    } else {
      convertRow(form, image.colorTable, image.rowBuffer, width, row);
    }
  }
  auto save = reinterpret_cast<SaveBufferFn>(module.entry(kJpegEntryName));
  if (save == nullptr) return kJpegEntryMissing;

  BitmapInfoHeader header;
  header.width = width;
  // A negative height is the bitmap header's way of saying that the first row in memory is the top
  // one.
  header.height = record.bitmapFields.topRowFirst ? -height : height;
  header.bitCount = static_cast<std::uint16_t>(bitCount);
  HostBlock out;
  Result result = kBadRequest;
  std::int32_t length = 0;
  // At most two passes: capacity, then twice that. Only kBadRequest, the answer to a block that is
  // too small, leads to the second; success or another error leaves at once.
  for (std::int64_t size = capacity; size <= 2 * capacity; size *= 2) {
    if (!out.allocate(size)) return kOutOfMemory;
    // The module overwrites length, so each pass must set it to the block's capacity again.
    length = static_cast<std::int32_t>(size);
    result = passOn(save(rows.data(), &header, out.data(), &length, jpegQuality(writer), 0, formatCode(writer), 0, 0));
    if (result != kBadRequest) break;
  }
  if (result < 1) return result;
  if (length < 0 || length > 2 * capacity) return kBadRequest;
  handOut(out, length, block);
  return kSuccess;
}

// A temporary file, removed when it goes out of scope.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (made_) platform::deleteFile(path_);
  }
  bool make(const char* prefix) {
    char folder[4 * platform::kMaxPath];
    if (platform::tempFolder(folder, sizeof folder) == 0) return false;
    if (!platform::createTempFile(folder, prefix, path_, sizeof path_)) return false;
    // Set before the name is converted, so that the file is removed even if the conversion fails.
    // The byte path serves the deletion, the wide name the host's calls.
    made_ = true;
    return platform::codePageToWide(path_, name_, platform::kMaxPath) != 0;
  }
  const char16_t* name() const { return name_; }

 private:
  char path_[4 * platform::kMaxPath] = {};
  char16_t name_[platform::kMaxPath] = {};
  bool made_ = false;
};

// The host's save options as they were, put back when this goes.
class SaveOptionsWrap {
 public:
  // Only a reference is kept, so the save record must outlive this object.
  explicit SaveOptionsWrap(const SaveRecord& record) : record_(record) {}
  SaveOptionsWrap(const SaveOptionsWrap&) = delete;
  SaveOptionsWrap& operator=(const SaveOptionsWrap&) = delete;
  ~SaveOptionsWrap() {
    if (installed_) record_.setSaveOptions(saved_);
  }
  Result install() {
    Result result = passOn(record_.getSaveOptions(saved_, kSaveOptionsRecordSize));
    if (result < 1) return result;
    std::uint8_t jbig2[kSaveOptionsRecordSize];
    // Starting from the host's current record keeps the bytes that putJbig2Options does not set.
    std::memcpy(jbig2, saved_, sizeof jbig2);
    putJbig2Options(jbig2);
    // Set before the call, so that the saved options are put back even when the host reports a
    // failure after taking some of the new ones.
    installed_ = true;
    return passOn(record_.setSaveOptions(jbig2));
  }

 private:
  const SaveRecord& record_;
  std::uint8_t saved_[kSaveOptionsRecordSize] = {};
  bool installed_ = false;
};

// A copy of the host's bitmap, its pixels freed when this goes.
class BitmapCopy {
 public:
  BitmapCopy() = default;
  BitmapCopy(const BitmapCopy&) = delete;
  BitmapCopy& operator=(const BitmapCopy&) = delete;
  ~BitmapCopy() {
    if (made_) HostBitmapFree(bitmap());
  }
  Result make(const HostBitmap* source) {
    Result result = passOn(HostBitmapCopy(bitmap(), source, kHostBitmapRecordSize));
    // Only exactly 1 counts as a copy made; after anything else there are no pixels to free.
    if (result != 1) return result;
    // Set before the colours are changed, so that a failure there still frees the copied pixels.
    made_ = true;
    static const std::uint8_t kBlackThenWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    result = passOn(HostBitmapPutColors(bitmap(), kBlackThenWhite, 2));
    // Other positive results become kSuccess, because the caller compares with that value.
    return result < 1 ? result : kSuccess;
  }
  HostBitmap* bitmap() { return reinterpret_cast<HostBitmap*>(record_); }

 private:
  // The bytes are used as a HostBitmap, hence the alignment.
  alignas(8) std::uint8_t record_[kHostBitmapRecordSize] = {};
  bool made_ = false;
};

Result readTemporaryFile(const TemporaryFile& file, HostBlock& memory, std::int64_t* length) {
  HostFile input = HostFileOpen(file.name(), kOpenRead, kPermissionRead);
  if (input == kNoHostFile) return kCannotCreate;
  std::int32_t size = HostFileSeek(input, 0, kSeekEnd);
  // The size comes from the seek to the end; readBack itself goes back to offset 0.
  Result result = size < 0 || size == kUnknownLength ? kReadFailed : readBack(input, 0, size, memory);
  // Closed whether or not the read worked, and before the caller's TemporaryFile deletes the file.
  HostFileClose(input);
  *length = size;
  return result;
}

Result throughTemporaryFile(PdfWriter& writer, CompressedImageSource::Block* block) {
  const SaveRecord& record = *writer.saveRecord;
  if (record.saveToFile == nullptr) return kBadRequest;
  const bool jbig2 = writer.encoding == ImageEncoding::Jbig2;
  if (jbig2 && (record.getSaveOptions == nullptr || record.setSaveOptions == nullptr)) return kBadRequest;
  // Declared ahead of everything that uses the file, so it is destroyed last.
  TemporaryFile file;
  if (!file.make(isFax(writer.encoding) ? "fax" : jbig2 ? "jb2" : "jpg")) return kCannotCreate;

  Result result;
  if (jbig2) {
    // The options and the copy live only in this branch: the copy is freed first, then the host's
    // options return, both before the file is read back.
    SaveOptionsWrap options(record);
    if ((result = options.install()) < 1) return result;
    BitmapCopy copy;
    if ((result = copy.make(record.bitmap)) != kSuccess) return result;
    result = passOn(record.saveToFile(file.name(), copy.bitmap(), kFormatJbig2, 0, 0, 0, 0, 0, 0));
  } else if (isFax(writer.encoding)) {
    result =
        passOn(record.saveToFile(file.name(), record.bitmap, formatCode(writer), 0, record.qualityFactor, 1, 0, 0, 0));
  } else {
    result =
        passOn(record.saveToFile(file.name(), record.bitmap, formatCode(writer), 0, jpegQuality(writer), 0, 0, 0, 0));
  }
  if (result < 1) return result;

  HostBlock memory;
  std::int64_t length = 0;
  if ((result = readTemporaryFile(file, memory, &length)) != kSuccess) return result;
  handOut(memory, length, block);
  return kSuccess;
}

Result lzwThroughHost(PdfWriter& writer, CompressedImageSource::Block* block) {
  const SaveRecord& record = *writer.saveRecord;
  if (record.saveToMemory == nullptr) return kBadRequest;
  // This reorders the save's own bitmap, not a copy as the JBIG2 route uses.
  if (!record.bitmapFields.topRowFirst) {
    HostBitmapSetRowOrder(nullptr, record.bitmap, kHostBitmapRecordSize, HostBitmapFields::kTopRowFirst);
  }
  void* handle = nullptr;
  std::int32_t length = 0;
  Result result = passOn(
      record.saveToMemory(&handle, record.bitmap, kFormatLzw, record.bitsPerPixel, record.qualityFactor, &length, 0));
  if (result < 1) return result;
  void* data = platform::globalLock(handle);
  if (data == nullptr || length < 0) {
    platform::globalFree(handle);
    return data == nullptr ? kOutOfMemory : kBadRequest;
  }
  block->data = static_cast<const std::uint8_t*>(data);
  block->length = static_cast<std::uint32_t>(length);
  // The owner is the handle, not the data pointer: unlocking and freeing need the handle, and the
  // data stays readable only while the lock is held.
  block->owner = handle;
  return kSuccess;
}

// The block is cleared first, so that after a failed attempt release finds no owner and does
// nothing. The host option changes the route for fax and JPEG only; Plain and unknown encodings
// are refused.
Result obtain(PdfWriter& writer, CompressedImageSource::Block* block) {
  *block = CompressedImageSource::Block{};
  const bool throughHost = (writer.saveRecord->optionFlags & kOptionCompressThroughHost) != 0;
  switch (writer.encoding) {
    case ImageEncoding::FaxG3OneD:
    case ImageEncoding::FaxG3TwoD:
    case ImageEncoding::FaxG4:
      return throughHost ? throughTemporaryFile(writer, block) : faxThroughModule(writer, block);
    case ImageEncoding::Dct:
      return throughHost ? throughTemporaryFile(writer, block) : jpegThroughModule(writer, block);
    case ImageEncoding::Jbig2: return throughTemporaryFile(writer, block);
    case ImageEncoding::Lzw: return lzwThroughHost(writer, block);
    default: return kBadRequest;
  }
}

// The encoding decides how the owner is freed, so it must not change between obtain and release.
// Clearing the block at the end makes a second call harmless.
void release(PdfWriter& writer, CompressedImageSource::Block* block) {
  if (block->owner == nullptr) return;
  if (writer.encoding == ImageEncoding::Lzw) {
    platform::globalUnlock(block->owner);
    platform::globalFree(block->owner);
  } else {
    HostMemFree(block->owner);
  }
  *block = CompressedImageSource::Block{};
}

// The functions are matched by position, so their order must follow the members of
// CompressedImageSource.
const CompressedImageSource kImageCompressor = {obtain, release};

}  // namespace

// The table is constant and lives as long as the program, so callers may keep the pointer and must
// not free it.
const CompressedImageSource* imageCompressor() { return &kImageCompressor; }

}  // namespace pdffilter
