#pragma once

// PDF files made to deepen every path of the reader that an input can
// deepen: each would take one stack frame (or more) per step to a reader
// that recursed without a bound.  Each has one page, so that a reader that
// copes measures it or refuses it without a crash.
#include <string>
#include <vector>

#include "pdfread/PdfFileBuilder.h"

namespace pdffilter::test {

namespace detail {

inline std::string repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline std::string reference(int num) { return std::to_string(num) + " 0 R"; }

// Catalog 1, Pages 2 with page 3 of the given entries; objects from 4 on
// are the caller's.
inline PdfFileBuilder onePage(const std::string& pageEntries) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
  return b;
}

}  // namespace detail

// A page whose MediaBox and Contents are one stream of stages filters
// /AHx.
inline std::string longFilterChainPdf(int stages) {
  PdfFileBuilder b = detail::onePage("/MediaBox 4 0 R /Contents 4 0 R");
  const std::string data = "41>";
  b.object(4, "<< /Length " + std::to_string(data.size()) + " /Filter [" + detail::repeated("/AHx ", stages) +
                  "] >>\nstream\n" + data + "\nendstream");
  b.section("/Size 5 /Root 1 0 R");
  return b.bytes();
}

// A page whose MediaBox is arrays nested depth deep and whose Resources are
// dictionaries nested as deep; an object of each on its own, and a stream
// whose dictionary holds both.
inline std::string nestedContainersPdf(int depth) {
  const std::string arrays = detail::repeated("[", depth) + detail::repeated("]", depth);
  const std::string dictionaries = detail::repeated("<< /A ", depth) + "1" + detail::repeated(" >>", depth);
  PdfFileBuilder b = detail::onePage("/MediaBox " + arrays + " /Resources " + dictionaries);
  b.object(4, arrays);
  b.object(5, dictionaries);
  b.object(6, "<< /Length 3 /DecodeParms " + arrays + " /Filter " + dictionaries + " >>\nstream\nabc\nendstream");
  b.section("/Size 7 /Root 1 0 R");
  return b.bytes();
}

// A page below depth intermediate nodes, each a Pages node with an
// inherited MediaBox, Rotate and Resources.
inline std::string deepPageTreePdf(int depth) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const int page = 2 + depth;
  for (int node = 2; node < page; ++node) {
    b.object(node, "<< /Type /Pages /Count 1 /Kids [" + detail::reference(node + 1) +
                       "] /MediaBox [0 0 300 400] /Rotate 90 /Resources << /ProcSet [/PDF] >> >>");
  }
  b.object(page, "<< /Type /Page /Parent " + detail::reference(page - 1) + " >>");
  b.section("/Size " + std::to_string(page + 1) + " /Root 1 0 R");
  return b.bytes();
}

// A page whose MediaBox is a stream whose Length is a stream whose Length
// is ... count streams in all, each stream object written depth arrays
// deep inside its object, so that every Length is looked up in the middle
// of a deep parse.
inline std::string nestedIndirectLengthsPdf(int count, int depth) {
  PdfFileBuilder b = detail::onePage("/MediaBox 4 0 R");
  const std::string open = detail::repeated("[", depth);
  const std::string close = detail::repeated("]", depth);
  const int last = 4 + count - 1;
  for (int num = 4; num < last; ++num) {
    b.object(num, open + "<< /Length " + detail::reference(num + 1) + " >>\nstream\nabc\nendstream" + close);
  }
  b.object(last, "3");
  b.section("/Size " + std::to_string(last + 1) + " /Root 1 0 R");
  return b.bytes();
}

inline std::string indirectLengthsPdf(int count) { return nestedIndirectLengthsPdf(count, 0); }

struct HostilePdf {
  const char* name;
  std::string bytes;
};

// The files above at the sizes the small-stack tests run: a million filter
// stages, a hundred thousand levels of containers, of page tree and of
// indirect Lengths, and a thousand Lengths nested a hundred deep.
inline std::vector<HostilePdf> hostilePdfs() {
  return {
      {"long filter chain", longFilterChainPdf(1'000'000)},
      {"nested containers", nestedContainersPdf(100'000)},
      {"deep page tree", deepPageTreePdf(100'000)},
      {"indirect lengths", indirectLengthsPdf(100'000)},
      {"nested indirect lengths", nestedIndirectLengthsPdf(1'000, 99)},
  };
}

}  // namespace pdffilter::test
