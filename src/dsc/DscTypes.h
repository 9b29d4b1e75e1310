#pragma once

// The values the DSC parser reads out of a document's comments.
#include <cstdint>

namespace pdffilter {

// A bounding box in PostScript points, already rounded to whole points.
struct DscBBox {
  std::int32_t llx;
  std::int32_t lly;
  std::int32_t urx;
  std::int32_t ury;
};

// A bounding box as written, in fractions of points.
struct DscRealBBox {
  double llx;
  double lly;
  double urx;
  double ury;
};

// The matrix of "%%ViewingOrientation:", kept as written.
struct DscMatrix {
  float xx;
  float xy;
  float yx;
  float yy;
};

// One medium: declared by the document or a row of the built-in paper table.
// Texts live in the document's string pool (or are constants for the table).
struct DscMedia {
  const char* name;
  float width;   // points
  float height;  // points
  float weight;
  const char* colour;
  const char* type;
  DscBBox* mediaBox;  // owned when the medium belongs to a document
};

// One "%%Page:" of a document, with the page-level values found in it.
struct DscPage {
  std::int32_t ordinal;
  const char* label;
  std::uint32_t begin;  // start of the "%%Page:" line
  std::uint32_t end;    // end of the page's last line
  std::int32_t orientation;
  const DscMedia* media;  // not owned
  DscBBox* bbox;
  DscMatrix* viewingOrientation;
};

// The header that starts a binary EPS file (all fields little-endian in the
// file).
constexpr std::int32_t kDscBinaryHeaderSize = 30;
// The four bytes it opens with.
constexpr std::uint8_t kDscBinarySignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

inline bool isDscBinarySignature(const std::uint8_t* first4) {
  return first4[0] == kDscBinarySignature[0] && first4[1] == kDscBinarySignature[1] &&
         first4[2] == kDscBinarySignature[2] && first4[3] == kDscBinarySignature[3];
}

struct DscBinaryHeader {
  std::uint32_t psBegin;
  std::uint32_t psLength;
  std::uint32_t wmfBegin;
  std::uint32_t wmfLength;
  std::uint32_t tiffBegin;
  std::uint32_t tiffLength;
  std::uint32_t checksum;  // 16 bits in the file
};

}  // namespace pdffilter
