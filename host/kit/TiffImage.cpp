// TIFF images out through libtiff, one page after another in one file:
// CCITT G4 for black-and-white pages, LZW with the horizontal predictor
// for the others, each page with its resolution.  (Left out of the Windows
// kit, which has no libtiff.)
#if !defined(PDFFILTER_KIT_NO_TIFF)
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/kit/ImageFile.h"
#include "host/kit/ImageFormats.h"

namespace pdffilter::host {

namespace image {

namespace {

// libtiff's messages go to the file's own handler, which keeps the first
// error for the caller instead of printing it.
int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (!message->empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  return 1;
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// How a bitmap's rows are written.
enum class PageForm {
  BlackAndWhite,  // 1 bit, G4; the bitmap's index 0 is white or black
  Gray,           // a gray ramp of 2, 4 or 8 bits
  Palette,        // indices of 1, 2, 4 or 8 bits with a colour map
  Rgb,            // 8-bit red, green, blue
};

PageForm pageForm(const HostBitmap& bitmap) {
  const int bits = bitmap.bitsPerPixel;
  if (bits == 1 && isBlackAndWhite(bitmap)) return PageForm::BlackAndWhite;
  if (bits <= 8 && isGrayRamp(bitmap)) return PageForm::Gray;
  if (bits <= 8) return PageForm::Palette;
  return PageForm::Rgb;
}

bool setFields(TIFF* tiff, const HostBitmap& bitmap, PageForm form, int page, int pageCount) {
  const int bits = bitmap.bitsPerPixel;
  bool ok =
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(bitmap.width)) &&
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(bitmap.height)) &&
      TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
      TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(pageCount));
  switch (form) {
    case PageForm::BlackAndWhite:
      // The bitmap's rows as they are: the photometric says which index
      // is white.
      ok = ok && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                        bitmap.colors[0] == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE) &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(bitmap.height));
      break;
    case PageForm::Gray:
    case PageForm::Palette:
      ok = ok && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                        form == PageForm::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
      if (ok && form == PageForm::Palette) {
        // Every index of the depth has an entry, the table's own past its
        // colour count.
        const int count = 1 << bits;
        std::vector<std::uint16_t> map(3 * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          map[i] = static_cast<std::uint16_t>(bitmap.colors[4 * i + 2] * 257);
          map[count + i] = static_cast<std::uint16_t>(bitmap.colors[4 * i + 1] * 257);
          map[2 * count + i] = static_cast<std::uint16_t>(bitmap.colors[4 * i] * 257);
        }
        ok = TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + count, map.data() + 2 * count);
      }
      break;
    case PageForm::Rgb:
      ok = ok && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      break;
  }
  if (ok && form != PageForm::BlackAndWhite) {
    // The predictor is for levels, not indices, and pays only on
    // whole-byte samples.
    const bool predicted = form == PageForm::Rgb || (form == PageForm::Gray && bits == 8);
    ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
         TIFFSetField(tiff, TIFFTAG_PREDICTOR, predicted ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE) &&
         TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  }
  if (ok && bitmap.xResolution > 0 && bitmap.yResolution > 0) {
    ok = TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.xResolution)) &&
         TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.yResolution));
  }
  return ok;
}

}  // namespace

}  // namespace image

struct PagedImageFile::Writer {
  TIFF* tiff = nullptr;
  std::string message;  // libtiff's first error
  std::vector<std::uint8_t> row;
};

bool PagedImageFile::openWriter(std::string* error) {
  writer_ = new (std::nothrow) Writer;
  if (writer_ == nullptr) return image::fail(error, "out of memory");
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return image::fail(error, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options, image::onTiffError, &writer_->message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, image::onTiffWarning, nullptr);
  writer_->tiff = TIFFOpenExt(staged_.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
  if (writer_->tiff == nullptr) return image::fail(error, "cannot create " + path_ + ": " + writer_->message);
  return true;
}

bool PagedImageFile::writePage(const HostBitmap& bitmap, std::string* error) {
  TIFF* tiff = writer_->tiff;
  const image::PageForm form = image::pageForm(bitmap);
  if (!image::setFields(tiff, bitmap, form, pagesWritten_, pageCount_)) {
    return image::fail(error, "cannot write TIFF page: " + writer_->message);
  }
  // Each row goes to libtiff as a copy: its predictor changes the row it
  // is given.
  const std::size_t width = static_cast<std::size_t>(bitmap.width);
  const bool rgb = form == image::PageForm::Rgb;
  const std::size_t rowBytes = rgb ? width * 3 : (width * static_cast<std::size_t>(bitmap.bitsPerPixel) + 7) / 8;
  writer_->row.resize(rowBytes);
  std::uint8_t* row = writer_->row.data();
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* stored = image::rowAt(bitmap, y);
    if (rgb && bitmap.bitsPerPixel == 24) {
      // Blue first in the bitmap, red first in the file.
      for (std::size_t x = 0; x < rowBytes; x += 3) {
        row[x] = stored[x + 2];
        row[x + 1] = stored[x + 1];
        row[x + 2] = stored[x];
      }
    } else if (rgb) {
      image::rgbRow(bitmap, y, row);
    } else {
      std::memcpy(row, stored, rowBytes);
    }
    if (TIFFWriteScanline(tiff, row, static_cast<std::uint32_t>(y), 0) < 0) {
      return image::fail(error, "cannot write TIFF page: " + writer_->message);
    }
  }
  if (!TIFFWriteDirectory(tiff)) return image::fail(error, "cannot write TIFF page: " + writer_->message);
  return true;
}

bool PagedImageFile::closeWriter(std::string* error) {
  if (writer_ == nullptr) return true;
  bool ok = true;
  if (writer_->tiff != nullptr) {
    TIFFClose(writer_->tiff);
    ok = writer_->message.empty();
    if (!ok) image::fail(error, "cannot write " + path_ + ": " + writer_->message);
  }
  delete writer_;
  writer_ = nullptr;
  return ok;
}

}  // namespace pdffilter::host

#endif
