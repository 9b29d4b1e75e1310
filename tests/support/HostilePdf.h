#pragma once

// PDF files made to deepen every path of the reader that an input can
// deepen: each would take one stack frame (or more) per step to a reader
// that recursed without a bound.  Each has one page, so that a reader that
// copes measures it or refuses it without a crash.
#include <map>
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

// Every bound at once, so that their stacks add up: a page tree as deep as
// the reader walks, whose page is stored in an object stream whose Length
// is stored in another, and so on as deep as loads go, each object stream
// decoded through as many Flate stages as a chain may have.
inline std::string deepestPdf(int treeDepth, int containers, int stages) {
  std::string file = "%PDF-1.5\n";
  struct Row {
    int type, field2, field3;
  };
  std::map<int, Row> rows;
  auto direct = [&](int num, const std::string& body) {
    rows[num] = {1, static_cast<int>(file.size()), 0};
    file += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string filters;
  for (int i = 0; i < stages; ++i) filters += " /FlateDecode";
  const int page = 2 + treeDepth;
  direct(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (int node = 2; node < page; ++node) {
    direct(node, "<< /Type /Pages /Count 1 /Kids [" + detail::reference(node + 1) +
                     "] /MediaBox [0 0 300 400] /Rotate 90 >>");
  }
  // Container k holds the page (k = 1) or the Length of container k - 1,
  // and its own Length is held by container k + 1 (the last one's is
  // direct).
  const int firstContainer = page + 1;
  const int firstLength = firstContainer + containers;
  std::size_t previousSize = 0;
  for (int k = 1; k <= containers; ++k) {
    const int container = firstContainer + k - 1;
    const int held = k == 1 ? page : firstLength + k - 2;
    const std::string body =
        k == 1 ? "<< /Type /Page /Parent " + detail::reference(page - 1) + " >>" : std::to_string(previousSize);
    const std::string list = std::to_string(held) + " 0 ";
    std::string data = list + body + "\n";
    for (int i = 0; i < stages; ++i) data = PdfFileBuilder::compress(data);
    rows[held] = {2, container, 0};
    previousSize = data.size();
    const std::string length = k == containers ? std::to_string(data.size()) : detail::reference(firstLength + k - 1);
    direct(container, "<< /Type /ObjStm /N 1 /First " + std::to_string(list.size()) + " /Filter [" + filters +
                          "] /Length " + length + " >>\nstream\n" + data + "\nendstream");
  }
  const int xref = firstLength + containers;
  std::string table;
  for (int num = 0; num <= xref; ++num) {
    Row row{0, 0, num == 0 ? 65535 : 0};
    if (num == xref) row = {1, static_cast<int>(file.size()), 0};
    if (const auto found = rows.find(num); found != rows.end()) row = found->second;
    table += static_cast<char>(row.type);
    for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((row.field2 >> shift) & 0xFF);
    table += static_cast<char>((row.field3 >> 8) & 0xFF);
    table += static_cast<char>(row.field3 & 0xFF);
  }
  const std::size_t at = file.size();
  file += std::to_string(xref) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Size " + std::to_string(xref + 1) +
          " /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
          "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return file;
}

struct HostilePdf {
  const char* name;
  std::string bytes;
};

// The files above at the sizes the small-stack tests run: a million filter
// stages, a hundred thousand levels of containers, of page tree and of
// indirect Lengths, a thousand Lengths nested a hundred deep, and the
// deepest walk, loads and chains together.
inline std::vector<HostilePdf> hostilePdfs() {
  return {
      {"long filter chain", longFilterChainPdf(1'000'000)},
      {"nested containers", nestedContainersPdf(100'000)},
      {"deep page tree", deepPageTreePdf(100'000)},
      {"indirect lengths", indirectLengthsPdf(100'000)},
      {"nested indirect lengths", nestedIndirectLengthsPdf(1'000, 99)},
      {"every bound at once", deepestPdf(126, 15, 25)},
  };
}

}  // namespace pdffilter::test
