#pragma once

// The context of one save request: what the host handed over, what the
// set-up decided, and what has been written.
#include <cstdint>

#include "base/GrowableArray.h"
#include "base/Result.h"
#include "pdfwrite/CompressedImageSource.h"
#include "pdfwrite/ImageEncoding.h"
#include "pdfwrite/PlacementMode.h"
#include "pdfwrite/SaveRecord.h"
#include "pdfwrite/SectionUndo.h"
#include "pdfwrite/SecurityHandler.h"
#include "pdfwrite/TextEncoding.h"
#include "pdfwrite/WriterOutput.h"
#include "pdfwrite/XrefEntry.h"

namespace pdffilter {

struct PdfWriter {
  explicit PdfWriter(SaveRecord& record) : saveRecord(&record) {}
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  SaveRecord* saveRecord;
  // Handed out by prepareImage.
  void* imageInfo = nullptr;  // an ImageInfo record
  std::uint8_t* colorTable = nullptr;
  std::uint8_t* rowBuffer = nullptr;
  WriterOutput output;

  PlacementMode mode = PlacementMode::AppendAtEnd;
  std::int32_t targetPage = 0;
  std::int32_t pageCount = 1;
  ImageEncoding encoding = ImageEncoding::Dct;
  TextEncoding textEncoding = TextEncoding::Ascii85;
  bool created = true;
  GrowableArray<XrefEntry> xrefEntries;
  std::int32_t imageNumber = 1;
  GrowableArray<std::int32_t> pageObjects;
  std::int32_t lastGroupBase = 0;
  std::int32_t infoOffset = 0;
  std::int32_t pagesOffset = 0;
  std::int32_t replacementOffset = 0;
  std::int32_t previousXref = 0;
  std::int32_t size = 0;
  std::int32_t dctVariant = 0;
  SecurityHandler security;
  SectionUndo undo;  // what takes back a section that breaks off
  const CompressedImageSource* compressedSource = defaultCompressedImageSource();
};

// Records that the object begins at the current output position;
// kOutOfMemory when its entry cannot be kept.
Result recordObject(PdfWriter& writer, std::int32_t objectNumber);

// Hands the image back to the host and closes the file; runs on every path.
void destroyWriter(PdfWriter& writer);

}  // namespace pdffilter
