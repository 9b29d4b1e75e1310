#pragma once

// The host's binary records, as the module reads and writes them.  Every
// field sits at a fixed byte offset from the start of its record, whatever
// the alignment; integers are little-endian, addresses 32 bits wide.  The
// records are larger than what is listed: the rest is the host's.  In the
// module only the boundary reads and writes them (tools/check-records.sh):
// the writer and the interpreter driver get native values
// (DecodedRecords.h) from boundary/RecordDecoding.h.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/CallingConvention.h"

struct HostBitmap;

namespace pdffilter {

#if defined(PDFFILTER_BOUNDARY)
static_assert(sizeof(void*) == 4, "the host records hold 32-bit addresses");
#endif

// ---- Field access --------------------------------------------------------

template <typename T, std::uint32_t Offset>
struct RecordField {
  using Type = T;
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = sizeof(T);
};

// A fixed-size byte area inside a record (passwords and the like).
template <std::uint32_t Offset, std::uint32_t Size>
struct RecordBytes {
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = Size;
};

template <typename F>
typename F::Type readField(const void* record) {
  typename F::Type value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + F::offset, sizeof value);
  return value;
}

template <typename F>
void writeField(void* record, typename F::Type value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + F::offset, &value, sizeof value);
}

template <typename F>
std::uint8_t* fieldAddress(void* record) {
  return static_cast<std::uint8_t*>(record) + F::offset;
}

template <typename F>
const std::uint8_t* fieldAddress(const void* record) {
  return static_cast<const std::uint8_t*>(record) + F::offset;
}

// ---- Types carried in the records ---------------------------------------

using WideText = const char16_t*;

// The byte-text path buffers of the boundary, in bytes with the terminator.
constexpr std::size_t kPathTextSize = 260;

// Accepts rendered rows, one at a time; see the load record.
using DeliverRowsFn = std::int32_t(PF_WINAPI*)(void* info, HostBitmap* bitmap, const std::uint8_t* rows,
                                               std::int32_t flags, std::int32_t row, std::int32_t count,
                                               void* userData);
// Names the interpreter's resource folder in a 260-unit wide buffer.
using GetResourceFolderFn = std::int32_t(PF_WINAPI*)(char16_t* buffer, std::int32_t size);

// Delivery flags passed to deliverRows.
constexpr std::int32_t kDeliverAlways = 0x1 | 0x2;
constexpr std::int32_t kDeliverFirstRow = 0x4;
constexpr std::int32_t kDeliverLastRow = 0x8;

// ---- The request records -------------------------------------------------

// The info request record handed to fltInfo.
struct FilterFileInfo {
  using fileName = RecordField<WideText, 0>;
  using file = RecordField<std::int32_t, 4>;
  using info = RecordField<void*, 8>;  // the FileInfoRecord to fill
  using xResolution = RecordField<std::int32_t, 148>;
  using yResolution = RecordField<std::int32_t, 152>;
  using requestedBits = RecordField<std::int32_t, 156>;
  using password = RecordBytes<168, 64>;
  using optionFlags = RecordField<std::int32_t, 232>;
  using pageOptions = RecordField<void*, 900>;

  // optionFlags bit 0: PostScript sizes are based on 72 dots per inch.
  static constexpr std::int32_t kBase72 = 0x1;
};

// The load request record handed to fltLoad.
struct FilterLoadParams {
  using fileName = RecordField<WideText, 0>;
  using bitmap = RecordField<HostBitmap*, 4>;
  using deliverRows = RecordField<DeliverRowsFn, 12>;
  using userData = RecordField<void*, 16>;
  using info = RecordField<void*, 88>;
  using loadOptions = RecordField<void*, 92>;
  using defaultFonts = RecordField<std::int32_t, 212>;
  using xResolution = RecordField<std::int32_t, 216>;
  using yResolution = RecordField<std::int32_t, 220>;
  using textAlphaBits = RecordField<std::int32_t, 228>;
  using graphicsAlphaBits = RecordField<std::int32_t, 232>;
  using password = RecordBytes<236, 64>;
  using loadFlags = RecordField<std::int32_t, 300>;
  using pageOptions = RecordField<void*, 2084>;
  using getResourceFolder = RecordField<GetResourceFolderFn, 2092>;
  using loadStatus = RecordField<std::int32_t, 2260>;

  static constexpr std::int32_t kFixedMedia = 0x1;
  static constexpr std::int32_t kNoCieColor = 0x10;
};

// The save request record handed to fltSave.  Packed: several fields sit at
// odd offsets.  The host operations' signatures are in HostOperations.h.
struct FilterSaveParams {
  using fileName = RecordField<WideText, 0>;
  using bitmap = RecordField<HostBitmap*, 4>;
  using bitsPerPixel = RecordField<std::int32_t, 8>;
  using format = RecordField<std::int32_t, 12>;
  using saveFlags = RecordField<std::int32_t, 16>;
  using passThrough1 = RecordField<std::int32_t, 20>;
  using passThrough2 = RecordField<std::int32_t, 24>;
  using qualityFactor = RecordField<std::int32_t, 28>;
  using prepareImage = RecordField<void*, 1949>;
  using releaseImage = RecordField<void*, 1953>;
  using fetchRows = RecordField<void*, 1957>;
  using saveToFile = RecordField<void*, 1965>;
  using userPassword = RecordBytes<2177, 255>;
  using ownerPassword = RecordBytes<2432, 255>;
  using use128 = RecordField<std::int32_t, 2687>;
  using permissions = RecordField<std::int32_t, 2691>;
  using saveOptions = RecordField<void*, 2695>;
  using saveToMemory = RecordField<void*, 2711>;
  using getSaveOptions = RecordField<void*, 4730>;
  using setSaveOptions = RecordField<void*, 4734>;

  // use128: 0 is 40-bit RC4 and any other value 128-bit RC4, except these
  // two, "AES" and the revision, which no host passes for the flag
  // (docs/save-encryption.md).
  static constexpr std::int32_t kUse128Aes128 = 0x41455304;
  static constexpr std::int32_t kUse128Aes256 = 0x41455306;
};

// Save format codes, the values of FilterSaveParams::format: a PDF page whose
// image is stored as it is or compressed so.
constexpr std::int32_t kSavePdf = 146;
constexpr std::int32_t kSavePdfFaxG3OneD = 147;
constexpr std::int32_t kSavePdfFaxG3TwoD = 148;
constexpr std::int32_t kSavePdfFaxG4 = 149;
constexpr std::int32_t kSavePdfJpeg = 150;
constexpr std::int32_t kSavePdfJpeg422 = 151;
constexpr std::int32_t kSavePdfJpeg411 = 152;
constexpr std::int32_t kSavePdfLzw = 179;
constexpr std::int32_t kSavePdfJbig2 = 188;

// Bits of FilterSaveParams::saveFlags: the writer sets
// kSaveFlagCompressedColor for compressed 24-bit images; kSaveFlagAppend
// asks for a page at the end.
constexpr std::int32_t kSaveFlagAppend = 0x10;
constexpr std::int32_t kSaveFlagCompressedColor = 0x1000;

// The page deletion record handed to fltDeletePage.
struct FilterDeleteParams {
  using fileName = RecordField<WideText, 0>;
  using pageNumber = RecordField<std::int32_t, 4>;
};

// Bytes of a file's start that the info and load requests search for the
// tokens of the picture files they refuse.
constexpr std::int32_t kPictureProbeSize = 255;

// ---- Records the requests point to ---------------------------------------

// The host's description of a file: written by fltInfo, read by fltLoad.
struct FileInfoRecord {
  using format = RecordField<std::int32_t, 4>;
  using width = RecordField<std::int32_t, 40>;
  using height = RecordField<std::int32_t, 44>;
  using bitsPerPixel = RecordField<std::int32_t, 48>;
  using imageSize = RecordField<std::int32_t, 56>;
  using word100 = RecordField<std::int32_t, 100>;  // fltInfo stores 4 here
  using currentPage = RecordField<std::int32_t, 108>;
  using pageCount = RecordField<std::int32_t, 112>;
  using xResolution = RecordField<std::int32_t, 116>;
  using yResolution = RecordField<std::int32_t, 120>;
  using formatHint = RecordField<std::int32_t, 124>;

  static constexpr std::int32_t kFormatPdf = 146;
  static constexpr std::int32_t kFormatPostScript = 222;
  static constexpr std::int32_t kHintPostScript = 0x40000000;
};

// The page that a request names.
struct PageOptions {
  using pageNumber = RecordField<std::int32_t, 20>;
};

struct LoadOptions {
  using loadOptionFlags = RecordField<std::int32_t, 1196>;
  static constexpr std::int32_t kRefuseLoad = 0x20000000;
};

// The host's save options: flags word and target page number.
struct SaveOptions {
  using flags = RecordField<std::int32_t, 12>;
  using pageNumber = RecordField<std::int32_t, 20>;
};

// Bits of SaveOptions::flags that the writer reads.
constexpr std::int32_t kOptionReplacePage = 0x400;
constexpr std::int32_t kOptionInsertBefore = 0x800;
constexpr std::int32_t kOptionAscii85 = 0x100000;
constexpr std::int32_t kOptionAsciiHex = 0x200000;
constexpr std::int32_t kOptionSizeFromResolution = 0x1000000;
constexpr std::int32_t kOptionCompressThroughHost = 0x20000000;

// The fields of the host's bitmap that the module reads (as BitmapFields);
// the rest is the host's and is handed to host operations as a whole.
struct HostBitmapFields {
  using width = RecordField<std::int32_t, 12>;
  using height = RecordField<std::int32_t, 16>;
  using bitsPerPixel = RecordField<std::int32_t, 20>;
  using bytesPerLine = RecordField<std::int32_t, 24>;
  using rowOrder = RecordField<std::int32_t, 48>;

  static constexpr std::int32_t kTopRowFirst = 1;
};

// Bytes per line of a bitmap row, padded to four bytes.
constexpr std::int64_t paddedRowBytes(std::int64_t bitsPerPixel, std::int64_t width) {
  return ((bitsPerPixel * width + 31) >> 3) & ~std::int64_t{3};
}

// The image description that the host's prepareImage hands out: read (and,
// for a missing resolution, written) at these offsets; the writer holds it
// as a HostImageRecord and sees its ImageDescription.
struct ImageInfo {
  using width = RecordField<std::int32_t, 12>;
  using height = RecordField<std::int32_t, 16>;
  using bytesPerLine = RecordField<std::int32_t, 24>;
  using xResolution = RecordField<std::int32_t, 72>;
  using yResolution = RecordField<std::int32_t, 76>;

  // The smallest record that holds every field above.
  static constexpr std::uint32_t kMinimumSize = 80;
};

// The colour table handed out with it: entry i holds blue, green and red at
// bytes kColorTableEntries + 4i, + 4i + 1 and + 4i + 2.
constexpr std::uint32_t kColorTableEntries = 8;
constexpr std::uint32_t kColorTableSize = kColorTableEntries + 4 * 256;

}  // namespace pdffilter
