#pragma once

// A load request as the rendering runs use it: the host's load record and
// the records it points to, decoded by the boundary before the run
// (boundary/RecordDecoding.h), and what the run leaves in the host's
// record, which the boundary stores once the run is over.
#include <cstdint>

#include "base/DecodedRecords.h"
#include "base/HostRecords.h"

struct HostBitmap;

namespace pdffilter {

// Where a finished page goes: the host's bitmap, and deliverRows with the
// values the host hands back to itself.
struct PageDelivery {
  HostBitmap* bitmap = nullptr;  // handed to deliverRows and HostBitmapSetPalette
  BitmapFields bitmapFields;     // its fields, when there is a bitmap
  DeliverRowsFn deliverRows = nullptr;
  HostFileInfo* info = nullptr;
  void* userData = nullptr;
};

// What a run leaves in the host's load record.
struct RunResults {
  bool fixedMediaSet = false;        // loadFlags gains kFixedMedia
  bool defaultFontsCleared = false;  // defaultFonts becomes 0
  // The interpreter ended with a tolerated error: a loadStatus of 1
  // becomes kUnreadable.
  bool toleratedError = false;
};

struct RenderRequest {
  static constexpr std::uint32_t kPasswordSize = FilterLoadParams::password::width + 1;

  const char16_t* fileName = nullptr;
  std::int32_t page = 1;  // as the page options name it, 1 without them
  GetResourceFolderFn getResourceFolder = nullptr;
  std::int32_t xResolution = 0;
  std::int32_t yResolution = 0;
  std::int32_t textAlphaBits = 0;
  std::int32_t graphicsAlphaBits = 0;
  char password[kPasswordSize] = {};  // terminated; empty for none
  // Bits of the load flags.
  bool fixedMedia = false;
  // Without fixed media, an EPS picture is cropped to its box; the boundary
  // clears it where the info request's measure finds no box to crop to.
  bool cropToBox = true;
  // A landscape page of a portrait document, measured as its medium turned
  // a quarter: the run turns the page onto it.
  bool turnPage = false;
  bool noCieColor = false;
  // The interpreter keeps its own fonts: no fonts folder is named.
  bool defaultFonts = false;
  // From the file information record; without one, a 24-bit page of a
  // one-page file.
  bool pdfFile = false;
  // A PDF file the module wrote, whose page is its one image (the boundary's
  // own-file test).
  bool ownFile = false;
  std::int32_t bitsPerPixel = 24;
  std::int32_t pageCount = 1;
  PageDelivery delivery;

  RunResults results;
};

}  // namespace pdffilter
