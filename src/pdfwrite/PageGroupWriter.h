#pragma once

// The seven objects of one page: page dictionary, content stream, image
// XObject, colour table stream and the three stream lengths.  Objects of a
// group at a: a page, a+1 contents, a+2 its length, a+3 image, a+4 its
// length, a+5 colour table, a+6 its length; written in the order a, a+1,
// a+2, a+5, a+6, a+3, a+4.
#include <cstdint>

#include "base/Result.h"
#include "pdfwrite/StreamSink.h"

namespace pdffilter {

struct PdfWriter;

// Objects in one page group.
constexpr std::int32_t kGroupSize = 7;

// The resolution that stands for a missing one.
constexpr std::int32_t kDefaultResolution = 150;

// Bytes of one uncompressed sample row.
std::int64_t sampleRowBytes(std::int32_t bitsPerPixel, std::int32_t width);
// Bytes the uncompressed samples of the writer's image take in the file
// through its text encoding, known before they are written.
std::int64_t storedSampleBytes(const PdfWriter& writer);
// A page extent in points: the pixel count, or pixels * 72 / resolution
// rounded up when the page is sized from the resolution.
std::int64_t pageExtent(std::int32_t pixels, std::int32_t resolution, bool fromResolution);

// Writes the group beginning at object firstObject at the current output
// position.
Result writePageGroup(PdfWriter& writer, std::int32_t firstObject);

// The sink of a stream object's data: encrypted under (objectNumber, 0)
// when the save encrypts.
StreamSink streamSink(PdfWriter& writer, std::int32_t objectNumber);

// Stores a block of compressed image data through the save's text
// encoding: raw, ASCII85 in its block form, or hexadecimal digits 1024
// input bytes at a time.
Result writeCompressedData(PdfWriter& writer, StreamSink& sink, const std::uint8_t* data, std::uint32_t length);

}  // namespace pdffilter
