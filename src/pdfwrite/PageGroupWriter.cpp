/*
 * Writes one page as a run of PDF objects and works out the page size, filters and colour space
 * they declare. writePageGroup drives the work: each object's offset is recorded just before the
 * object is printed, and stream data passes through a sink from streamSink, which encrypts when
 * the save does. A stream's length is known only once its data is out, so its dictionary refers to
 * a separate length object, written afterwards from the sink's count. Image data comes either row
 * by row from the host, in writeRows, or as one block held by CompressedImage.
 */
#include "pdfwrite/PageGroupWriter.h"

#include <cstdio>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "pdfwrite/Ascii85Encoder.h"
#include "pdfwrite/AsciiHexEncoder.h"
#include "pdfwrite/PdfWriter.h"

namespace pdffilter {

namespace {

// The names bring their own spaces because writeImage joins them without adding any. The default
// covers the three fax encodings, which share one filter and differ in /DecodeParms.
const char* filterName(ImageEncoding encoding) {
  switch (encoding) {
    case ImageEncoding::Plain: return " ";
    case ImageEncoding::Dct: return " /DCTDecode ";
    case ImageEncoding::Jbig2: return " /JBIG2Decode ";
    case ImageEncoding::Lzw: return " /LZWDecode ";
    default: return " /CCITTFaxDecode ";
  }
}

const char* textFilterName(TextEncoding text) {
  switch (text) {
    case TextEncoding::Ascii85: return " /ASCII85Decode  ";
    case TextEncoding::AsciiHex: return " /ASCIIHexDecode ";
    default: return " ";
  }
}

// A binary table gets no /Filter entry, just the end of the line.
const char* tableFilterLine(TextEncoding text) {
  switch (text) {
    case TextEncoding::Ascii85: return "/Filter [ /ASCII85Decode ]\n";
    case TextEncoding::AsciiHex: return "/Filter [ /ASCIIHexDecode ]\n";
    default: return "\n";
  }
}

// The text encoding of the colour table stream.  An encrypted JBIG2 page
// keeps its table binary: Ghostscript 10.0's PDF interpreter never finishes
// a page whose JBIG2 image has an ASCII85-filtered Indexed table under
// RC4, and once encrypted the table's bytes are binary anyway.
TextEncoding tableTextEncoding(const PdfWriter& writer) {
  if (writer.encoding == ImageEncoding::Jbig2 && writer.security.encrypting) return TextEncoding::Binary;
  return writer.textEncoding;
}

// A missing resolution becomes the default, in the host's description too.
void fillInResolutions(PdfWriter& writer) {
  ImageDescription& image = writer.image.description;
  // The host's record is written to only when a value was missing.
  if (image.xResolution != 0 && image.yResolution != 0) return;
  if (image.xResolution == 0) image.xResolution = kDefaultResolution;
  if (image.yResolution == 0) image.yResolution = kDefaultResolution;
  writer.saveRecord->imageRecords->storeResolutions(writer.image.record, image.xResolution, image.yResolution);
}

// Stores the table as red, green, blue triples in stream object number. *length is taken after
// finish(), so that bytes added there are counted; the kBadRequest return leaves it untouched,
// which is why the caller starts it at 0.
Result writeColorTable(PdfWriter& writer, std::int32_t number, std::int64_t* length) {
  const SaveRecord& record = *writer.saveRecord;
  StreamSink sink = streamSink(writer, number);
  Result result;
  if (record.bitsPerPixel > 8) {
    // True-colour images carry a one-byte placeholder table.
    static const std::uint8_t kPlaceholder = 'A';
    result = sink.write(&kPlaceholder, 1);
    if (result == kSuccess) result = sink.finish();
    *length = sink.count();
    return result;
  }
  // At most 8 bits get here, so the triples fit the 768 bytes of table: 4 bits give 16 entries and
  // 48 bytes.
  const std::uint32_t entries = 1u << record.bitsPerPixel;
  std::uint8_t table[3 * 256];
  if (isFax(writer.encoding) || (writer.textEncoding == TextEncoding::Binary && record.bitsPerPixel == 1 &&
                                 (writer.encoding == ImageEncoding::Plain || writer.encoding == ImageEncoding::Lzw))) {
    // Black then white for fax images, white then black for uncompressed
    // or LZW binary ones.
    const std::uint8_t first = isFax(writer.encoding) ? 0 : 255;
    for (int k = 0; k < 3; ++k) {
      table[k] = first;
      table[3 + k] = static_cast<std::uint8_t>(255 - first);
    }
  } else {
    if (writer.image.colorTable == nullptr) return kBadRequest;
    for (std::uint32_t i = 0; i < entries; ++i) {
      // The host's entries are 4 bytes with blue first, while /DeviceRGB takes red first. 10 20 30
      // 00 becomes 30 20 10, the fourth byte being dropped.
      const std::uint8_t* entry = writer.image.colorTable + kColorTableEntries + 4 * i;
      table[3 * i] = entry[2];
      table[3 * i + 1] = entry[1];
      table[3 * i + 2] = entry[0];
    }
  }
  const std::uint32_t size = 3 * entries;
  // writePageGroup picks the /Filter line with the same function; the two must agree or the table
  // cannot be decoded.
  switch (tableTextEncoding(writer)) {
    case TextEncoding::Ascii85: {
      Ascii85Encoder encoder(sink, Ascii85Encoder::kStreamingStart);
      result = encoder.put(table, size);
      if (result == kSuccess) result = encoder.finish();
      break;
    }
    case TextEncoding::AsciiHex: result = AsciiHexEncoder(sink).putLine(table, size); break;
    default: result = sink.write(table, size); break;
  }
  if (result == kSuccess) result = sink.finish();
  *length = sink.count();
  return result;
}

// The uncompressed rows, top row first whatever the bitmap's row order.
Result writeRows(PdfWriter& writer, StreamSink& sink) {
  const SaveRecord& record = *writer.saveRecord;
  const std::int32_t height = writer.image.description.height;
  const auto rowBytes = static_cast<std::uint32_t>(sampleRowBytes(record.bitsPerPixel, writer.image.description.width));
  const bool topFirst = record.bitmapFields.topRowFirst;
  const std::uint8_t* rowBuffer = writer.image.rowBuffer;

  // One ASCII85 encoder serves the whole image, since a group of four bytes may straddle two rows;
  // only finish() after the last row completes it. Hexadecimal rows are each written as a line of
  // their own and need no finish.
  Ascii85Encoder ascii85(sink, Ascii85Encoder::kStreamingStart);
  AsciiHexEncoder hex(sink);
  for (std::int32_t k = 0; k < height; ++k) {
    // A bottom-up bitmap of height 3 is fetched as rows 2, 1, 0.
    std::int32_t row = topFirst ? k : height - 1 - k;
    std::int32_t fetched = fetchImageRow(writer, row);
    // The host's own result is passed on only for binary output; the text encodings report any
    // failed fetch as kReadFailed.
    if (fetched < 1) return writer.textEncoding == TextEncoding::Binary ? passOn(fetched) : kReadFailed;
    Result result;
    switch (writer.textEncoding) {
      case TextEncoding::Ascii85: result = ascii85.put(rowBuffer, rowBytes); break;
      case TextEncoding::AsciiHex: result = hex.putLine(rowBuffer, rowBytes); break;
      default: result = sink.write(rowBuffer, rowBytes); break;
    }
    if (result != kSuccess) return result;
  }
  return writer.textEncoding == TextEncoding::Ascii85 ? ascii85.finish() : kSuccess;
}

// The compressed image, released when this goes.  JPEG data is obtained
// before the image's dictionary is written, since its colour space is the
// one its coder chose.
class CompressedImage {
 public:
  explicit CompressedImage(PdfWriter& writer) : writer_(writer) {}
  CompressedImage(const CompressedImage&) = delete;
  CompressedImage& operator=(const CompressedImage&) = delete;
  ~CompressedImage() {
    if (obtained_) writer_.compressedSource->release(writer_, &block_);
  }
  Result obtain() {
    // Set before the call, so the destructor releases the block even when obtaining it fails.
    obtained_ = true;
    return writer_.compressedSource->obtain(writer_, &block_);
  }
  Result write(StreamSink& sink) { return writeCompressedData(writer_, sink, block_.data, block_.length); }
  std::uint32_t length() const { return block_.data == nullptr ? 0 : block_.length; }
  // The number of colour components of JPEG data: the count in its first
  // start-of-frame segment, 0 when there is none.
  std::int32_t jpegComponents() const {
    const std::uint8_t* data = block_.data;
    const std::uint32_t length = block_.data == nullptr ? 0 : block_.length;
    // Skips the two bytes of the start-of-image marker.
    std::uint32_t at = 2;
    while (at + 4 <= length && data[at] == 0xFF) {
      const std::uint8_t marker = data[at + 1];
      // A marker may be preceded by extra 0xFF fill bytes, so this moves on by one byte and looks
      // again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const std::uint32_t segment = (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
      // C0 to CF are start-of-frame markers except C4, C8 and CC, which mean other things.
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // A frame segment holds marker (2), length (2), precision (1), height (2) and width (2),
      // which puts the component count at offset 9.
      if (frame) return at + 9 < length ? data[at + 9] : 0;
      // After the start of scan comes coded data, not segments. A length below 2 is invalid, as it
      // includes its own two bytes.
      if (marker == 0xDA || segment < 2) return 0;
      // The length leaves out the marker, hence the added 2: a segment of length 16 at offset 2
      // puts the next marker at 20.
      at += 2 + segment;
    }
    return 0;
  }

 private:
  PdfWriter& writer_;
  CompressedImageSource::Block block_;
  bool obtained_ = false;
};

// Prints the image object a + 3, whose offset writePageGroup has already recorded. *length gets
// the stored size of the data, which the caller writes as object a + 4.
Result writeImage(PdfWriter& writer, std::int32_t a, std::int64_t* length) {
  const SaveRecord& record = *writer.saveRecord;
  const std::int32_t bpp = record.bitsPerPixel;
  CompressedImage compressed(writer);
  if (writer.encoding == ImageEncoding::Dct) {
    if (Result obtained = compressed.obtain(); obtained < 1) return obtained;
  }
  WriterOutput& out = writer.output;
  Result result = out.print("%d 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Name /Im%d\n/Width %d\n/Height %d\n",
                            a + 3, writer.imageNumber, writer.image.description.width, writer.image.description.height);
  if (result != kSuccess) return result;
  // JPEG data is described by what its coder produced, not by the bitmap's depth: an 8-bit bitmap
  // coded with three components is declared /DeviceRGB. Only the last branch below refers to the
  // colour table, object a + 5; with 4 bits its highest index is 15.
  if (bpp > 8 || (writer.encoding == ImageEncoding::Dct && compressed.jpegComponents() == 3)) {
    result = out.print("/BitsPerComponent 8\n/Length %d 0 R\n/ColorSpace /DeviceRGB\n", a + 4);
  } else if (writer.encoding == ImageEncoding::Dct) {
    result = out.print("/BitsPerComponent 8\n/Length %d 0 R\n/ColorSpace /DeviceGray\n", a + 4);
  } else if (bpp == 1 && record.format != kSavePdfJbig2) {
    result = out.print("/BitsPerComponent 1\n/Length %d 0 R\n/ColorSpace [/DeviceGray]\n", a + 4);
  } else {
    result = out.print("/BitsPerComponent %d\n/Length %d 0 R\n/ColorSpace [ /Indexed /DeviceRGB %d %d 0 R ]\n", bpp,
                       a + 4, (1 << bpp) - 1, a + 5);
  }
  if (result != kSuccess) return result;

  const std::int32_t width = writer.image.description.width;
  // /DecodeParms runs parallel to /Filter. With a text encoding the first filter is ASCII85 or
  // hexadecimal and takes no parameters, so "null" holds its place; binary output has the fax
  // filter alone. /K -1 means Group 4, a positive /K mixed Group 3, and its absence
  // one-dimensional Group 3.
  const char* firstParameters = writer.textEncoding == TextEncoding::Binary ? " " : "null";
  switch (writer.encoding) {
    case ImageEncoding::FaxG4:
      result = out.print("/DecodeParms [ %s <<\n/K -1\n/Columns %d\n>> ]\n", firstParameters, width);
      break;
    case ImageEncoding::FaxG3OneD:
      result = out.print("/DecodeParms [ %s <<\n/Columns %d\n>> ]\n", firstParameters, width);
      break;
    case ImageEncoding::FaxG3TwoD:
      result = out.print("/DecodeParms [ %s <<\n/K 1\n/Columns %d\n>> ]\n", firstParameters, width);
      break;
    default: break;
  }
  if (result != kSuccess) return result;

  // Readers apply filters from left to right, so the text encoding, laid on last, is named first:
  // "/Filter [ /ASCII85Decode   /CCITTFaxDecode ]". Plain binary samples get no /Filter at all.
  const bool filtered = writer.encoding != ImageEncoding::Plain || writer.textEncoding != TextEncoding::Binary;
  result = out.print("%s%s%s%sstream\n", filtered ? "/Filter [" : " ", textFilterName(writer.textEncoding),
                     filterName(writer.encoding), filtered ? "]\n>>\n" : ">>\n");
  if (result != kSuccess) return result;

  StreamSink sink = streamSink(writer, a + 3);
  if (writer.encoding == ImageEncoding::Plain) {
    // The size has to be given before the first row is written, so it is calculated rather than
    // counted.
    sink.expectBytes(storedSampleBytes(writer));
    result = writeRows(writer, sink);
  } else {
    // The fax module writes where the stream's data begins.
    result = writer.encoding == ImageEncoding::Dct ? kSuccess : compressed.obtain();
    // JPEG data was obtained above and must not be obtained twice; the other encodings get theirs
    // only now.
    if (result >= 1) {
      sink.expectBytes(compressed.length());
      result = compressed.write(sink);
    }
  }
  // Counted after finish() and before "endstream" is printed, so /Length covers the stream's data
  // alone.
  if (result == kSuccess) result = sink.finish();
  *length = sink.count();
  if (result != kSuccess) return result;
  return out.print("\rendstream\nendobj\n");
}

// Called once the stream it measures is complete. It records its own offset, so callers must not.
Result writeLengthObject(PdfWriter& writer, std::int32_t number, std::int64_t length) {
  Result result = recordObject(writer, number);
  if (result != kSuccess) return result;
  return writer.output.print("%d 0 obj\n%d\nendobj\n", number, static_cast<std::int32_t>(length));
}

}  // namespace

// Rounds up to whole bytes without any wider alignment: 10 pixels of 1 bit take (10 + 7) / 8 = 2
// bytes.
std::int64_t sampleRowBytes(std::int32_t bitsPerPixel, std::int32_t width) {
  return (std::int64_t{bitsPerPixel} * width + 7) / 8;
}

// ASCII85 turns 4 bytes into 5, and the rest of that formula is an allowance: 400 bytes give 500 +
// 6 + 16 = 522. Hexadecimal takes two digits a byte and one more byte a row.
std::int64_t storedSampleBytes(const PdfWriter& writer) {
  const std::int64_t height = writer.image.description.height;
  const std::int64_t data = sampleRowBytes(writer.saveRecord->bitsPerPixel, writer.image.description.width) * height;
  switch (writer.textEncoding) {
    case TextEncoding::Ascii85: return data / 4 * 5 + data / 4 * 5 / 73 + 16;
    case TextEncoding::AsciiHex: return 2 * data + height;
    default: return data;
  }
}

// The result is 64-bit and may exceed what /MediaBox is printed with, so writePageGroup checks the
// range.
std::int64_t pageExtent(std::int32_t pixels, std::int32_t resolution, bool fromResolution) {
  if (!fromResolution) return pixels;
  if (resolution == 0) resolution = kDefaultResolution;
  // pixels * 72 / resolution rounded up, exactly (a negative quotient is
  // already rounded up by truncation).
  std::int64_t scaled = std::int64_t{pixels} * 72;
  // 1001 pixels at 150 give 72072, and (72072 + 149) / 150 = 481, where plain division would give
  // 480.
  if (resolution > 0 && scaled >= 0) return (scaled + resolution - 1) / resolution;
  return scaled / resolution;
}

// The key or cipher is made for this object number and generation 0, so objectNumber must be that
// of the object the stream is printed in; otherwise the data may not decrypt.
StreamSink streamSink(PdfWriter& writer, std::int32_t objectNumber) {
  if (!writer.security.encrypting) return StreamSink(writer.output);
  if (isAes(writer.security.method)) {
    std::uint8_t key[SecurityHandler::kModernKeySize];
    const std::size_t keySize = aesObjectKey(writer.security, objectNumber, 0, key);
    return StreamSink(writer.output, key, keySize);
  }
  return StreamSink(writer.output, objectCipher(writer.security, objectNumber, 0));
}

// Handles the whole block in one call: the ASCII85 encoder is local and finished here, so an image
// cannot be split over several calls.
Result writeCompressedData(PdfWriter& writer, StreamSink& sink, const std::uint8_t* data, std::uint32_t length) {
  switch (writer.textEncoding) {
    case TextEncoding::Ascii85: {
      Ascii85Encoder encoder(sink, Ascii85Encoder::kBlockStart);
      Result result = encoder.put(data, length);
      return result == kSuccess ? encoder.finish() : result;
    }
    case TextEncoding::AsciiHex: return AsciiHexEncoder(sink).putBlock(data, length);
    default: return sink.write(data, length);
  }
}

// Stops at the first failure and leaves what was already written to the caller. The group takes
// numbers a to a + 6; objects refer to each other by these fixed distances, so references can be
// printed before their targets exist.
Result writePageGroup(PdfWriter& writer, std::int32_t a) {
  const SaveRecord& record = *writer.saveRecord;
  WriterOutput& out = writer.output;
  const bool fromResolution = (record.optionFlags & kOptionSizeFromResolution) != 0;
  // Has to run before the extents are calculated, which use the resolutions it fills in.
  fillInResolutions(writer);
  const ImageDescription& image = writer.image.description;
  const std::int64_t pageWidth = pageExtent(image.width, image.xResolution, fromResolution);
  const std::int64_t pageHeight = pageExtent(image.height, image.yResolution, fromResolution);
  // A low resolution can push the extent past 32 bits: 100,000,000 pixels at 1 pixel per inch make
  // 7,200,000,000 points. Refused before anything is printed.
  if (pageWidth < INT32_MIN || pageWidth > INT32_MAX || pageHeight < INT32_MIN || pageHeight > INT32_MAX) {
    return kBadRequest;
  }
  const auto pointWidth = static_cast<std::int32_t>(pageWidth);
  const auto pointHeight = static_cast<std::int32_t>(pageHeight);

  Result result = recordObject(writer, a);
  if (result != kSuccess) return result;
  result = out.print(
      "%d 0 obj\n<<\n/Type /Page\n/MediaBox [ 0 0 %d %d ]\n/Parent 3 0 R\n/Resources <<\n/XObject <<\n/Im%d %d 0 "
      "R\n>>\n/ProcSet [ /PDF /Image%s ]\n>>\n/Contents %d 0 R\n>>\nendobj\n",
      a, pointWidth, pointHeight, writer.imageNumber, a + 3, record.bitsPerPixel <= 8 ? "I" : "C", a + 1);
  if (result != kSuccess) return result;

  // The content stream.
  if ((result = recordObject(writer, a + 1)) != kSuccess) return result;
  if ((result = out.print("%d 0 obj\n<<\n/Length %d 0 R\n>>\nstream\n", a + 1, a + 2)) != kSuccess) return result;
  // Three numbers of at most 11 characters and 23 fixed ones make 56, so the text always fits. The
  // matrix stretches the image's unit square over the whole page, and q and Q keep that change to
  // the image.
  char content[96];
  int contentLength = std::snprintf(content, sizeof content, "q\n%d 0 0 %d 0 0 cm\n/Im%d Do\nQ", pointWidth,
                                    pointHeight, writer.imageNumber);
  StreamSink contentSink = streamSink(writer, a + 1);
  if ((result = contentSink.write(content, static_cast<std::uint32_t>(contentLength))) != kSuccess) return result;
  if ((result = contentSink.finish()) != kSuccess) return result;
  if ((result = out.print("\nendstream\nendobj\n")) != kSuccess) return result;
  // contentSink.count() leaves out the line break printed before "endstream".
  if ((result = writeLengthObject(writer, a + 2, contentSink.count())) != kSuccess) return result;

  // The colour table stream.
  if ((result = recordObject(writer, a + 5)) != kSuccess) return result;
  result = out.print("%d 0 obj\n<<\n/Length %d 0 R\n%s>>\nstream\n", a + 5, a + 6,
                     tableFilterLine(tableTextEncoding(writer)));
  if (result != kSuccess) return result;
  std::int64_t tableLength = 0;
  if ((result = writeColorTable(writer, a + 5, &tableLength)) != kSuccess) return result;
  if ((result = out.print("\nendstream\nendobj\n")) != kSuccess) return result;
  if ((result = writeLengthObject(writer, a + 6, tableLength)) != kSuccess) return result;

  // The image.
  if ((result = recordObject(writer, a + 3)) != kSuccess) return result;
  std::int64_t imageLength = 0;
  if ((result = writeImage(writer, a, &imageLength)) != kSuccess) return result;
  return writeLengthObject(writer, a + 4, imageLength);
}

}  // namespace pdffilter
